// The page: takes the user's folder files, has the engine recover them
// (bridge.js, a worker running the host's recovery), lists what came back
// (table.js), shows a message (preview.js), and saves the messages as the
// host writes them (saving.js). What it knows of a run is made from the
// run's events (store.js) as `zervo recover --json` prints them. Nothing
// here reaches the network: the engine and the worker come inlined in the
// page (build.mjs). This is the page's one script with effects of its own;
// the modules it brings together do nothing when imported.
import { Engine } from './bridge.js';
import { baseName, progressFraction, progressText } from './format.js';
import { showMessage } from './preview.js';
import { download, saveManifest, saveMbox, saveZip } from './saving.js';
import { keep, newState, take } from './store.js';
import { summaryHtml } from './summary.js';
import { Table } from './table.js';

/* global ZERVO_WORKER_SOURCE, ZERVO_WASM_BASE64 */

const $ = (id) => document.getElementById(id);

const engine = new Engine({
  wasm: Uint8Array.from(atob(ZERVO_WASM_BASE64), (c) => c.charCodeAt(0)),
  workerUrl: URL.createObjectURL(new Blob([ZERVO_WORKER_SOURCE], { type: 'text/javascript' })),
  // zervo.html?reads=sync reads the files as browsers without WebAssembly's
  // promise integration do (synchronously), where the page would otherwise
  // let the engine wait for asynchronous reads.
  syncReads: new URLSearchParams(location.search).get('reads') === 'sync',
});
engine.prepare();

// What the page holds of the last run: what its events made (store.js),
// and what the page alone knows.
const run = {
  state: newState(),
  manifest: null, // the host's manifest, CSV bytes
  sources: [], // the names given
  left: null, // what the engine is given: the files less any it stopped on
  scansChosen: 0,
  stoppedOn: [], // the folder files the engine stopped on: {path, why}
  cancelled: false,
  running: false,
  started: 0,
  seconds: 0,
};

const table = new Table({
  onCurrent: (row) =>
    showMessage($('view'), row, { stillWanted: () => table.current === row, save: download }),
  onSelection: (n) => {
    $('save-selected').disabled = n === 0;
    $('save-selected').textContent = n > 0 ? `Selected (${n}) as .zip` : 'Selected as .zip';
    $('save-mbox').textContent = n > 0 ? `Selected (${n}) as one mbox` : 'All as one mbox';
  },
});

// ---- Choosing files ----

// Each run mounts what it was given: files by their names, a store folder
// by the paths inside it (the host lists the folder files directly in it).
// An MBX folder's .idx given beside it is read with it, not as a source.
function filesChosen(files) {
  const entries = [];
  const sources = [];
  const seen = new Set();
  for (const file of files) {
    const relative = file.webkitRelativePath || file.name;
    entries.push({ path: relative, file });
    const top = relative.split('/')[0];
    if (!seen.has(top)) {
      seen.add(top);
      sources.push(top);
    }
  }
  const names = new Set(sources.map((s) => s.toLowerCase()));
  const besideMbx = (s) => /\.idx$/i.test(s) && names.has(s.slice(0, -4).toLowerCase() + '.mbx');
  if (entries.length > 0) recover(entries, sources.filter((s) => !besideMbx(s)));
}

// A dropped folder: its entries read through the file system entry API.
async function droppedEntries(items) {
  const files = [];
  const walk = async (entry, prefix) => {
    if (entry.isFile) {
      const file = await new Promise((ok, fail) => entry.file(ok, fail));
      files.push({ path: prefix + file.name, file });
    } else if (entry.isDirectory) {
      const reader = entry.createReader();
      for (;;) {
        const batch = await new Promise((ok, fail) => reader.readEntries(ok, fail));
        if (batch.length === 0) break;
        for (const child of batch) if (child.isFile) await walk(child, prefix + entry.name + '/');
      }
    }
  };
  for (const entry of items) await walk(entry, '');
  return files;
}

function setUpPicking() {
  $('files').addEventListener('change', (e) => filesChosen([...e.target.files]));
  $('folder').addEventListener('change', (e) => filesChosen([...e.target.files]));
  const drop = $('pick');
  for (const type of ['dragenter', 'dragover'])
    drop.addEventListener(type, (e) => {
      e.preventDefault();
      drop.classList.add('over');
    });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', async (e) => {
    e.preventDefault();
    drop.classList.remove('over');
    const entries = [...e.dataTransfer.items]
      .map((item) => item.webkitGetAsEntry && item.webkitGetAsEntry())
      .filter(Boolean);
    if (entries.length > 0 && entries.some((entry) => entry.isDirectory)) {
      const found = await droppedEntries(entries);
      const sources = [...new Set(found.map((f) => f.path.split('/')[0]))];
      recover(found, sources);
    } else {
      filesChosen([...e.dataTransfer.files]);
    }
  });
}

// ---- The run ----

function recover(entries, sources) {
  if (run.running) engine.cancel();
  Object.assign(run, {
    sources,
    left: { entries, sources },
    scansChosen: Number($('scans').value),
    stoppedOn: [],
    cancelled: false,
    started: performance.now(),
  });
  table.clear();
  $('view').hidden = true;
  $('result').hidden = true;
  $('progress').hidden = false;
  $('cancel').disabled = false;
  setProgress(0, 'Starting the engine\u2026');
  // Files are mounted in the worker by their names: two of one name (from
  // two folders) would leave one of them unread, so the run is refused.
  const names = new Set();
  for (const { path } of entries) {
    if (names.has(path)) {
      run.state = newState();
      return finish(`Two of the files given are named ${path}: give them to the page one at a time.`);
    }
    names.add(path);
  }
  startRun();
}

// Runs the engine over what is left to recover, forgetting what an earlier
// try told.
function startRun() {
  const state = newState();
  run.state = state;
  run.manifest = null;
  run.running = true;
  const heard = (items, bytes) => {
    if (state !== run.state) return;
    for (const item of items)
      if (item.type === 'tell') told(state, item.event);
      else keep(state, item.path, new Uint8Array(bytes, item.at, item.size), item.held, item.received);
  };
  engine
    .recover({ entries: run.left.entries, sources: run.left.sources, scans: run.scansChosen }, heard)
    .then(
      ({ manifest }) => {
        if (state !== run.state) return;
        run.manifest = manifest;
        finish();
      },
      (error) => state === run.state && stopped(error.message),
    );
}

function told(state, event) {
  take(state, event);
  if (event.event === 'scan' || event.event === 'progress')
    setProgress(progressFraction(state.progress), progressText(state.progress, run.sources.length > 1));
}

// The engine stopped on a folder file (a fault of the WebAssembly, an
// exception, memory run out, a read that failed): the run starts again
// without that file, which the summary names with why, so that the others
// give what they give without it. Stopped before its first folder file or
// after its last, the run ends there.
function stopped(text) {
  const { plan, files } = run.state;
  const file = plan && plan[files.length];
  const entries = run.left.entries.filter((e) => e.path !== file);
  if (!file || entries.length === run.left.entries.length) return finish(`The engine could not run: ${text}`);
  run.stoppedOn.push({ path: file, why: text });
  run.left = { entries, sources: run.left.sources.filter((s) => s !== file) };
  if (run.left.sources.length === 0) {
    run.state = newState();
    return finish();
  }
  setProgress(0, `Starting again without ${run.stoppedOn.map((s) => s.path).join(', ')}\u2026`);
  startRun();
}

function setProgress(fraction, text) {
  $('bar-fill').style.width = `${Math.round(fraction * 100)}%`;
  $('progress-text').textContent = text;
}

function cancel() {
  if (!run.running) return;
  run.cancelled = true;
  engine.cancel();
  finish();
}

// The output folder's name, as the host names it.
function outputFolder() {
  const done = run.state.done;
  return done ? baseName(done.output) : 'recovered';
}

function finish(error) {
  run.running = false;
  run.seconds = (performance.now() - run.started) / 1000;
  $('progress').hidden = true;
  $('result').hidden = false;
  const state = run.state;
  $('summary').innerHTML = summaryHtml(state, {
    sources: run.sources,
    seconds: run.seconds,
    cancelled: run.cancelled,
    stoppedOn: run.stoppedOn,
    error,
  });
  const any = state.rows.some((r) => r.bytes);
  $('save-zip').disabled = !any;
  $('save-mbox').disabled = !any;
  $('save-manifest').disabled = !run.manifest || run.manifest.length === 0;
  table.show(state.rows);
}

// ---- Saving ----

// The rows chosen, in the run's order (the host's order), those kept only.
function chosen(selectedOnly) {
  return run.state.rows.filter((r) => r.bytes && (!selectedOnly || table.selected.has(r)));
}

function setUpSaving() {
  $('save-zip').addEventListener('click', () => saveZip(chosen(false), outputFolder()));
  $('save-selected').addEventListener('click', () => saveZip(chosen(true), outputFolder()));
  $('save-mbox').addEventListener('click', () =>
    saveMbox(engine, chosen(table.selected.size > 0), outputFolder()).catch((e) => {
      $('summary').insertAdjacentHTML('beforeend', '<div class="line errors"></div>');
      $('summary').lastChild.textContent = `The mbox could not be made: ${e.message}`;
    }),
  );
  $('save-manifest').addEventListener('click', () => saveManifest(run.manifest, outputFolder()));
  $('cancel').addEventListener('click', cancel);
}

setUpPicking();
table.listen();
setUpSaving();
