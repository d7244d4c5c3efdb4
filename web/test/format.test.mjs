// The page's words for sizes, dates, senders, flags, states and progress,
// without a browser.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  bytesText,
  dateText,
  esc,
  flagWords,
  progressFraction,
  progressText,
  senderName,
  stateDetail,
  stateOf,
} from '../src/format.js';

test('sizes, dates, senders, flags and markup', () => {
  const cases = [
    [bytesText, 0, '0 bytes'],
    [bytesText, 1023, '1,023 bytes'],
    [bytesText, 1024, '1.0 KB'],
    [bytesText, 196608, '192 KB'],
    [bytesText, 2 ** 30, '1.0 GB'],
    [bytesText, 5 * 2 ** 50, '5120 TB'],
    [dateText, '2003-03-03T10:00:00+01:00', '2003-03-03 10:00'],
    [dateText, null, ''],
    [senderName, 'Ana Example <ana@example.com>', 'Ana Example'],
    [senderName, '"Microsoft Outlook Express Team" <msoe@microsoft.com>', 'Microsoft Outlook Express Team'],
    [senderName, 'ana@example.com', 'ana@example.com'],
    [senderName, '<ana@example.com>', '<ana@example.com>'],
    [senderName, null, ''],
    [flagWords, ['read', 'deleted'], 'read deleted'],
    [flagWords, null, ''],
    [esc, `<a href="x">Tom & Jerry's</a>`, '&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&#39;s&lt;/a&gt;'],
  ];
  for (const [f, input, expected] of cases) assert.equal(f(input), expected, `${f.name}(${JSON.stringify(input)})`);
});

test("a row's state is its status, then its wholeness, as the run tells them", () => {
  const cases = [
    [{ status: 'written', wholeness: 'whole' }, 'whole', 'whole'],
    [{ status: 'written', wholeness: 'cut', cut_reason: 'it runs past the end of the source' }, 'cut', 'cut'],
    // Damage in words the state does not decide on: the wholeness does.
    [{ status: 'written', wholeness: 'damaged', damaged: null, unreadable_bytes: 512 }, 'damaged', 'damaged'],
    [{ status: 'written', wholeness: 'whole', damaged: 'stale words' }, 'whole', 'whole'],
    [{ status: 'written', wholeness: 'fragment' }, 'fragment', 'fragment'],
    [{ status: 'found', wholeness: 'cut' }, 'cut', 'cut'],
    [{ status: 'duplicate', wholeness: 'whole', duplicate_of: 'a/b.eml' }, 'lost', 'duplicate of a/b.eml'],
    [{ status: 'over_limit', wholeness: 'whole', reason: null }, 'lost', 'over the output limit'],
    [{ status: 'not_written', wholeness: 'whole', reason: 'the disk is full' }, 'lost', 'the disk is full'],
    [{ status: 'interrupted', wholeness: 'whole' }, 'lost', 'interrupted'],
  ];
  for (const [row, name, text] of cases) assert.deepEqual(stateOf(row), { name, text }, JSON.stringify(row));
  assert.equal(
    stateDetail({ cut_reason: 'broken at 0x1F400', damaged: '156 zero bytes at 4,688' }),
    'broken at 0x1F400; 156 zero bytes at 4,688',
  );
});

test('the progress line and bar: walking the source, then reading out', () => {
  const walking = { scans: ['held', 'deleted'], source_size: 2 ** 30, bytes: 2 ** 28, percent: 3, walking: true, file: 0 };
  const cases = [
    [walking, false, 'Scanning for held messages, deleted messages: 256 MB of 1.0 GB scanned (25%)', 0.25],
    [{ ...walking, file: 1 }, false, 'Scanning for held messages, deleted messages (source 2): 256 MB of 1.0 GB scanned (25%)', 0.25],
    [{ ...walking, scans: ['mbx'], walking: false, percent: 60 }, true, 'Reading out the MBX records found (source 1): 60%', 0.6],
    [{ ...walking, source_size: 0, bytes: 0 }, false, 'Scanning for held messages, deleted messages: 0 bytes of 0 bytes scanned (0%)', 0],
  ];
  for (const [progress, several, line, fraction] of cases) {
    assert.equal(progressText(progress, several), line);
    assert.equal(progressFraction(progress), fraction);
  }
});
