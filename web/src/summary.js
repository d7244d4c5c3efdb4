// The run's summary above the table, as HTML: its counts as the done event
// gives them, a line for each folder file as its source and index events
// tell it, what was skipped and what went wrong. A function of the run's
// state (store.js) and of what the page alone knows.
import { bytesText, counted, esc, kScanTitles } from './format.js';

const line = (html, kind = '') => `<div class="line${kind ? ` ${kind}` : ''}">${html}</div>`;
const badge = (name, text) => `<span class="state ${name}">${esc(text)}</span>`;

// `page`: {sources: the names given, seconds: the run's time, cancelled,
// stoppedOn: [{path, why}] the folder files the engine stopped on, error}.
export function summaryHtml(state, page) {
  const done = state.done;
  const lines = [];
  const names = esc(page.sources.join(', '));
  const byScan = Object.entries(state.keptByScan)
    .map(([scan, n]) => `${n} ${kScanTitles[scan] || scan}`)
    .join(', ');
  if (done ? done.messages === 0 : state.rows.length === 0)
    lines.push(line(`<b>No message was recovered</b> from ${names}.`));
  else if (!done)
    // Cancelled, or stopped: no counts came, only the messages listed.
    lines.push(line(`<b>${counted(state.rows.length, 'message')} listed</b> from ${names} before the run ended.`));
  else
    lines.push(
      line(`<b>${counted(done.messages, 'message')} recovered</b> from ${names}${byScan ? ` (${esc(byScan)})` : ''}.`),
    );
  if (done && done.messages + done.fragments > 0) {
    const parts = [badge('whole', `${done.whole} whole`)];
    if (done.cut) parts.push(badge('cut', `${done.cut} cut`));
    if (done.damaged) parts.push(badge('damaged', `${done.damaged} damaged`));
    if (done.fragments) parts.push(badge('fragment', counted(done.fragments, 'fragment')));
    if (done.not_written + done.over_limit)
      parts.push(badge('lost', `${done.not_written + done.over_limit} not saved`));
    if (done.duplicates) parts.push(badge('lost', counted(done.duplicates, 'duplicate')));
    lines.push(line(parts.join(' ')));
  }
  for (const file of state.files) lines.push(...fileLines(file));
  if (state.files.length > 0) {
    const bytes = state.files.reduce((sum, f) => sum + f.scanned_bytes, 0);
    lines.push(
      `<div class="line note" id="speed" data-seconds="${page.seconds}">` +
        `${bytesText(bytes)} in ${page.seconds.toFixed(1)} s.</div>`,
    );
  }
  for (const file of state.files)
    for (const why of file.errors) lines.push(line(`${esc(file.source)}: ${esc(why)}`, 'errors'));
  for (const { source, reason } of state.skipped)
    lines.push(line(`${esc(source)}: skipped: ${esc(reason)}`, 'errors'));
  for (const text of state.complaints) lines.push(line(esc(text), 'errors'));
  for (const { path, why } of page.stoppedOn)
    lines.push(
      line(
        `${esc(path)}: not recovered: the engine stopped on it ` +
          `(${esc(why)}); the other files were recovered without it.`,
        'errors',
      ),
    );
  if (page.cancelled || (done && done.interrupted))
    lines.push(line('Cancelled: the scan was stopped; what it had recovered is listed.', 'errors'));
  if (page.error) lines.push(line(esc(page.error), 'errors'));
  return lines.join('');
}

// A folder file: what became of its messages, how far it was scanned, and
// what its index says.
function fileLines(file) {
  const name = esc(file.source);
  if (!file.opened) return [];
  const lines = [];
  const scanned = `scanned ${bytesText(file.scanned_bytes)}${file.to_the_end ? ', to the end' : ''}`;
  if (file.found === 0)
    lines.push(
      line(`${name}: ${file.folder_list ? "the store's folder list, no message in it" : 'no message found'}; ${scanned}.`),
    );
  else lines.push(line(`${name}: ${counted(file.kept, 'message')} recovered of ${file.found} found; ${scanned}.`));
  if (file.unreadable_bytes)
    lines.push(line(`${name}: ${bytesText(file.unreadable_bytes)} could not be read and were read as zeros.`, 'errors'));
  const index = file.index;
  if (index) {
    const parts = [`${index.whole} recovered whole`, `${index.cut} cut short`];
    if (index.damaged) parts.push(`${index.damaged} damaged`);
    parts.push(`${index.not_found} not found`);
    if (index.not_read) parts.push(`${index.not_read} not read from the damaged index`);
    let text =
      index.listed === 0
        ? `${name}: the folder's index lists no message.`
        : `${name}: the folder's index lists ${counted(index.listed, 'message')}: ${parts.join(', ')}.`;
    if (index.unlisted) text += ` ${index.unlisted} more found that the index does not list.`;
    if (index.damage) text += ` The index could not be read past ${esc(index.damage)}.`;
    lines.push(line(text, 'note'));
  }
  return lines;
}
