// The page: takes the user's folder files, has the worker recover them with
// the host's engine, lists what came back, shows a message, and saves the
// messages as the host writes them (.eml files in its folder layout, an
// mbox, the manifest). Nothing here reaches the network: the engine and
// the worker come inlined in the page (build.mjs).
import PostalMime from 'postal-mime';
import { Zip, ZipPassThrough } from 'fflate';

/* global ZERVO_WORKER_SOURCE, ZERVO_WASM_BASE64 */

const $ = (id) => document.getElementById(id);

// The engine, compiled once and handed to each run's worker.
const engineModule = WebAssembly.compile(
  Uint8Array.from(atob(ZERVO_WASM_BASE64), (c) => c.charCodeAt(0)),
);
const workerUrl = URL.createObjectURL(
  new Blob([ZERVO_WORKER_SOURCE], { type: 'text/javascript' }),
);

// zervo.html?reads=sync reads the files as browsers without WebAssembly's
// promise integration do (synchronously), where the page would otherwise
// let the engine wait for asynchronous reads.
const kSyncReads = new URLSearchParams(location.search).get('reads') === 'sync';

const kScanTitles = { held: 'held', deleted: 'deleted', mbx: 'mbx' };
const kScanHeadings = {
  held: 'held messages',
  deleted: 'deleted messages',
  mbx: 'MBX records',
};

// What the page holds of the last run.
const run = {
  worker: null,
  rows: [], // in the order the run told them
  byFile: new Map(), // the file's path under the output folder -> row
  manifest: null, // the host's manifest, CSV bytes
  outputFolder: '', // the host's output folder's name
  done: null, // the run's summary
  sources: [],
  cancelled: false,
  scanned: 0,
  sourceSize: 0,
  stoppedOn: [], // the folder files the engine stopped on: {path, why}
};
const view = {
  sort: { key: 'order', dir: 1 },
  filter: '',
  selected: new Set(),
  current: null,
  sorted: [], // every row, in the sort's order
  shown: [], // those the filter lets through, in that order
  shownBy: null, // the filter's text they were found with
};

// ---- Numbers and names for people ----

function bytesText(n) {
  if (n < 1024) return `${n.toLocaleString('en-US')} bytes`;
  const units = ['KB', 'MB', 'GB', 'TB'];
  let v = n / 1024;
  let i = 0;
  while (v >= 1024 && i < units.length - 1) {
    v /= 1024;
    ++i;
  }
  return `${v.toFixed(v < 10 ? 1 : 0)} ${units[i]}`;
}

function baseName(path) {
  return path.replace(/\/+$/, '').split('/').pop();
}

// "Ana Example <ana@example.com>" as "Ana Example"; an address alone as it is.
function senderName(from) {
  const m = /^\s*"?([^"<]*?)"?\s*<[^>]*>\s*$/.exec(from);
  return m && m[1] ? m[1] : from;
}

function stateOf(row) {
  if (row.state !== 'kept') return { name: 'lost', text: row.reason || row.state };
  if (row.fragment) return { name: 'fragment', text: 'fragment' };
  if (row.cut) return { name: 'cut', text: 'cut' };
  if (row.damaged) return { name: 'unreadable', text: 'damaged' };
  if (row.unreadable > 0)
    return { name: 'unreadable', text: `${bytesText(row.unreadable)} unreadable` };
  return { name: 'whole', text: 'whole' };
}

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
        for (const child of batch)
          if (child.isFile) await walk(child, prefix + entry.name + '/');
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

async function recover(entries, sources) {
  stopRun();
  Object.assign(run, {
    sources,
    // What the worker is given: the files less any the engine stopped on.
    left: { entries, sources },
    scansChosen: Number($('scans').value),
    stoppedOn: [],
    cancelled: false,
  });
  forgetRun();
  view.selected.clear();
  view.current = null;
  view.sorted = view.shown = [];
  drawn.rows = null;
  $('view').hidden = true;
  $('result').hidden = true;
  $('progress').hidden = false;
  $('cancel').disabled = false;
  setProgress(0, 'Starting the engine\u2026');
  run.started = performance.now();
  // Files are mounted in the worker by their names: two of one name (from
  // two folders) would leave one of them unread, so the run is refused.
  const names = new Set();
  for (const { path } of entries) {
    if (names.has(path))
      return finish(`Two of the files given are named ${path}: give them to the page one at a time.`);
    names.add(path);
  }
  startWorker();
}

// Forgets what a worker told, before a run starts (again).
function forgetRun() {
  Object.assign(run, {
    rows: [],
    byFile: new Map(),
    manifest: null,
    outputFolder: '',
    done: null,
    plan: null,
    scanned: 0,
    sourceSize: 0,
    scans: [],
    sourcesDone: [],
    complaints: [],
    texts: new Map(),
  });
}

async function startWorker() {
  const worker = new Worker(workerUrl);
  run.worker = worker;
  worker.onmessage = (e) => fromWorker(worker, e.data);
  worker.onerror = (e) => {
    e.preventDefault();
    if (worker === run.worker) stopped(e.message);
  };
  worker.postMessage({ type: 'start', module: await engineModule, syncReads: kSyncReads });
  worker.postMessage({
    type: 'run',
    entries: run.left.entries,
    sources: run.left.sources,
    scans: run.scansChosen,
    only: 0,
  });
}

// The engine stopped on a folder file (a fault of the WebAssembly, an
// exception, memory run out, a read that failed): the run starts again in
// a new worker without that file, which the summary names with why, so
// that the others give what they give without it. Stopped before its first
// folder file or after its last, the run ends there.
function stopped(text) {
  const file = run.plan && run.plan[run.sourcesDone.length];
  const entries = run.left.entries.filter((e) => e.path !== file);
  if (!file || entries.length === run.left.entries.length)
    return finish(`The engine could not run: ${text}`);
  stopRun();
  run.stoppedOn.push({ path: file, why: text });
  run.left = { entries, sources: run.left.sources.filter((s) => s !== file) };
  forgetRun();
  if (run.left.sources.length === 0) return finish();
  setProgress(0, `Starting again without ${run.stoppedOn.map((s) => s.path).join(', ')}\u2026`);
  startWorker();
}

function stopRun() {
  if (run.worker) run.worker.terminate();
  run.worker = null;
}

function setProgress(fraction, text) {
  $('bar-fill').style.width = `${Math.round(fraction * 100)}%`;
  $('progress-text').textContent = text;
}

function fromWorker(worker, message) {
  if (worker !== run.worker) return; // a run ended before
  switch (message.type) {
    case 'batch':
      for (const item of message.items)
        if (item.type === 'tell') told(item.event);
        else {
          const row = run.byFile.get(item.path);
          if (row) row.bytes = new Uint8Array(message.bytes, item.at, item.size);
        }
      return;
    case 'finished':
      run.manifest = message.manifest;
      return finish();
    case 'failed':
      return stopped(message.text);
  }
}

// One string for each text that many rows hold (a source, a scan, a state).
function shared(text) {
  const known = run.texts.get(text);
  if (known !== undefined) return known;
  run.texts.set(text, text);
  return text;
}

function told(event) {
  switch (event.event) {
    case 'begin':
      run.scans = event.scans;
      run.sourceSize = event.sourceSize;
      run.scanned = 0;
      setProgress(0, progressText(0, 0));
      break;
    case 'progress': {
      // While the walk reads the source, its bytes tell how far it is;
      // then the engine's percentage, as it reads out what it found.
      run.scanned = event.bytes;
      const walking = event.bytes < run.sourceSize;
      setProgress(
        walking ? event.bytes / run.sourceSize : event.percent / 100,
        progressText(walking ? Math.floor((100 * event.bytes) / run.sourceSize) : null, event.percent),
      );
      break;
    }
    case 'message': {
      const r = event.row;
      // A row holds what the table, the message and the saving need, and
      // the texts that most rows share once.
      const row = {
        order: run.rows.length + 1,
        source: shared(r.source),
        scan: shared(r.scan),
        number: r.number,
        offset: r.offset,
        size: r.size,
        sha256: r.sha256,
        cut: r.cut,
        fragment: !!r.fragment,
        damaged: r.damaged || '',
        subject: r.subject,
        from: r.from,
        date: r.date || '',
        received: r.received || '',
        // What the folder's index says of it (read, answered, marked, ...).
        flags: shared(Array.isArray(r.flags) ? r.flags.join(' ') : r.flags || ''),
        file: r.file || '',
        reason: r.reason || '',
        unreadable: r.unreadable_bytes,
        state: shared(event.state),
        bytes: null,
      };
      run.rows.push(row);
      if (row.file) run.byFile.set(row.file, row);
      break;
    }
    case 'complaint':
      run.complaints.push(event.text);
      break;
    case 'skipped':
      run.complaints.push(`${event.path}: skipped: ${event.why}`);
      break;
    case 'plan':
      run.plan = event.files;
      break;
    case 'source':
      run.sourcesDone.push(event);
      break;
    case 'done':
      run.done = event;
      run.outputFolder = baseName(event.outputFolder);
      break;
  }
}

function progressText(walked, percent) {
  const scans = run.scans.map((s) => kScanHeadings[s] || s).join(', ');
  const done = run.sourcesDone.length;
  const which =
    run.sources.length > 1 || done > 0 ? ` (source ${done + 1})` : '';
  if (walked === null)
    return `Reading out the ${scans} found${which}: ${percent}%`;
  return (
    `Scanning for ${scans}${which}: ${bytesText(run.scanned)} of ` +
    `${bytesText(run.sourceSize)} scanned (${walked}%)`
  );
}

function cancel() {
  if (!run.worker) return;
  run.cancelled = true;
  stopRun();
  finish();
}

function finish(error) {
  run.seconds = (performance.now() - run.started) / 1000;
  if (run.worker) run.worker.terminate();
  run.worker = null;
  run.byFile = new Map(); // nothing more is kept
  $('progress').hidden = true;
  $('result').hidden = false;
  showSummary(error);
  showTable();
}

// ---- What was found ----

function showSummary(error) {
  const rows = run.rows;
  // Fragments are pieces of messages whose start was lost: no messages.
  const fragments = rows.filter((r) => r.state === 'kept' && r.fragment).length;
  const kept = rows.filter((r) => r.state === 'kept' && !r.fragment);
  const count = (f) => kept.filter(f).length;
  const whole = count((r) => !r.cut && !r.damaged && r.unreadable === 0);
  const cut = count((r) => r.cut);
  const unreadable = count((r) => !r.cut && (r.damaged || r.unreadable > 0));
  const byScan = ['held', 'deleted', 'mbx']
    .map((s) => [s, count((r) => r.scan === s)])
    .filter(([, n]) => n > 0)
    .map(([s, n]) => `${n} ${s}`)
    .join(', ');
  const names = run.sources.join(', ');
  const lines = [];
  if (kept.length === 0)
    lines.push(`<div class="line"><b>No message was recovered</b> from ${esc(names)}.</div>`);
  else
    lines.push(
      `<div class="line"><b>${kept.length} message${kept.length === 1 ? '' : 's'} recovered</b> ` +
        `from ${esc(names)}${byScan ? ` (${byScan})` : ''}.</div>`,
    );
  if (kept.length > 0) {
    const parts = [`<span class="state whole">${whole} whole</span>`];
    if (cut) parts.push(`<span class="state cut">${cut} cut</span>`);
    if (unreadable) parts.push(`<span class="state unreadable">${unreadable} damaged</span>`);
    if (fragments)
      parts.push(`<span class="state fragment">${fragments} fragment${fragments === 1 ? '' : 's'}</span>`);
    const lost = rows.length - kept.length;
    if (lost) parts.push(`<span class="state lost">${lost} not saved</span>`);
    lines.push(`<div class="line">${parts.join(' ')}</div>`);
  }
  for (const source of run.sourcesDone) {
    const scanned = source.toTheEnd
      ? `scanned ${bytesText(source.scannedBytes)}, to the end`
      : `scanned ${bytesText(source.scannedBytes)}`;
    lines.push(`<div class="line">${esc(source.path)}: ${scanned}.</div>`);
  }
  if (run.sourcesDone.length > 0) {
    const bytes = run.sourcesDone.reduce((sum, s) => sum + s.scannedBytes, 0);
    lines.push(
      `<div class="line note" id="speed" data-seconds="${run.seconds}">` +
        `${bytesText(bytes)} in ${run.seconds.toFixed(1)} s.</div>`,
    );
  }
  for (const source of run.sourcesDone) {
    for (const why of source.errors)
      lines.push(`<div class="line errors">${esc(source.path)}: ${esc(why)}</div>`);
  }
  for (const text of run.complaints)
    lines.push(`<div class="line errors">${esc(text)}</div>`);
  for (const { path, why } of run.stoppedOn)
    lines.push(
      `<div class="line errors">${esc(path)}: not recovered: the engine stopped on it ` +
        `(${esc(why)}); the other files were recovered without it.</div>`,
    );
  if (run.cancelled)
    lines.push(
      '<div class="line errors">Cancelled: the scan was stopped; what it had recovered is listed.</div>',
    );
  if (error) lines.push(`<div class="line errors">${esc(error)}</div>`);
  $('summary').innerHTML = lines.join('');
  const any = kept.some((r) => r.bytes);
  $('save-zip').disabled = !any;
  $('save-mbox').disabled = !any;
  $('save-manifest').disabled = !run.manifest || run.manifest.length === 0;
  updateSelectionButtons();
}

function esc(text) {
  return String(text).replace(
    /[&<>"']/g,
    (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c],
  );
}

// ---- The table ----
//
// A run may list hundreds of thousands of rows: the table draws only those
// in view, and a few more above and below, each a fixed height, in a space
// as high as all of them (the table is placed in it where the first row
// drawn stands). Sorting and filtering work on arrays of the rows, not on
// elements.

const kStep = 16; // rows drawn past the view, and how far a scroll goes before they are drawn anew
let rowHeight = 29; // as drawn (style.css), measured from the first row drawn
const drawn = { rows: null, start: 0, end: 0 };

// Every row in the sort's order: the run's order, or by a column (ties in
// the run's order), each row's key taken once.
function sortedRows() {
  const { key, dir } = view.sort;
  const rows = run.rows;
  if (key === 'order') return dir > 0 ? rows : [...rows].reverse();
  const keys = rows.map(key === 'state' ? (r) => stateOf(r).text : (r) => r[key]);
  const numbers = keys.every((k) => typeof k === 'number');
  const order = Array.from(rows, (_, i) => i);
  order.sort((a, b) => {
    const c = numbers ? keys[a] - keys[b] : String(keys[a]).localeCompare(String(keys[b]));
    return c * dir || a - b;
  });
  return order.map((i) => rows[i]);
}

function matches(row, needle) {
  return [row.subject, row.from, row.file, row.scan, row.date, row.source].some((v) =>
    String(v).toLowerCase().includes(needle),
  ) || stateOf(row).text.toLowerCase().includes(needle);
}

// The rows the filter lets through, in the sort's order. A filter that
// holds the last one's text looks only at the rows that one let through.
function filterRows() {
  const needle = view.filter.trim().toLowerCase();
  const from = view.shownBy !== null && needle.includes(view.shownBy) ? view.shown : view.sorted;
  view.shown = needle ? from.filter((r) => matches(r, needle)) : view.sorted;
  view.shownBy = needle;
  const total = run.rows.length.toLocaleString('en-US');
  $('shown').textContent = needle
    ? `${view.shown.length.toLocaleString('en-US')} of ${total} shown`
    : `${total} listed`;
}

function rowHtml(row) {
  const state = stateOf(row);
  return (
    `<tr data-order="${row.order}" data-sha256="${esc(row.sha256 || '')}"` +
    `${view.current === row ? ' class="current"' : ''}>` +
    `<td class="check"><input type="checkbox"${view.selected.has(row) ? ' checked' : ''}` +
    `${row.bytes ? '' : ' disabled'}></td>` +
    `<td class="num">${row.order}</td>` +
    `<td><span class="scan ${esc(row.scan)}">${esc(kScanTitles[row.scan] || row.scan)}</span></td>` +
    `<td class="subject" title="${esc(row.subject)}">${row.subject ? esc(row.subject) : '<i>(no subject)</i>'}</td>` +
    `<td class="from" title="${esc(row.from)}">${esc(senderName(row.from))}</td>` +
    `<td title="${esc(row.date)}">${esc(row.date.slice(0, 16).replace('T', ' '))}</td>` +
    `<td class="num">${row.size.toLocaleString('en-US')}</td>` +
    `<td title="${esc(state.text)}${row.flags ? ` (${esc(row.flags)})` : ''}">` +
    `<span class="state ${state.name}">${esc(state.text)}</span>` +
    `${row.flags ? ` <span class="flags" title="the folder's index">${esc(row.flags)}</span>` : ''}</td>` +
    `<td class="source" title="${esc(row.source)}">${esc(row.source)}</td></tr>`
  );
}

// Draws the rows in view (again, with `again`, as when they changed).
function drawRows(again) {
  const wrap = $('table-wrap');
  const rows = view.shown;
  const head = document.querySelector('#messages thead').offsetHeight;
  $('rows-space').style.height = `${head + rows.length * rowHeight}px`;
  const first = Math.floor(wrap.scrollTop / rowHeight);
  const last = Math.ceil((wrap.scrollTop + wrap.clientHeight) / rowHeight);
  const start = Math.max(0, (Math.floor(first / kStep) - 1) * kStep);
  const end = Math.min(rows.length, (Math.floor(last / kStep) + 2) * kStep);
  if (!again && drawn.rows === rows && drawn.start === start && drawn.end === end) return;
  Object.assign(drawn, { rows, start, end });
  $('messages').style.top = `${start * rowHeight}px`;
  const body = document.querySelector('#messages tbody');
  body.innerHTML = rows.slice(start, end).map(rowHtml).join('');
  const tr = body.firstElementChild;
  const height = tr && tr.getBoundingClientRect().height;
  if (height > 0 && Math.abs(height - rowHeight) > 0.01) {
    rowHeight = height;
    drawRows(true);
  }
}

// After the run, or a new sort: the rows sorted, filtered and drawn from
// the top.
function showTable() {
  // The folder file of each message, when there are several.
  $('messages').classList.toggle(
    'one-source',
    new Set(run.rows.map((r) => r.source)).size <= 1,
  );
  view.sorted = sortedRows();
  view.shownBy = null;
  filterRows();
  $('table-wrap').scrollTop = 0;
  drawRows(true);
  for (const th of document.querySelectorAll('#messages th[data-key]')) {
    th.classList.toggle('sorted-up', th.dataset.key === view.sort.key && view.sort.dir > 0);
    th.classList.toggle('sorted-down', th.dataset.key === view.sort.key && view.sort.dir < 0);
  }
  updateSelectionButtons();
}

function rowOf(element) {
  const tr = element.closest('tr');
  return tr && run.rows[Number(tr.dataset.order) - 1];
}

// Makes `row` the one shown, scrolled into view when it is not.
function makeCurrent(row) {
  view.current = row;
  const index = view.shown.indexOf(row);
  if (index >= 0) {
    const wrap = $('table-wrap');
    const head = document.querySelector('#messages thead').offsetHeight;
    const top = index * rowHeight;
    if (top < wrap.scrollTop) wrap.scrollTop = top;
    else if (top + rowHeight + head > wrap.scrollTop + wrap.clientHeight)
      wrap.scrollTop = top + rowHeight + head - wrap.clientHeight;
  }
  drawRows();
  for (const tr of document.querySelectorAll('#messages tbody tr'))
    tr.classList.toggle('current', Number(tr.dataset.order) === row.order);
  showMessage(row);
}

// The keys that step through the rows: one, a view's worth, to either end.
function stepped(key, index, count, page) {
  switch (key) {
    case 'ArrowDown':
      return index + 1;
    case 'ArrowUp':
      return index < 0 ? 0 : index - 1;
    case 'PageDown':
      return index + page;
    case 'PageUp':
      return index - page;
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
  }
  return null;
}

function setUpTable() {
  document.querySelector('#messages thead').addEventListener('click', (e) => {
    const th = e.target.closest('th[data-key]');
    if (!th) return;
    const key = th.dataset.key;
    view.sort = { key, dir: view.sort.key === key ? -view.sort.dir : 1 };
    showTable();
  });
  document.querySelector('#messages tbody').addEventListener('click', (e) => {
    const row = rowOf(e.target);
    if (!row) return;
    if (e.target.matches('input[type=checkbox]')) {
      if (e.target.checked) view.selected.add(row);
      else view.selected.delete(row);
      updateSelectionButtons();
      return;
    }
    makeCurrent(row);
  });
  const wrap = $('table-wrap');
  wrap.addEventListener('scroll', () => drawRows());
  window.addEventListener('resize', () => view.shown.length && drawRows());
  wrap.addEventListener('keydown', (e) => {
    const rows = view.shown;
    if (e.key === ' ' && view.current && !e.target.matches('input')) {
      e.preventDefault();
      const row = view.current;
      if (!row.bytes) return;
      if (view.selected.has(row)) view.selected.delete(row);
      else view.selected.add(row);
      drawRows(true);
      updateSelectionButtons();
      return;
    }
    const page = Math.max(1, Math.floor(wrap.clientHeight / rowHeight) - 1);
    const to = stepped(e.key, rows.indexOf(view.current), rows.length, page);
    if (to === null || rows.length === 0) return;
    e.preventDefault();
    makeCurrent(rows[Math.min(rows.length - 1, Math.max(0, to))]);
  });
  $('select-all').addEventListener('change', (e) => {
    for (const row of view.shown)
      if (row.bytes) {
        if (e.target.checked) view.selected.add(row);
        else view.selected.delete(row);
      }
    drawRows(true);
    updateSelectionButtons();
  });
  $('filter').addEventListener('input', (e) => {
    view.filter = e.target.value;
    filterRows();
    $('table-wrap').scrollTop = 0;
    drawRows(true);
  });
}

function updateSelectionButtons() {
  const n = view.selected.size;
  $('save-selected').disabled = n === 0;
  $('save-selected').textContent = n > 0 ? `Selected (${n}) as .zip` : 'Selected as .zip';
  $('save-mbox').textContent = n > 0 ? `Selected (${n}) as one mbox` : 'All as one mbox';
}

// ---- One message ----

// A message's HTML part is shown in a sandboxed frame (no script, no form,
// no plugin) under this policy: nothing from the network, its images and
// fonts from data: URLs only, its styles inline.
const kHtmlPolicy =
  "default-src 'none'; img-src data:; style-src 'unsafe-inline'; font-src data:; " +
  "base-uri 'none'; form-action 'none'";

// What the policy does not govern: a <link> of any kind (preconnect and
// dns-prefetch are no fetch, and open a connection all the same), a
// <meta http-equiv> (refresh navigates the frame, others turn prefetching
// on or name links), a <base>; and a frame of the message's own, whose
// document would be parsed apart. Each is taken out of the parsed HTML
// (in templates too, which a declarative shadow root would bring to life)
// before the frame is given it, with the policy and no DNS prefetching
// in front.
const kReachingOut =
  'link, meta[http-equiv], base, script, iframe, frame, frameset, object, embed, portal, fencedframe';

function previewDocument(html) {
  const doc = new DOMParser().parseFromString(html, 'text/html');
  const clean = (root) => {
    for (const element of root.querySelectorAll(kReachingOut)) element.remove();
    for (const template of root.querySelectorAll('template')) clean(template.content);
  };
  clean(doc);
  const meta = (name, content) => {
    const element = doc.createElement('meta');
    element.httpEquiv = name;
    element.content = content;
    return element;
  };
  doc.head.prepend(
    meta('Content-Security-Policy', kHtmlPolicy),
    meta('x-dns-prefetch-control', 'off'),
  );
  return `<!doctype html>${doc.documentElement.outerHTML}`;
}

function headerValue(mail, key) {
  const header = (mail.headers || []).find((h) => h.key === key);
  return header ? header.value : '';
}

async function showMessage(row) {
  const pane = $('view');
  pane.hidden = false;
  if (!row.bytes) {
    pane.innerHTML = `<h2>${esc(row.subject || '(no subject)')}</h2><p>This message was not saved: ${esc(row.reason)}</p>`;
    return;
  }
  let mail;
  try {
    mail = await PostalMime.parse(row.bytes);
  } catch (e) {
    mail = { headers: [], text: new TextDecoder().decode(row.bytes), attachments: [] };
  }
  if (view.current !== row) return;
  const address = (a) =>
    a ? (a.name ? `${a.name} <${a.address || ''}>` : a.address || '') : '';
  const list = (l) => (l || []).map(address).join(', ');
  const fields = [
    ['From', address(mail.from) || row.from],
    ['To', list(mail.to)],
    ['Cc', list(mail.cc)],
    ['Date', headerValue(mail, 'date') || row.date],
    ['Subject', mail.subject || row.subject],
  ].filter(([, v]) => v);
  const state = stateOf(row);
  const facts =
    `${esc(kScanHeadings[row.scan] || row.scan)} \u00b7 number ${row.number} \u00b7 ` +
    `${row.size.toLocaleString('en-US')} bytes at offset ${row.offset.toLocaleString('en-US')} \u00b7 ` +
    `<span class="state ${state.name}">${esc(state.text)}</span>`;
  pane.innerHTML =
    `<h2>${esc(mail.subject || row.subject || '(no subject)')}</h2>` +
    `<p class="note">${facts}<br>SHA-256 ${esc(row.sha256)}<br>Saved as <code>${esc(row.file)}</code> ` +
    `<a id="save-one" href="#">save this .eml</a></p>` +
    `<dl>${fields.map(([k, v]) => `<dt>${k}</dt><dd>${esc(v)}</dd>`).join('')}</dl>` +
    (mail.text ? `<pre id="text"></pre>` : '') +
    (mail.html
      ? `<p class="note">HTML part, shown without scripts and without anything from the network:</p><iframe id="html" sandbox referrerpolicy="no-referrer"></iframe>`
      : '') +
    (mail.attachments && mail.attachments.length
      ? `<h3>Attachments</h3><ul id="attachments"></ul>`
      : '');
  if (mail.text) $('text').textContent = mail.text;
  if (mail.html) $('html').srcdoc = previewDocument(mail.html);
  $('save-one').addEventListener('click', (e) => {
    e.preventDefault();
    download(new Blob([row.bytes], { type: 'message/rfc822' }), baseName(row.file));
  });
  if (mail.attachments && mail.attachments.length) {
    const ul = $('attachments');
    mail.attachments.forEach((a, i) => {
      const li = document.createElement('li');
      const link = document.createElement('a');
      const name = a.filename || `attachment-${i + 1}`;
      const blob = new Blob([a.content], { type: 'application/octet-stream' });
      link.href = URL.createObjectURL(blob);
      link.download = name;
      link.textContent = name;
      li.append(link, ` (${a.mimeType}, ${bytesText(blob.size)})`);
      ul.append(li);
    });
  }
}

// ---- Saving ----

function download(blob, name) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

// The chosen rows in the run's order (the host's order), those kept only.
function chosen(selectedOnly) {
  return run.rows.filter((r) => r.bytes && (!selectedOnly || view.selected.has(r)));
}

function zipName() {
  return run.outputFolder || 'recovered';
}

// A .zip that unpacks into the host's output folder: its name, and each
// message under the path the host gives its file. Stored, not compressed:
// a zip of mail is made fast and unpacks anywhere.
function saveZip(selectedOnly) {
  const rows = chosen(selectedOnly);
  const parts = [];
  const zip = new Zip((error, chunk, final) => {
    if (error) throw error;
    parts.push(chunk);
    if (final) download(new Blob(parts, { type: 'application/zip' }), `${zipName()}.zip`);
  });
  for (const row of rows) {
    const entry = new ZipPassThrough(`${zipName()}/${row.file}`);
    const when = row.date ? Date.parse(row.date) : NaN;
    if (when >= Date.UTC(1980, 0, 2)) entry.mtime = when;
    zip.add(entry);
    entry.push(row.bytes, true);
  }
  zip.end();
}

// One mbox of the messages, made by the host's mbox writer in a worker.
function saveMbox(selectedOnly) {
  const rows = chosen(selectedOnly || view.selected.size > 0);
  const worker = new Worker(workerUrl);
  worker.onmessage = (e) => {
    if (e.data.type !== 'mbox') return;
    worker.terminate();
    const name = (run.outputFolder || 'recovered').replace(/-recovered$/, '');
    download(new Blob([e.data.bytes], { type: 'application/mbox' }), `${name}.mbox`);
  };
  engineModule.then((module) => {
    worker.postMessage({ type: 'start', module });
    worker.postMessage({
      type: 'mbox',
      messages: rows.map((r) => r.bytes),
      // When the folder's index says each was received (seconds since
      // 1970), which dates its From_ line as in the host's mbox.
      received: rows.map((r) => (r.received ? Date.parse(r.received) / 1000 : NaN)),
    });
  });
}

function saveManifest() {
  const name = (run.outputFolder || 'recovered').replace(/-recovered$/, '');
  download(new Blob([run.manifest], { type: 'text/csv' }), `${name}-manifest.csv`);
}

function setUpSaving() {
  $('save-zip').addEventListener('click', () => saveZip(false));
  $('save-selected').addEventListener('click', () => saveZip(true));
  $('save-mbox').addEventListener('click', () => saveMbox(false));
  $('save-manifest').addEventListener('click', saveManifest);
  $('cancel').addEventListener('click', cancel);
}

setUpPicking();
setUpTable();
setUpSaving();
