// What the page knows of a run, made from what the run tells: the events
// of `zervo recover --json`, one object each, as the command line prints
// them, and the page's own `plan` event (the folder files the run will
// recover, in order). The state is a function of the events alone (fold);
// take() adds one event in place, so that a run of hundreds of thousands
// of messages costs no copies. Each kept message's bytes come apart from
// the events (keep()).
//
// Nothing is recounted here that the run counts: the summary's numbers are
// the done event's, a folder file's its source event's.

// A new run's state.
export function newState() {
  return {
    plan: null, // the folder files the engine will recover, in order
    rows: [], // the message events, in the run's order; each row is its event
    byPath: new Map(), // a row by its file's path under the output folder
    missing: [], // the messages a folder's index lists that were not found
    files: [], // each folder file's source event, with its index event as .index
    keptByScan: {}, // messages kept, by scan (fragments apart)
    skipped: [], // the store's entries that are no folder files: {source, reason}
    complaints: [], // what the run said of itself
    progress: { scans: [], source_size: 0, bytes: 0, percent: 0, walking: true, file: 0 },
    done: null, // the run's last event: its counts
    last: null, // the last event's name
    texts: new Map(), // each text that many rows hold, once
  };
}

// The keys of a message event whose texts many messages share.
const kShared = ['source', 'scan', 'status', 'wholeness', 'from', 'to'];

// The keys the page reads of each event: one that the run stops telling is
// an error here, not an empty column on the page.
const kNeeds = {
  scan: ['scan', 'source_size'],
  progress: ['percent', 'bytes'],
  message: ['source', 'scan', 'number', 'offset', 'size', 'sha256', 'subject', 'from', 'date', 'path',
    'status', 'wholeness', 'reason', 'flags', 'received', 'cut_reason', 'damaged'],
  missing: ['source', 'scan', 'number'],
  source: ['source', 'folder_list', 'opened', 'found', 'kept', 'errors', 'scanned_bytes', 'to_the_end',
    'unreadable_bytes'],
  index: ['source', 'listed', 'whole', 'cut', 'damaged', 'not_found', 'not_read', 'unlisted', 'damage'],
  skipped: ['source', 'reason'],
  complaint: ['text'],
  done: ['status', 'messages', 'found', 'whole', 'cut', 'damaged', 'fragments', 'not_written', 'over_limit',
    'duplicates', 'unreadable', 'skipped', 'output', 'interrupted'],
  plan: ['files'],
};

function check(event) {
  const needs = kNeeds[event.event];
  if (needs) for (const key of needs) if (!(key in event)) throw new Error(`a ${event.event} event without ${key}`);
}

// Adds what one event tells to `state`; returns `state`.
export function take(state, event) {
  check(event);
  const progress = state.progress;
  switch (event.event) {
    case 'plan':
      state.plan = event.files;
      break;
    case 'scan':
      // The scans that begin over one source are told one after another.
      if (state.last !== 'scan') progress.scans = [];
      progress.scans.push(event.scan);
      Object.assign(progress, { source_size: event.source_size, bytes: 0, percent: 0, walking: true });
      break;
    case 'progress':
      // While the scans walk the source, its bytes tell how far they are;
      // then the percentage, as the engine reads out what it found.
      Object.assign(progress, {
        bytes: event.bytes,
        percent: event.percent,
        walking: event.bytes < progress.source_size,
      });
      break;
    case 'message': {
      const row = event;
      // The texts that many rows hold alike, held once.
      for (const key of kShared) {
        const text = row[key];
        if (typeof text !== 'string') continue;
        const known = state.texts.get(text);
        if (known === undefined) state.texts.set(text, text);
        else row[key] = known;
      }
      row.order = state.rows.length + 1;
      row.bytes = null; // until it is kept
      state.rows.push(row);
      if (row.path) state.byPath.set(row.path, row);
      if ((row.status === 'written' || row.status === 'found') && row.wholeness !== 'fragment')
        state.keptByScan[row.scan] = (state.keptByScan[row.scan] || 0) + 1;
      break;
    }
    case 'missing':
      state.missing.push(event);
      break;
    case 'source':
      event.index = null;
      state.files.push(event);
      progress.file = state.files.length;
      break;
    case 'index': {
      const file = state.files.findLast((f) => f.source === event.source);
      if (file) file.index = event;
      break;
    }
    case 'skipped':
      state.skipped.push(event);
      break;
    case 'complaint':
      state.complaints.push(event.text);
      break;
    case 'done':
      state.done = event;
      break;
  }
  state.last = event.event;
  return state;
}

// The bytes of a message kept, under its file's path; `held`: its number
// among the messages the worker holds (the mbox is made from those);
// `seconds`: when the folder's index says it was received, in whole
// seconds since 1970 (NaN: it says nothing). The row it belongs to, or
// undefined.
export function keep(state, path, bytes, held, seconds) {
  const row = state.byPath.get(path);
  if (row) {
    row.bytes = bytes;
    row.held = held;
    row.received_seconds = seconds;
  }
  return row;
}

// The state of a whole run.
export function fold(events, state = newState()) {
  for (const event of events) take(state, event);
  return state;
}
