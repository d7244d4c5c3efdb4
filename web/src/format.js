// Numbers, dates, names and words as the page shows them. Plain functions
// of their arguments: nothing here touches the page.

export function bytesText(n) {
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

// 1,234,567
export function grouped(n) {
  return n.toLocaleString('en-US');
}

// "1 message", "2 messages".
export function counted(n, one, many = `${one}s`) {
  return `${n} ${n === 1 ? one : many}`;
}

export function baseName(path) {
  return path.replace(/\/+$/, '').split('/').pop();
}

// "Ana Example <ana@example.com>" as "Ana Example"; an address alone as it is.
export function senderName(from) {
  const m = /^\s*"?([^"<]*?)"?\s*<[^>]*>\s*$/.exec(from || '');
  return m && m[1] ? m[1] : from || '';
}

// An ISO 8601 time as the table shows it: "2003-03-03 10:00" (the writer's
// clock, as the message says it).
export function dateText(iso) {
  return iso ? iso.slice(0, 16).replace('T', ' ') : '';
}

// What the folder's index says of a message (read, answered, deleted, ...)
// as words: "read deleted"; "" when it says nothing.
export function flagWords(flags) {
  return Array.isArray(flags) ? flags.join(' ') : flags || '';
}

// The scans by the names people know them by.
export const kScanTitles = { held: 'held', deleted: 'deleted', mbx: 'mbx' };
export const kScanHeadings = {
  held: 'held messages',
  deleted: 'deleted messages',
  mbx: 'MBX records',
};

// Why a message was not kept, by its status.
const kNotKept = {
  duplicate: 'duplicate',
  over_limit: 'over the output limit',
  interrupted: 'interrupted',
  not_written: 'not written',
};

// How whole a kept message came back, by its wholeness: the class of its
// badge and its word.
const kWholeness = {
  whole: { name: 'whole', text: 'whole' },
  cut: { name: 'cut', text: 'cut' },
  damaged: { name: 'damaged', text: 'damaged' },
  fragment: { name: 'fragment', text: 'fragment' },
};

// A row's state as its message event gives it: kept (written, or found by a
// run that writes nothing) and how whole, or why it was not kept.
export function stateOf(row) {
  if (row.status === 'written' || row.status === 'found')
    return kWholeness[row.wholeness] || { name: 'lost', text: String(row.wholeness) };
  const why = row.status === 'duplicate' && row.duplicate_of ? `duplicate of ${row.duplicate_of}` : row.reason;
  return { name: 'lost', text: why || kNotKept[row.status] || String(row.status) };
}

// What a kept message's state leaves unsaid: why it is cut, where it is
// damaged, as the engine words them.
export function stateDetail(row) {
  return [row.cut_reason, row.damaged].filter(Boolean).join('; ');
}

// The progress line: the scans walking the source, then reading out what
// they found. `several`: the run has several folder files.
export function progressText(progress, several) {
  const scans = progress.scans.map((s) => kScanHeadings[s] || s).join(', ');
  const which = several || progress.file > 0 ? ` (source ${progress.file + 1})` : '';
  if (!progress.walking) return `Reading out the ${scans} found${which}: ${progress.percent}%`;
  const walked = progress.source_size > 0 ? Math.floor((100 * progress.bytes) / progress.source_size) : 0;
  return (
    `Scanning for ${scans}${which}: ${bytesText(progress.bytes)} of ` +
    `${bytesText(progress.source_size)} scanned (${walked}%)`
  );
}

// How far the run is, from 0 to 1: the bytes walked, then the engine's
// percentage as it reads out what it found.
export function progressFraction(progress) {
  if (!progress.walking) return progress.percent / 100;
  return progress.source_size > 0 ? progress.bytes / progress.source_size : 0;
}

export function esc(text) {
  return String(text).replace(
    /[&<>"']/g,
    (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c],
  );
}
