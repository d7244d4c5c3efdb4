// The page's worker: runs the host's recovery (the engine and the host
// library as WebAssembly, web/engine/PageRun.cpp) off the page's thread.
// The files the user gave are mounted as they are (WORKERFS): the engine's
// reads become reads of slices of the File, so a source of any size is
// never copied whole into memory. One worker does one run; the page ends
// it to cancel and starts a new one for the next run.
//
// From the page: {type: 'start', module} (the compiled WebAssembly), then
// {type: 'run', entries: [{path, file}], sources: [path], scans, only} or
// {type: 'mbox', messages: [Uint8Array], received: [seconds or NaN]}.
// To the page: {type: 'tell', event} for each thing the run tells,
// {type: 'kept', path, bytes} for each message kept, then
// {type: 'finished', status, manifest}; {type: 'mbox', bytes};
// {type: 'failed', text} when the engine could not run.
/* global ZervoEngine */

let engine = null;

function start(module) {
  engine = ZervoEngine({
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(module, imports).then((instance) =>
        receive(instance),
      );
      return {};
    },
    onTell(text) {
      postMessage({ type: 'tell', event: JSON.parse(text) });
    },
    onKept(path, bytes) {
      postMessage({ type: 'kept', path, bytes }, [bytes.buffer]);
    },
    print() {},
    printErr() {},
  });
}

// Each read of a File's slice is a round trip through the browser (some
// milliseconds, whatever its length), and the engine reads its source in
// pieces of 128 KiB at most: so a source is read in chunks of 16 MiB, and
// the last few chunks of each file are kept for the engine's reads. A
// chunk let go is freed by the browser's next collection of this worker's
// memory, which a run (one call, the worker never idle) puts off: the tab
// grows by about 0.5 GB over a 2 GiB image and levels off near 1 GB on
// larger ones. Reading a File into a buffer of our own (no garbage) is
// possible only as a binary string, two and a half times slower.
const kChunkBytes = 16 << 20;
const kChunksKept = 4;

function readInChunks(WORKERFS) {
  const reader = new FileReaderSync();
  WORKERFS.stream_ops.read = (stream, buffer, offset, length, position) => {
    const node = stream.node;
    if (position >= node.size) return 0;
    const chunks = node.chunks || (node.chunks = []);
    let chunk = chunks.find(
      (c) => position >= c.start && position < c.start + c.bytes.length,
    );
    if (!chunk) {
      const start = position - (position % kChunkBytes);
      const slice = node.contents.slice(start, start + kChunkBytes);
      chunk = { start, bytes: new Uint8Array(reader.readAsArrayBuffer(slice)) };
      chunks.unshift(chunk);
      if (chunks.length > kChunksKept) chunks.pop();
    }
    const from = position - chunk.start;
    const count = Math.min(length, chunk.bytes.length - from);
    buffer.set(chunk.bytes.subarray(from, from + count), offset);
    return count;
  };
}

const kSourceRoot = '/sources';
const kManifest = '/manifest.csv';

async function run({ entries, sources, scans, only }) {
  const M = await engine;
  const { FS } = M;
  readInChunks(FS.filesystems.WORKERFS);
  FS.mkdir(kSourceRoot);
  FS.mount(
    FS.filesystems.WORKERFS,
    { blobs: entries.map((e) => ({ name: e.path, data: e.file })) },
    kSourceRoot,
  );
  // Sources are named as the user knows them: the manifest's source column
  // holds "Inbox.dbx", not a path of the worker's own.
  FS.chdir(kSourceRoot);
  for (const source of sources)
    M.ccall('ZervoPageAddSource', null, ['string'], [source]);
  const status = M.ccall(
    'ZervoPageRun',
    'number',
    ['number', 'number', 'string'],
    [scans, only, kManifest],
  );
  let manifest = new Uint8Array(0);
  try {
    manifest = FS.readFile(kManifest);
  } catch (e) {
    // No manifest: the run ended before it was made.
  }
  postMessage({ type: 'finished', status, manifest }, [manifest.buffer]);
}

async function mbox({ messages, received }) {
  const M = await engine;
  M.ccall('ZervoPageMboxClear', null, [], []);
  messages.forEach((bytes, i) => {
    const at = M._malloc(Math.max(1, bytes.length));
    M.HEAPU8.set(bytes, at);
    M.ccall(
      'ZervoPageMboxAdd',
      null,
      ['number', 'number', 'number'],
      [at, bytes.length, received ? received[i] : NaN],
    );
    M._free(at);
  });
  const data = M.ccall('ZervoPageMboxData', 'number', [], []);
  const size = M.ccall('ZervoPageMboxSize', 'number', [], []);
  const out = M.HEAPU8.slice(data, data + size);
  M.ccall('ZervoPageMboxClear', null, [], []);
  postMessage({ type: 'mbox', bytes: out }, [out.buffer]);
}

self.onmessage = (e) => {
  const message = e.data;
  const job =
    message.type === 'start'
      ? Promise.resolve(start(message.module))
      : message.type === 'run'
        ? run(message)
        : message.type === 'mbox'
          ? mbox(message)
          : Promise.reject(new Error('unknown request ' + message.type));
  job.catch((error) =>
    postMessage({ type: 'failed', text: String(error && error.message ? error.message : error) }),
  );
};
