// The page in a real browser: Debian's Chromium, headless, driven by
// puppeteer-core (no browser of its own is fetched). zervo.html is opened
// from disk (file://) and from a static server on the loopback, the
// sample folders are given to it as a person would, and what it shows and
// saves is held against what the native host (`zervo recover`) writes for
// the same files.
//
// ZERVO_PAGE: the page (default build/web/zervo.html); ZERVO_HOST: the
// native host (default build/native/cli/zervo); CHROMIUM: the browser
// (default /usr/bin/chromium); ZERVO_SCREENSHOTS: where the screenshots go
// (default build/web/screenshots).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash, randomFillSync } from 'node:crypto';
import { once } from 'node:events';
import {
  closeSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  openSync,
  readFileSync,
  readdirSync,
  rmSync,
  statSync,
  writeFileSync,
  writeSync,
} from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { unzipSync } from 'fflate';
import puppeteer from 'puppeteer-core';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const pagePath = resolve(process.env.ZERVO_PAGE || join(root, 'build/web/zervo.html'));
const hostPath = resolve(process.env.ZERVO_HOST || join(root, 'build/native/cli/zervo'));
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';
const shots = resolve(process.env.ZERVO_SCREENSHOTS || join(root, 'build/web/screenshots'));
const examples = join(root, 'examples');
// The real sample folders that come beside the repository.
const samples = resolve(process.env.ZERVO_SAMPLES || join(root, '../shared/samples'));
const work = mkdtempSync(join(tmpdir(), 'zervo-page-'));

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

// Every file under `folder`, by its path relative to it.
function filesUnder(folder) {
  const files = new Map();
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      if (statSync(path).isDirectory()) walk(path);
      else files.set(relative(folder, path), readFileSync(path));
    }
  };
  walk(folder);
  return files;
}

// The native host's recovery of `source` (a name in examples/, run from
// there as a person would) into a new folder; its files and manifest.
function hostRecovers(source, ...options) {
  return hostRecoversIn(examples, source, ...options);
}

function hostRecoversIn(cwd, source, ...options) {
  const out = mkdtempSync(join(work, 'host-'));
  const manifest = join(out, 'manifest.csv');
  try {
    execFileSync(hostPath, ['recover', source, '-o', join(out, 'dir'), '--manifest', manifest, ...options], {
      cwd,
      stdio: 'pipe',
    });
  } catch (e) {
    // none found; some not written; some not whole
    if (e.status !== 1 && e.status !== 3 && e.status !== 5) throw e;
  }
  return {
    files: options.includes('--dry-run') ? new Map() : filesUnder(join(out, 'dir')),
    // Its file column relative to the output folder, as the page gives it.
    manifest: readFileSync(manifest, 'utf8').replaceAll(join(out, 'dir') + '/', ''),
  };
}

// An MBX folder of `messages`: the folder header, then a record each
// (record marker, index, record length in 16-byte steps, text length).
function mbxFolder(messages) {
  const parts = [Buffer.concat([Buffer.from('JMF6'), Buffer.alloc(0x3c - 4)])];
  for (const text of messages) {
    const body = Buffer.from(text, 'latin1');
    const length = Math.ceil((16 + body.length) / 16) * 16;
    const head = Buffer.alloc(16);
    head.writeUInt32LE(0x7f007f00, 0);
    head.writeUInt32LE(length, 8);
    head.writeUInt32LE(body.length, 12);
    parts.push(head, body, Buffer.alloc(length - 16 - body.length));
  }
  return Buffer.concat(parts);
}

// The fields of one CSV row.
function csvFields(line) {
  return [...line.matchAll(/(?:^|,)("(?:[^"]|"")*"|[^,]*)/g)].map((m) =>
    m[1].startsWith('"') ? m[1].slice(1, -1).replaceAll('""', '"') : m[1],
  );
}

let browser;
let server; // a static server of the page's folder, on the loopback
let serverUrl;
const requests = []; // every request the server got

before(async () => {
  mkdirSync(shots, { recursive: true });
  server = createServer((req, res) => {
    requests.push(req.url);
    if (req.url === '/zervo.html') {
      res.writeHead(200, { 'content-type': 'text/html' });
      res.end(readFileSync(pagePath));
    } else {
      res.writeHead(404);
      res.end();
    }
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  serverUrl = `http://127.0.0.1:${server.address().port}`;
  browser = await puppeteer.launch({
    executablePath: chromium,
    // Root (as on CI) has no user namespace for Chromium's sandbox.
    args: process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [],
  });
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  rmSync(work, { recursive: true, force: true });
});

// A new tab on the page; its downloads land in a folder of their own.
async function openPage(url = pathToFileURL(pagePath).href) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1400, height: 900 });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.errors = errors;
  const downloads = mkdtempSync(join(work, 'downloads-'));
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', {
    behavior: 'allowAndName',
    downloadPath: downloads,
    eventsEnabled: true,
  });
  const names = new Map();
  const finished = new Map();
  cdp.on('Browser.downloadWillBegin', (e) => names.set(e.guid, e.suggestedFilename));
  cdp.on('Browser.downloadProgress', (e) => {
    if (e.state === 'completed' && finished.has('next')) {
      const resolveNext = finished.get('next');
      finished.delete('next');
      resolveNext(e.guid);
    }
  });
  // Clicks `selector` and gives the file it saves: its name and bytes.
  page.save = async (selector) => {
    const done = new Promise((ok) => finished.set('next', ok));
    await page.click(selector);
    const guid = await done;
    return { name: names.get(guid), bytes: readFileSync(join(downloads, guid)) };
  };
  await page.goto(url);
  return page;
}

// Gives the page `files` through its file chooser and waits for the run's
// end; the rows of its table.
async function recoverInPage(page, files) {
  const input = await page.$('#files');
  await input.uploadFile(...files);
  await page.waitForSelector('#result:not([hidden])', { timeout: 60000 });
  return page.$$eval('#messages tbody tr', (trs) =>
    trs.map((tr) => ({
      sha256: tr.dataset.sha256,
      cells: [...tr.cells].slice(1).map((td) => td.textContent),
    })),
  );
}

// The zip's files under its one top folder, and that folder's name.
function unzipped(bytes) {
  const files = new Map();
  const tops = new Set();
  for (const [path, data] of Object.entries(unzipSync(new Uint8Array(bytes)))) {
    const [top, ...rest] = path.split('/');
    tops.add(top);
    files.set(rest.join('/'), Buffer.from(data));
  }
  return { tops: [...tops], files };
}

describe('zervo.html opened from disk', () => {
  test('recovers damaged.dbx with the messages, names and bytes of zervo recover', async () => {
    const host = hostRecovers('damaged.dbx');
    assert.equal(host.files.size, 9);
    const page = await openPage();
    const rows = await recoverInPage(page, [join(examples, 'damaged.dbx')]);
    await page.screenshot({ path: join(shots, 'recovered-dbx.png') });

    // The table: a row for each message, each with its digest as the page
    // computed it, in the host's order with the host's sizes.
    const hostRows = host.manifest.trim().split('\r\n').slice(1);
    assert.equal(rows.length, hostRows.length);
    assert.deepEqual(
      rows.map((r) => r.sha256).sort(),
      [...host.files.values()].map(sha256).sort(),
    );
    rows.forEach((row, i) => {
      const [, scan, number, , size, digest] = hostRows[i].split(',');
      assert.equal(row.sha256, digest);
      assert.equal(row.cells[1], scan);
      assert.equal(row.cells[5].replace(/,/g, ''), size, `row ${number}`);
      // The host's damaged column says which hold zeros.
      assert.equal(row.cells[6], hostRows[i].includes('zero bytes at') ? 'damaged' : 'whole');
    });
    const summary = await page.$eval('#summary', (e) => e.textContent);
    assert.match(summary, /9 messages recovered from damaged\.dbx \(3 held, 6 deleted\)/);
    assert.match(await page.$eval('#local', (e) => e.textContent), /nothing leaves the machine/);

    // The zip: the host's folder, its files' names and bytes.
    const zip = await page.save('#save-zip');
    assert.equal(zip.name, 'damaged.dbx-recovered.zip');
    const { tops, files } = unzipped(zip.bytes);
    assert.deepEqual(tops, ['damaged.dbx-recovered']);
    assert.deepEqual(files, host.files);

    // The manifest: the host's, row for row (the files under the output
    // folder, where the host names them from where it runs).
    const manifest = await page.save('#save-manifest');
    assert.equal(manifest.name, 'damaged.dbx-manifest.csv');
    assert.equal(manifest.bytes.toString('utf8'), host.manifest);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('reads the .idx chosen beside an MBX folder, as the host does, and does not scan it', async () => {
    // An .idx made as the format's notes lay it out: "JMF9", the count, then
    // one item per record (flags, its own position, its size, the record's
    // place and size), the second record's item saying deleted, and one
    // item whose record is not there.
    const dir = mkdtempSync(join(work, 'idx-'));
    writeFileSync(join(dir, 'Inbox.mbx'), readFileSync(join(examples, 'damaged.mbx')));
    const records = hostRecoversIn(dir, 'Inbox.mbx')
      .manifest.trim().split('\r\n').slice(1)
      .map((line) => csvFields(line))
      .map((f) => [Number(f[3]), Number(f[4])]);
    const items = records.map(([at, size], i) => [i === 1 ? 0x11 : 0x10, at, size]).concat([[0x13, 0x700, 300]]);
    const idx = Buffer.alloc(80 + 92 * items.length, 0x79);
    idx.fill(0, 0, 80);
    idx.write('JMF9', 0, 'latin1');
    idx.writeUInt32LE(items.length, 8);
    idx.writeUInt32LE(idx.length, 12);
    items.forEach(([flags, at, size], i) => {
      const item = 80 + 92 * i;
      [flags, 0, i + 1, item, 92, at, size].forEach((v, k) => idx.writeUInt32LE(v, item + 4 * k));
    });
    writeFileSync(join(dir, 'Inbox.idx'), idx);
    const host = hostRecoversIn(dir, 'Inbox.mbx');
    assert.match(host.manifest, /,missing,true,deleted,/);

    const page = await openPage();
    const rows = await recoverInPage(page, [join(dir, 'Inbox.mbx'), join(dir, 'Inbox.idx')]);
    assert.equal(rows.length, records.length);
    const flags = await page.$$eval('#messages tbody tr .flags', (spans) => spans.map((s) => s.textContent));
    assert.deepEqual(flags, ['read', 'read deleted', 'read']);
    const summary = await page.$eval('#summary', (e) => e.textContent);
    assert.doesNotMatch(summary, /Inbox\.idx/);
    assert.equal((await page.save('#save-manifest')).bytes.toString('utf8'), host.manifest);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('reads synchronously where the engine cannot wait for reads, with the same result', async () => {
    // As in a browser without WebAssembly's promise integration.
    const host = hostRecovers('damaged.dbx');
    const page = await openPage(`${pathToFileURL(pagePath).href}?reads=sync`);
    const rows = await recoverInPage(page, [join(examples, 'damaged.dbx')]);
    assert.deepEqual(rows.map((r) => r.sha256).sort(), [...host.files.values()].map(sha256).sort());
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('saves an mbox with the bytes of the host\'s mbox', async () => {
    // One scan: the host's one mbox. Two scans: the page's one mbox holds
    // the host's two, held messages first.
    // A real folder too, one of whose messages the index says was received
    // at another time than its Date field: its From_ line takes the index's.
    // One after another in one page: each run's mbox is made of its own
    // messages by the worker that ran them all.
    const cases = [
      [examples, 'damaged.mbx', ['damaged.mbox']],
      [examples, 'damaged.dbx', ['damaged.mbox', 'damaged-deleted.mbox']],
    ];
    const real = join(samples, 'iped/test_OutlookDBX.dbx');
    if (existsSync(real)) {
      const field = 'Date: Mon, 10 Feb 2025 16:27:57';
      const bytes = readFileSync(real);
      const at = bytes.indexOf(field);
      assert.ok(at > 0);
      bytes.write('06', at + field.length - 8, 'latin1'); // 06:27:57
      writeFileSync(join(work, 'dated.dbx'), bytes);
      cases.push([work, 'dated.dbx', ['dated.mbox']]);
    }
    const page = await openPage();
    for (const [folder, source, mboxes] of cases) {
      const host = hostRecoversIn(folder, source, '--format', 'mbox');
      if (source === 'dated.dbx') assert.match(host.files.get('dated.mbox').toString('latin1'), /^From \S+ Mon Feb 10 19:27:57 2025/m);
      await (await page.$('#files')).uploadFile(join(folder, source));
      await page.waitForFunction(
        (name) => !document.getElementById('result').hidden && document.getElementById('summary').textContent.includes(` from ${name}`),
        { timeout: 60000 },
        source,
      );
      const mbox = await page.save('#save-mbox');
      assert.equal(mbox.name, `${source}.mbox`);
      assert.deepEqual(mbox.bytes, Buffer.concat(mboxes.map((m) => host.files.get(m))), source);
    }
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('saves the selected messages only, and filters and sorts the table', async () => {
    const host = hostRecovers('damaged.dbx');
    const page = await openPage();
    await recoverInPage(page, [join(examples, 'damaged.dbx')]);
    await page.type('#filter', 'deleted');
    const shown = await page.$$eval('#messages tbody tr', (trs) => trs.length);
    assert.equal(shown, 6);
    // Sorted by size, largest first: the first two rows.
    await page.click('th[data-key="size"]');
    await page.click('th[data-key="size"]');
    const sizes = await page.$$eval('#messages tbody tr td:nth-child(7)', (tds) =>
      tds.map((td) => Number(td.textContent.replace(/,/g, ''))),
    );
    assert.deepEqual(sizes, [...sizes].sort((a, b) => b - a));
    await page.click('#messages tbody tr:nth-child(1) input[type=checkbox]');
    await page.click('#messages tbody tr:nth-child(2) input[type=checkbox]');
    const { files } = unzipped((await page.save('#save-selected')).bytes);
    assert.deepEqual([...files.keys()].sort(), ['deleted/Email 3.eml', 'deleted/Meeting notes_ design review.eml']);
    for (const [name, bytes] of files) assert.deepEqual(bytes, host.files.get(name));
    await page.close();
  });

  test('takes folder files dropped on it, and refuses two files of one name', async () => {
    const host = hostRecovers('damaged.dbx');
    const bytes = readFileSync(join(examples, 'damaged.dbx')).toString('base64');
    // Files dropped as a file manager drops them: a drop event whose
    // DataTransfer holds them.
    const drop = (page, names) =>
      page.evaluate(
        (base64, names) => {
          const data = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
          const transfer = new DataTransfer();
          for (const name of names) transfer.items.add(new File([data], name));
          const target = document.getElementById('pick');
          for (const type of ['dragenter', 'dragover', 'drop'])
            target.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
        },
        bytes,
        names,
      );
    const page = await openPage();
    await drop(page, ['damaged.dbx']);
    await page.waitForSelector('#result:not([hidden])', { timeout: 60000 });
    const digests = await page.$$eval('#messages tbody tr', (trs) => trs.map((tr) => tr.dataset.sha256));
    assert.deepEqual(digests.sort(), [...host.files.values()].map(sha256).sort());

    await drop(page, ['damaged.dbx', 'damaged.dbx']);
    await page.waitForFunction(() => /named damaged\.dbx/.test(document.getElementById('summary').textContent), {
      timeout: 10000,
    });
    assert.equal(await page.$$eval('#messages tbody tr', (trs) => trs.length), 0);
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});

describe('zervo.html given a store folder', () => {
  // The real sample folders: a store whose Folders.dbx names and nests its
  // folders, a folder of one real DBX file, and one of MBX and DBX files.
  for (const store of ['dbxoutlookexpress', 'iped', 'kde-mailimporter'])
  test(`recovers each folder file in ${store} as the host does`, { skip: !existsSync(samples) && 'no samples' }, async () => {
    const host = hostRecoversIn(samples, store);
    const page = await openPage();
    const input = await page.$('#folder');
    await input.uploadFile(join(samples, store));
    await page.waitForSelector('#result:not([hidden])', { timeout: 60000 });
    const { tops, files } = unzipped((await page.save('#save-zip')).bytes);
    assert.deepEqual(tops, [`${store}-recovered`]);
    assert.ok(files.size > 0);
    assert.deepEqual(files, host.files);
    assert.equal((await page.save('#save-manifest')).bytes.toString('utf8'), host.manifest);
    // The index's state of each message, as the manifest gives it.
    const flags = await page.$$eval('#messages tbody tr .flags', (spans) => spans.map((s) => s.textContent));
    const column = host.manifest.split('\r\n')[0].split(',').indexOf('flags');
    const hostFlags = host.manifest
      .trim()
      .split('\r\n')
      .slice(1)
      .map((line) => csvFields(line)[column])
      .filter(Boolean);
    assert.deepEqual(flags, hostFlags);
    await page.screenshot({ path: join(shots, `store-${store}.png`) });
    await page.close();
  });
});

describe('zervo.html given a store one of whose files cannot be read', () => {
  // The second of three folder files is removed once chosen and its size
  // known (the browser looks at a chosen file's size when it is first
  // asked for it): its reads fail, an error in the middle of the engine's
  // run. The page says so and recovers the others as the host recovers
  // the store without it.
  for (const [reads, query] of [
    ['asynchronous reads', ''],
    ['synchronous reads', '?reads=sync'],
  ])
  test(`names that file and recovers the others (${reads})`, async () => {
    const store = mkdtempSync(join(work, 'store-'));
    const message = (subject) => `Subject: ${subject}\r\nFrom: a@example.com\r\n\r\nbody\r\n`;
    // The first file is long enough to still be read when the second goes.
    writeFileSync(join(store, 'a.mbx'), Buffer.concat([mbxFolder([message('a1'), message('a2')]), Buffer.alloc(32 << 20)]));
    writeFileSync(join(store, 'b.mbx'), mbxFolder([message('b1')]));
    writeFileSync(join(store, 'c.mbx'), mbxFolder([message('c1'), message('c2')]));
    const page = await openPage(pathToFileURL(pagePath).href + query);
    await (await page.$('#folder')).uploadFile(store);
    await page.$eval('#folder', (input) => [...input.files].map((file) => file.size));
    rmSync(join(store, 'b.mbx'));
    await page.waitForSelector('#result:not([hidden])', { timeout: 60000 });
    const summary = await page.$eval('#summary', (e) => e.textContent);
    assert.match(summary, /store-\w+\/b\.mbx: not recovered: the engine stopped on it \(.+\)/);
    assert.match(summary, /4 messages recovered/);
    const host = hostRecoversIn(work, relative(work, store));
    const { files } = unzipped((await page.save('#save-zip')).bytes);
    assert.deepEqual(files, host.files);
    assert.equal((await page.save('#save-manifest')).bytes.toString('utf8'), host.manifest);
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});

describe('zervo.html and zervo recover --json', () => {
  // The page hears what the command line prints: the same events, one JSON
  // object each, in the same order. What differs by nature is left out:
  // where the output folder is (the page's is its worker's own, and its
  // files are named under it), and the page's own plan event. The page's
  // engine entry (PageRun.cpp) does not tell the engine's log lines (six a
  // message, shown nowhere on the page), so they are dropped from the
  // command line's stream too.
  test('damaged.dbx: the events the worker hands the page are the lines zervo recover --json prints', async () => {
    const out = mkdtempSync(join(work, 'json-'));
    let printed;
    try {
      printed = execFileSync(hostPath, ['recover', 'damaged.dbx', '--json', '-o', join(out, 'dir')], { cwd: examples });
    } catch (e) {
      if (e.status !== 5) throw e; // some not whole
      printed = e.stdout;
    }
    const normalised = (events) => {
      const output = events.at(-1).output;
      const inOutput = (path) =>
        typeof path === 'string' && path.startsWith(output + '/') ? path.slice(output.length + 1) : path;
      return events
        .filter((e) => e.event !== 'log' && e.event !== 'plan')
        .map((e) =>
          e.event === 'message'
            ? { ...e, path: inOutput(e.path) }
            : e.event === 'source'
              ? { ...e, folder: inOutput(e.folder) === output ? '(output)' : inOutput(e.folder) }
              : e.event === 'done'
                ? { ...e, output: '(output)' }
                : e,
        );
    };
    const host = normalised(printed.toString('utf8').trim().split('\n').map((line) => JSON.parse(line)));
    assert.deepEqual(host.at(-1).event, 'done');

    const page = await openPage();
    await page.evaluate(() => {
      window.told = [];
      const Original = window.Worker;
      window.Worker = class extends Original {
        constructor(...args) {
          super(...args);
          this.addEventListener('message', (e) => {
            // As they came: the page's state is made of them (rows are
            // message events) and adds to them.
            if (e.data.type === 'batch')
              for (const item of e.data.items) if (item.type === 'tell') window.told.push(structuredClone(item.event));
          });
        }
      };
    });
    await recoverInPage(page, [join(examples, 'damaged.dbx')]);
    const told = normalised(await page.evaluate(() => window.told));
    assert.deepEqual(told, host);
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});

describe('zervo.html shows a message', () => {
  test('its header fields, text and attachments; its HTML runs no script and loads nothing', async () => {
    // Each way a part could reach out: a script, an image, a style sheet,
    // all aimed at the test's own server.
    const to = serverUrl;
    const html =
      `<p id="body">Shown in a sandbox.</p><script>fetch('${to}/script');document.title='ran'</script>` +
      `<img src="${to}/image.png"><link rel="stylesheet" href="${to}/style.css">`;
    const message = [
      'From: Ana Example <ana@example.com>',
      'To: you@example.com',
      'Subject: =?utf-8?q?Caf=C3=A9_plans?=',
      'Date: Mon, 3 Mar 2003 10:00:00 +0100',
      'MIME-Version: 1.0',
      'Content-Type: multipart/mixed; boundary="b1"',
      '',
      '--b1',
      'Content-Type: multipart/alternative; boundary="b2"',
      '',
      '--b2',
      'Content-Type: text/plain; charset=utf-8',
      '',
      'Meet at the cafe at noon.',
      '--b2',
      'Content-Type: text/html; charset=utf-8',
      '',
      html,
      '--b2--',
      '--b1',
      'Content-Type: text/plain; name="agenda.txt"',
      'Content-Disposition: attachment; filename="agenda.txt"',
      'Content-Transfer-Encoding: base64',
      '',
      Buffer.from('1. coffee\n2. plans\n').toString('base64'),
      '--b1--',
      '',
    ].join('\r\n');
    const folder = join(work, 'html.mbx');
    writeFileSync(folder, mbxFolder([message]));
    const page = await openPage();
    const before = requests.length;
    await recoverInPage(page, [folder]);
    await page.click('#messages tbody tr td.subject');
    await page.waitForSelector('#view iframe');
    const view = await page.$eval('#view', (e) => e.textContent);
    assert.match(view, /Café plans/);
    assert.match(view, /Ana Example <ana@example\.com>/);
    assert.match(await page.$eval('#text', (e) => e.textContent), /Meet at the cafe at noon\./);
    const link = await page.$eval('#attachments a', (a) => [a.download, a.textContent]);
    assert.deepEqual(link, ['agenda.txt', 'agenda.txt']);
    const saved = await page.save('#attachments a');
    assert.equal(saved.bytes.toString(), '1. coffee\n2. plans\n');

    // The HTML part is there, in a frame that may run nothing.
    const frame = await (await page.$('#view iframe')).contentFrame();
    await frame.waitForSelector('#body');
    assert.equal(await page.$eval('#view iframe', (f) => f.getAttribute('sandbox')), '');
    await new Promise((ok) => setTimeout(ok, 500));
    assert.notEqual(await frame.evaluate(() => document.title), 'ran');
    assert.deepEqual(requests.slice(before), [], 'the message reached the network');
    await page.screenshot({ path: join(shots, 'message.png') });
    await page.close();
  });

  test('selecting a message whose HTML names hosts opens no connection to any of them', async () => {
    // A browser whose every name lookup gives the loopback: a hint that
    // resolves or connects to tracker.example reaches the server below,
    // which counts the connections it gets.
    const connections = [];
    const tracker = createServer((req, res) => {
      connections.push(`${req.headers.host}${req.url}`);
      res.writeHead(204);
      res.end();
    });
    tracker.on('connection', () => connections.push('(connection)'));
    tracker.listen(0, '127.0.0.1');
    await once(tracker, 'listening');
    const at = (name) => `http://${name}.tracker.example:${tracker.address().port}/${name}`;
    const hints = ['preconnect', 'dns-prefetch', 'prefetch', 'preload', 'modulepreload', 'prerender'];
    // What stays: its text, an inline style and an image of its own.
    const dot =
      'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNgYPj/HwADAgH/zsTmXQAAAABJRU5ErkJggg==';
    const html =
      '<html><head>' +
      hints.map((rel) => `<link rel="${rel}" href="${at(rel)}" as="image">`).join('') +
      `<link rel="stylesheet" href="${at('stylesheet')}">` +
      `<meta http-equiv="refresh" content="0; url=${at('refresh')}">` +
      `<meta http-equiv="x-dns-prefetch-control" content="on">` +
      `<meta http-equiv="Link" content="<${at('header-link')}>; rel=preconnect">` +
      '</head><body>' +
      `<p id="body" style="color: rgb(0, 128, 0)">Seen only here.</p>` +
      `<img id="own" src="${dot}"><img src="${at('image')}">` +
      `<a href="${at('anchor')}">a link</a>` +
      `<div><link rel="preconnect" href="${at('in-body')}"></div>` +
      // Parsed apart from the message: a frame's document, a shadow root.
      `<iframe srcdoc='<link rel="preconnect" href="${at('in-frame')}">'></iframe>` +
      `<div><template shadowrootmode="open"><link rel="preconnect" href="${at('in-shadow')}"><slot></slot></template></div>` +
      '</body></html>';
    const message = [
      'From: Tracker <t@tracker.example>',
      'Subject: Opened?',
      'MIME-Version: 1.0',
      'Content-Type: text/html; charset=utf-8',
      '',
      html,
      '',
    ].join('\r\n');
    const folder = join(work, 'hints.mbx');
    writeFileSync(folder, mbxFolder([message]));

    const mapped = await puppeteer.launch({
      executablePath: chromium,
      args: [
        '--host-resolver-rules=MAP * 127.0.0.1',
        ...(process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : []),
      ],
    });
    try {
      const page = await mapped.newPage();
      await page.goto(pathToFileURL(pagePath).href);
      const input = await page.$('#files');
      await input.uploadFile(folder);
      await page.waitForSelector('#result:not([hidden])', { timeout: 60000 });
      await page.click('#messages tbody tr td.subject');
      await page.waitForSelector('#view iframe');
      const frame = await (await page.$('#view iframe')).contentFrame();
      await frame.waitForSelector('#body');
      await new Promise((ok) => setTimeout(ok, 3000));
      assert.deepEqual(connections, [], 'the preview reached the network');
      // The message itself is shown: its text, its inline style, its own image.
      const shown = await frame.evaluate(() => ({
        text: document.getElementById('body').textContent,
        color: getComputedStyle(document.getElementById('body')).color,
        image: document.getElementById('own').naturalWidth,
        links: document.querySelectorAll('link').length,
        // The page's policy and no DNS prefetching; the message's own are gone.
        http: [...document.querySelectorAll('meta[http-equiv]')].map((m) => m.httpEquiv.toLowerCase()),
        prefetch: document.querySelector('meta[http-equiv="x-dns-prefetch-control"]').content,
      }));
      assert.deepEqual(shown, {
        text: 'Seen only here.',
        color: 'rgb(0, 128, 0)',
        image: 1,
        links: 0,
        http: ['content-security-policy', 'x-dns-prefetch-control'],
        prefetch: 'off',
      });
      await page.close();
    } finally {
      await mapped.close();
      tracker.close();
    }
  });
});

describe('zervo.html scanning a large image', () => {
  test('Cancel stops the scan within a second, and what was recovered before it is saved as the host saves it', async () => {
    // A folder, then an image of 1 GiB with nothing in it: every scan,
    // read to its end.
    const image = join(work, 'disk.img');
    writeFileSync(image, '');
    execFileSync('truncate', ['-s', '1G', image]);
    const page = await openPage();
    const input = await page.$('#files');
    await input.uploadFile(join(examples, 'damaged.mbx'), image);
    await page.waitForFunction(
      () => /[1-9]\d*(\.\d)? MB of 1\.0 GB scanned/.test(document.getElementById('progress-text').textContent),
      { timeout: 30000 },
    );
    await page.screenshot({ path: join(shots, 'scanning.png') });
    const started = Date.now();
    await page.click('#cancel');
    await page.waitForSelector('#result:not([hidden])', { timeout: 1000 });
    assert.ok(Date.now() - started < 1000);
    const summary = await page.$eval('#summary', (e) => e.textContent);
    assert.match(summary, /3 messages listed from damaged\.mbx, disk\.img before the run ended/);
    assert.match(summary, /Cancelled/);
    // The worker that held the folder's messages ended with the scan: the
    // page's own copies make the mbox.
    const host = hostRecovers('damaged.mbx', '--format', 'mbox');
    assert.deepEqual((await page.save('#save-mbox')).bytes, host.files.get('damaged.mbox'));
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});

// The resident memory of the browser and every process it started, in
// bytes (Linux).
function browserMemory() {
  const children = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(name));
    } catch {
      // ended meanwhile
    }
  }
  let bytes = 0;
  const visit = (pid) => {
    try {
      const rss = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
      if (rss) bytes += Number(rss[1]) * 1024;
    } catch {
      // ended meanwhile
    }
    for (const child of children.get(pid) || []) visit(child);
  };
  visit(browser.process().pid);
  return bytes;
}

describe('zervo.html scanning a 2 GiB image', () => {
  // Read asynchronously, each chunk into the buffer of one let go of: the
  // tab grows by some 110 MB. Read synchronously (browsers without
  // WebAssembly's promise integration), with a new buffer for each chunk
  // that the browser frees late: by about 500 MB. An image held in memory
  // would pass 2 GiB.
  for (const [reads, query, limit] of [
    ['asynchronous reads', '', 256],
    ['synchronous reads', '?reads=sync', 768],
  ])
  test(`finds the folder past its middle without holding the image in memory (${reads})`, async () => {
    // A sparse image: zeros, and damaged.dbx at 1 GiB + 12,345.
    const image = join(work, 'big.img');
    if (!existsSync(image)) {
      writeFileSync(image, '');
      execFileSync('truncate', ['-s', '2G', image]);
      const fd = openSync(image, 'r+');
      writeSync(fd, readFileSync(join(examples, 'damaged.dbx')), 0, undefined, (1 << 30) + 12345);
      closeSync(fd);
    }
    const host = hostRecoversIn(work, 'big.img');
    assert.ok(host.files.size >= 9);

    const page = await openPage(pathToFileURL(pagePath).href + query);
    const before = browserMemory();
    let peak = before;
    const sampling = setInterval(() => {
      peak = Math.max(peak, browserMemory());
    }, 250);
    try {
      const input = await page.$('#files');
      await input.uploadFile(image);
      await page.waitForSelector('#result:not([hidden])', { timeout: 240000 });
    } finally {
      clearInterval(sampling);
    }
    const digests = await page.$$eval('#messages tbody tr', (trs) => trs.map((tr) => tr.dataset.sha256));
    assert.deepEqual(digests.sort(), [...host.files.values()].map(sha256).sort());
    const grew = (peak - before) / (1 << 20);
    console.log(`2 GiB image, ${reads}: the browser's memory grew by ${grew.toFixed(0)} MiB at most`);
    assert.ok(grew < limit, `the browser's memory grew by ${grew.toFixed(0)} MiB`);
    if (!query) await page.screenshot({ path: join(shots, 'image-2gib.png') });
    await page.close();
  });
});

describe('zervo.html listing 200,000 messages', () => {
  // A folder of 200,000 tiny records whose subjects are "Note 000000" to
  // "Note 199999" shuffled. The table draws only the rows in view: its
  // first rows come within 2 s of the run's end, a sort and a filter each
  // answer within 1 s, and the browser grows by less than 500 MB.
  test('shows its first rows at once, sorts, filters, scrolls, selects and steps through them', async () => {
    const count = 200000;
    const subject = (k) => `Note ${String(k).padStart(6, '0')}`;
    const folder = join(work, 'many.mbx');
    writeFileSync(
      folder,
      mbxFolder(
        Array.from({ length: count }, (_, i) =>
          `Subject: ${subject((i * 7919) % count)}\r\nFrom: s${i % 97}@example.com\r\n\r\nx\r\n`,
        ),
      ),
    );
    const page = await openPage();
    await page.evaluate(() => {
      // From the run's last word (its summary) to the first rows drawn.
      const Original = window.Worker;
      window.Worker = class extends Original {
        constructor(...args) {
          super(...args);
          this.addEventListener('message', (e) => {
            const told = e.data.type === 'batch' ? e.data.items : [];
            if (!told.some((item) => item.type === 'tell' && item.event.event === 'done')) return;
            const started = performance.now();
            window.firstRows = new Promise((ok) => {
              const look = () =>
                document.querySelector('#messages tbody tr')
                  ? ok(performance.now() - started)
                  : performance.now() - started > 60000
                    ? ok(Infinity)
                    : requestAnimationFrame(look);
              requestAnimationFrame(look);
            });
          });
        }
      };
      // A change made on the page, to the first frame drawn after it.
      window.timed = async (change) => {
        const started = performance.now();
        change();
        await new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));
        return performance.now() - started;
      };
      window.filterBy = (text) => {
        const filter = document.getElementById('filter');
        filter.value = text;
        filter.dispatchEvent(new Event('input', { bubbles: true }));
      };
    });
    const shown = () =>
      page.$$eval('#messages tbody tr', (trs) => trs.map((tr) => tr.querySelector('td.subject').textContent));
    const before = browserMemory();
    let peak = before;
    const sampling = setInterval(() => {
      peak = Math.max(peak, browserMemory());
    }, 250);
    let figures;
    try {
      const started = Date.now();
      await (await page.$('#files')).uploadFile(folder);
      await page.waitForSelector('#result:not([hidden])', { timeout: 600000 });
      const run = (Date.now() - started) / 1000;
      const firstRows = await page.evaluate(() => window.firstRows);
      assert.match(await page.$eval('#summary', (e) => e.textContent), /200000 messages recovered/);
      const first = await shown();
      assert.ok(first.length > 10 && first.length < 200, `${first.length} rows drawn`);
      assert.deepEqual(first.slice(0, 3), [0, 7919, 15838].map(subject));

      const sort = await page.evaluate(() => timed(() => document.querySelector('th[data-key="subject"]').click()));
      const sorted = await shown();
      assert.deepEqual(sorted, sorted.map((_, k) => subject(k)));

      const filter = await page.evaluate(() => timed(() => filterBy('note 01234')));
      assert.deepEqual(await shown(), [...Array(10).keys()].map((k) => subject(12340 + k)));
      assert.match(await page.$eval('#shown', (e) => e.textContent), /^10 of 200,000 /);
      // Select all picks the rows the filter shows, whether drawn or not.
      await page.click('#select-all');
      assert.equal(await page.$eval('#save-selected', (e) => e.textContent), 'Selected (10) as .zip');
      const unfilter = await page.evaluate(() => timed(() => filterBy('')));

      // Scrolled: the rows drawn are those in view, the last one at the end.
      const at = (k) =>
        page.evaluate((k) => {
          const wrap = document.querySelector('.table-wrap');
          const height = document.querySelector('#messages tbody tr').getBoundingClientRect().height;
          wrap.scrollTop = k * height;
          return new Promise((ok) =>
            requestAnimationFrame(() =>
              setTimeout(() => {
                const box = wrap.getBoundingClientRect();
                const head = document.querySelector('#messages thead').getBoundingClientRect().height;
                const row = document.elementFromPoint(box.left + box.width / 2, box.top + head + height / 2).closest('tr');
                ok([row.querySelector('td.subject').textContent, document.querySelectorAll('#messages tbody tr').length]);
              }, 0),
            ),
          );
        }, k);
      assert.deepEqual((await at(123456))[0], subject(123456));
      const [, drawn] = await at(count);
      assert.ok(drawn < 200, `${drawn} rows drawn`);
      assert.equal((await shown()).at(-1), subject(count - 1));

      // The keys step through the rows and show each.
      await at(0);
      await page.click('#messages tbody tr td.subject');
      await page.waitForFunction((s) => document.querySelector('#view h2')?.textContent === s, {}, subject(0));
      await page.keyboard.press('ArrowDown');
      await page.waitForFunction((s) => document.querySelector('#view h2')?.textContent === s, {}, subject(1));
      await page.keyboard.press('End');
      await page.waitForFunction((s) => document.querySelector('#view h2')?.textContent === s, {}, subject(count - 1));
      assert.equal(await page.$eval('#messages tbody tr.current td.subject', (e) => e.textContent), subject(count - 1));
      figures = { run, firstRows, sort, filter, unfilter };
    } finally {
      clearInterval(sampling);
    }
    const heap = (await page.metrics()).JSHeapUsedSize / (1 << 20);
    const grew = (peak - before) / (1 << 20);
    console.log(
      `200,000 messages: run ${figures.run.toFixed(1)} s; first rows ${figures.firstRows.toFixed(0)} ms after its end; ` +
        `sort ${figures.sort.toFixed(0)} ms, filter ${figures.filter.toFixed(0)} ms, ` +
        `unfilter ${figures.unfilter.toFixed(0)} ms; the browser grew by ${grew.toFixed(0)} MiB at most ` +
        `(the page's JavaScript heap ${heap.toFixed(0)} MiB)`,
    );
    assert.ok(figures.firstRows < 2000, `first rows after ${figures.firstRows} ms`);
    for (const key of ['sort', 'filter', 'unfilter'])
      assert.ok(figures[key] < 1000, `${key} took ${figures[key]} ms`);
    assert.ok(grew < 500, `the browser's memory grew by ${grew.toFixed(0)} MiB`);
    assert.deepEqual(page.errors, []);
    await page.screenshot({ path: join(shots, 'many.png') });
    await page.close();
  });
});

describe('zervo.html against the native host', () => {
  test('scan speed over 256 MiB (a figure, not a check)', async () => {
    const image = join(work, 'noise.img');
    writeFileSync(image, randomFillSync(Buffer.alloc(256 << 20)));
    const started = process.hrtime.bigint();
    hostRecovers(image, '--dry-run');
    const native = Number(process.hrtime.bigint() - started) / 1e9;
    const page = await openPage();
    await recoverInPage(page, [image]);
    const seconds = Number(await page.$eval('#speed', (e) => e.dataset.seconds));
    const mib = (s) => (256 / s).toFixed(0);
    console.log(
      `256 MiB, every scan: native host ${native.toFixed(2)} s (${mib(native)} MiB/s), ` +
        `page ${seconds.toFixed(2)} s (${mib(seconds)} MiB/s): ${(native / seconds).toFixed(2)} of native`,
    );
    await page.close();
  });
});

describe('zervo.html from a static server', () => {
  test('recovers damaged.mbx, its cut record marked as cut', async () => {
    const host = hostRecovers('damaged.mbx');
    const page = await openPage(`${serverUrl}/zervo.html`);
    const rows = await recoverInPage(page, [join(examples, 'damaged.mbx')]);
    assert.deepEqual(
      rows.map((r) => r.cells[6]),
      ['whole', 'whole', 'cut'],
    );
    const { files } = unzipped((await page.save('#save-zip')).bytes);
    assert.deepEqual(files, host.files);
    await page.screenshot({ path: join(shots, 'recovered-mbx.png') });
    assert.deepEqual(requests, ['/zervo.html'], 'the page asked the server for more than itself');
    await page.close();
  });
});
