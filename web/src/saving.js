// Saving what a run kept as the host writes it: a .zip that unpacks into
// the host's output folder, one mbox made by the host's mbox writer (in
// the engine's worker), the host's manifest.
import { Zip, ZipPassThrough } from 'fflate';

// Hands `blob` to the browser as a download named `name`.
export function download(blob, name) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

// The output folder's name without the host's "-recovered": the name the
// host's manifest and mbox would take beside it.
function stem(folder) {
  return folder.replace(/-recovered$/, '');
}

// A .zip of `rows` (kept, in the run's order) under `folder`: each message
// under the path the host gives its file. Stored, not compressed: a zip of
// mail is made fast and unpacks anywhere. Gives a Blob.
export function zipOf(rows, folder) {
  return new Promise((resolve, reject) => {
    const parts = [];
    const zip = new Zip((error, chunk, final) => {
      if (error) return reject(error);
      parts.push(chunk);
      if (final) resolve(new Blob(parts, { type: 'application/zip' }));
    });
    for (const row of rows) {
      const entry = new ZipPassThrough(`${folder}/${row.path}`);
      const when = row.date ? Date.parse(row.date) : NaN;
      if (when >= Date.UTC(1980, 0, 2)) entry.mtime = when;
      zip.add(entry);
      entry.push(row.bytes, true);
    }
    zip.end();
  });
}

export async function saveZip(rows, folder) {
  download(await zipOf(rows, folder), `${folder}.zip`);
}

// One mbox of `rows`, made by the engine (bridge.js) from the messages it
// holds.
export async function saveMbox(engine, rows, folder) {
  const bytes = await engine.mbox(rows.map((r) => ({ held: r.held, bytes: r.bytes, received: r.received_seconds })));
  download(new Blob([bytes], { type: 'application/mbox' }), `${stem(folder)}.mbox`);
}

export function saveManifest(manifest, folder) {
  download(new Blob([manifest], { type: 'text/csv' }), `${stem(folder)}-manifest.csv`);
}
