// The page's state made from what `zervo recover --json` prints, without a
// browser: streams recorded in fixtures/ (zervo recover SOURCE --json -o
// SOURCE-recovered, run beside the source: damaged.dbx and damaged.mbx from
// examples/), the sample store dbxoutlookexpress beside the project read by
// the host now (its messages are not copied here), and one printed now by
// the native host (ZERVO_HOST, default build/native/cli/zervo), so that an
// event the page reads and the host stops printing, or prints otherwise,
// fails here.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { fold, keep, newState, take } from '../src/store.js';
import { stateOf } from '../src/format.js';
import { summaryHtml } from '../src/summary.js';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '../..');
const hostPath = resolve(process.env.ZERVO_HOST || join(root, 'build/native/cli/zervo'));

const parse = (text) => text.trim().split('\n').map((line) => JSON.parse(line));
const recorded = (name) => parse(readFileSync(join(here, 'fixtures', `${name}.jsonl`), 'utf8'));
const samples = resolve(root, '..', 'shared', 'samples');

// What `zervo recover NAME --json` prints, run in `folder` with its output
// in a temporary folder (whose path is taken out of the events).
function printedNow(folder, name) {
  const out = mkdtempSync(join(tmpdir(), 'zervo-store-'));
  let printed;
  try {
    printed = execFileSync(hostPath, ['recover', name, '--json', '-o', join(out, `${name}-recovered`)], {
      cwd: folder,
    });
  } catch (e) {
    if (e.status !== 5) throw e; // some not whole
    printed = e.stdout;
  } finally {
    rmSync(out, { recursive: true, force: true });
  }
  return parse(printed.toString('utf8').replaceAll(`${out}/`, ''));
}
const text = (html) => html.replace(/<\/div>/g, '\n').replace(/<[^>]*>/g, '').replace(/&#39;/g, "'");
const summaryOf = (state) => text(summaryHtml(state, { sources: [state.files[0].source.split('/')[0]], seconds: 1, stoppedOn: [] }));

// What each recorded run must give: the rows' states in order, the kept
// messages by scan, and lines of the summary.
const kCases = [
  {
    name: 'damaged.dbx',
    states: ['whole', 'whole', 'whole', 'whole', 'whole', 'damaged', 'whole', 'whole', 'whole'],
    keptByScan: { held: 3, deleted: 6 },
    lines: [
      '9 messages recovered from damaged.dbx (3 held, 6 deleted).',
      '8 whole 1 damaged',
      'damaged.dbx: 9 messages recovered of 9 found; scanned 192 KB, to the end.',
    ],
  },
  {
    name: 'damaged.mbx',
    states: ['whole', 'whole', 'cut'],
    keptByScan: { mbx: 3 },
    lines: [
      '3 messages recovered from damaged.mbx (3 mbx).',
      '2 whole 1 cut',
      'damaged.mbx: 3 messages recovered of 3 found; scanned 1.8 KB, to the end.',
    ],
  },
  {
    name: 'dbxoutlookexpress',
    folder: samples, // read now: the samples are not copied into the project
    states: ['whole'],
    keptByScan: { held: 1 },
    lines: [
      '1 message recovered from dbxoutlookexpress (1 held).',
      "dbxoutlookexpress/Folders.dbx: the store's folder list, no message in it; scanned 73 KB, to the end.",
      'dbxoutlookexpress/Inbox.dbx: 1 message recovered of 1 found; scanned 139 KB, to the end.',
      "dbxoutlookexpress/Inbox.dbx: the folder's index lists 1 message: 1 recovered whole, 0 cut short, 0 not found.",
      'dbxoutlookexpress/Offline.dbx: no message found; scanned 9.4 KB, to the end.',
      "dbxoutlookexpress/Outbox.dbx: the folder's index lists no message.",
    ],
  },
];

describe('the page state of a recorded run', () => {
  for (const c of kCases)
    test(c.name, {
      skip: c.folder && (!existsSync(join(c.folder, c.name)) || !existsSync(hostPath)) && 'no samples or no native host',
    }, () => {
      const events = c.folder ? printedNow(c.folder, c.name) : recorded(c.name);
      const state = fold(events);
      assert.deepEqual(state.rows.map((r) => stateOf(r).text), c.states);
      assert.deepEqual(state.rows.map((r) => r.order), c.states.map((_, i) => i + 1));
      assert.deepEqual(state.keptByScan, c.keptByScan);
      // The summary's counts are the done event's; each folder file is its
      // source event, with its index event.
      assert.equal(state.done, events.at(-1));
      assert.deepEqual(state.files, events.filter((e) => e.event === 'source'));
      for (const index of events.filter((e) => e.event === 'index'))
        assert.equal(state.files.find((f) => f.source === index.source).index, index);
      const lines = summaryOf(state).split('\n');
      for (const line of c.lines) assert.ok(lines.includes(line), `${line}\nnot in\n${lines.join('\n')}`);
      // The run ended reading out what it found, its last file done.
      assert.equal(state.progress.walking, false);
      assert.equal(state.progress.file, state.files.length);
    });

  test('a message event missing a key the page reads is an error, not an empty cell', () => {
    const message = recorded('damaged.mbx').find((e) => e.event === 'message');
    for (const key of ['wholeness', 'status', 'path', 'flags']) {
      const { [key]: _, ...without } = message;
      assert.throws(() => take(newState(), without), new RegExp(`message event without ${key}`));
    }
  });

  test('kept bytes find their row by its path', () => {
    const state = fold(recorded('damaged.mbx'));
    const path = state.rows[1].path;
    const bytes = new Uint8Array([1, 2]);
    assert.equal(keep(state, path, bytes, 7, 1045000000), state.rows[1]);
    assert.deepEqual([state.rows[1].bytes, state.rows[1].held, state.rows[1].received_seconds], [bytes, 7, 1045000000]);
    assert.equal(keep(state, 'elsewhere.eml', bytes, 8, NaN), undefined);
  });

  test('progress: the scans of one walk, the bytes walked, then reading out', () => {
    const steps = [
      [{ event: 'scan', scan: 'held', source_size: 1000 }, { scans: ['held'], walking: true, bytes: 0 }],
      [{ event: 'scan', scan: 'mbx', source_size: 1000 }, { scans: ['held', 'mbx'], walking: true, bytes: 0 }],
      [{ event: 'progress', percent: 10, bytes: 400 }, { scans: ['held', 'mbx'], walking: true, bytes: 400 }],
      [{ event: 'progress', percent: 60, bytes: 1000 }, { scans: ['held', 'mbx'], walking: false, percent: 60 }],
      [{ event: 'scan', scan: 'deleted', source_size: 50 }, { scans: ['deleted'], walking: true, bytes: 0 }],
    ];
    const state = newState();
    for (const [event, expected] of steps) {
      take(state, event);
      for (const [key, value] of Object.entries(expected)) assert.deepEqual(state.progress[key], value, key);
    }
  });
});

describe('the page state of a run of the native host now', () => {
  // Its stream folds into the state of the recorded one (paths under the
  // output folder aside), and its events carry the keys the recorded ones
  // do: a change of the stream the page does not follow fails here.
  for (const name of ['damaged.dbx', 'damaged.mbx'])
    test(name, { skip: !existsSync(hostPath) && `no native host at ${hostPath}` }, () => {
      const out = mkdtempSync(join(tmpdir(), 'zervo-store-'));
      let printed;
      try {
        printed = execFileSync(hostPath, ['recover', name, '--json', '-o', join(out, `${name}-recovered`)], {
          cwd: join(root, 'examples'),
        });
      } catch (e) {
        if (e.status !== 5) throw e; // some not whole
        printed = e.stdout;
      } finally {
        rmSync(out, { recursive: true, force: true });
      }
      const live = parse(printed.toString('utf8').replaceAll(`${out}/`, ''));
      const old = recorded(name);
      const keys = (events) => [...new Set(events.map((e) => `${e.event}: ${Object.keys(e).join(' ')}`))];
      assert.deepEqual(keys(live), keys(old));
      const [now, then] = [fold(live), fold(old)];
      assert.deepEqual(now.rows, then.rows);
      assert.deepEqual(now.files, then.files);
      assert.deepEqual(now.done, then.done);
      assert.equal(summaryOf(now), summaryOf(then));
    });
});
