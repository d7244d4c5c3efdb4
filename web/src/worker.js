// The page's worker: runs the host's recovery (the engine and the host
// library as WebAssembly, web/engine/PageRun.cpp) off the page's thread.
// The files the user gave are mounted as they are (WORKERFS): the engine's
// reads become reads of slices of the File, so a source of any size is
// never copied whole into memory. It lives from one run to the next and
// holds the messages the last run kept, of which it makes an mbox; the
// page ends it to cancel, or when the engine stopped, and starts another
// (bridge.js).
//
// From the page, one at a time: {type: 'start', module, syncReads} (the
// compiled WebAssembly; syncReads: read synchronously even where the engine
// could wait for asynchronous reads), then
// {type: 'run', entries: [{path, file}], sources: [path], scans, only},
// {type: 'mbox', picks: [the numbers of messages held]} or
// {type: 'mbox', messages: [Uint8Array], received: [seconds or NaN]} (the
// messages of a run it no longer holds).
// To the page: {type: 'batch', items, bytes}, items in the run's order,
// each {type: 'tell', event} for an event of the run, as `zervo recover
// --json` prints it, or {type: 'kept', path, at, size, held, received} for
// a message kept (its bytes at `at` in `bytes`, its number among those
// held, when it was received in whole seconds since 1970 or NaN), then
// {type: 'finished', status, manifest}; {type: 'mbox', bytes};
// {type: 'failed', text} when the engine could not run or stopped (the
// page runs a new worker for what is left).
/* global ZervoEngine */

let engine = null;
let exports = null; // the WebAssembly instance's own exports
// While a run waits for its reads (below): (fd, iov, iovcnt) => a promise
// of the chunks a read of the engine needs, or null when it has them.
let readAhead = null;

// Where the browser can suspend WebAssembly while a promise settles
// (WebAssembly's promise integration), the engine's file reads (the import
// named _fd_read) wait for chunks read asynchronously; elsewhere, and
// whenever the chunks are at hand, they read at once.
const kSuspends =
  typeof WebAssembly.Suspending === 'function' && typeof WebAssembly.promising === 'function';

let readsSuspend = false; // the reads were made to wait

function suspendReads(imports) {
  readsSuspend = true;
  for (const table of Object.values(imports))
    for (const [key, read] of Object.entries(table))
      if (typeof read === 'function' && read.name === '_fd_read')
        table[key] = new WebAssembly.Suspending((fd, iov, iovcnt, pnum) => {
          const waiting = readAhead && readAhead(fd, iov, iovcnt);
          return waiting
            ? waiting.then(() => read(fd, iov, iovcnt, pnum))
            : read(fd, iov, iovcnt, pnum);
        });
}

function start(module, syncReads) {
  engine = ZervoEngine({
    instantiateWasm(imports, receive) {
      if (kSuspends && !syncReads) suspendReads(imports);
      WebAssembly.instantiate(module, imports).then((instance) => {
        exports = instance.exports;
        receive(instance);
      });
      return {};
    },
    onTell(text) {
      const event = JSON.parse(text);
      send({ type: 'tell', event }, null, !kBatched.has(event.event));
    },
    onKept(path, bytes, received) {
      const item = { type: 'kept', path, held: held.count++, received };
      held.received.push(received);
      send(item, bytes, false);
    },
    print() {},
    printErr() {},
  });
}

// What the run tells goes to the page in batches: a message of the
// worker's for each row and each kept message, hundreds of thousands of
// them for a large folder, cost the page more time and memory than the
// rows. A batch goes when it is large or 50 ms old, and at once for
// anything but a message's event (the progress, a folder file's end), so
// that the bar moves as it did. Its messages' bytes travel in one buffer.
const kBatchItems = 2048;
const kBatchBytes = 8 << 20;
const kBatchMs = 50;
const kBatched = new Set(['message', 'missing']);
const batch = { items: [], parts: [], bytes: 0, started: 0 };

// The messages the last run kept: each batch's buffer, and for each
// message (by its number) the buffer its bytes are in, where, how many,
// and when it was received. The page is sent a copy.
const held = { buffers: [], buffer: [], at: [], size: [], received: [], count: 0 };

function forgetHeld() {
  Object.assign(held, { buffers: [], buffer: [], at: [], size: [], received: [], count: 0 });
}

function heldBytes(k) {
  return new Uint8Array(held.buffers[held.buffer[k]], held.at[k], held.size[k]);
}

function send(item, bytes, now) {
  if (batch.items.length === 0) batch.started = performance.now();
  if (bytes) {
    item.at = batch.bytes;
    item.size = bytes.length;
    batch.parts.push(bytes);
    batch.bytes += bytes.length;
  }
  batch.items.push(item);
  if (
    now ||
    batch.items.length >= kBatchItems ||
    batch.bytes >= kBatchBytes ||
    performance.now() - batch.started >= kBatchMs
  )
    flush();
}

function flush() {
  if (batch.items.length === 0) return;
  const bytes = new Uint8Array(batch.bytes);
  let at = 0;
  for (const part of batch.parts) {
    bytes.set(part, at);
    at += part.length;
  }
  const kept = held.at.length;
  for (const item of batch.items)
    if (item.type === 'kept') {
      held.buffer.push(held.buffers.length);
      held.at.push(item.at);
      held.size.push(item.size);
    }
  if (held.at.length > kept) held.buffers.push(bytes.buffer);
  const copy = bytes.slice();
  postMessage({ type: 'batch', items: batch.items, bytes: copy.buffer }, [copy.buffer]);
  Object.assign(batch, { items: [], parts: [], bytes: 0 });
}

// The engine reads its source in pieces of 128 KiB at most, and each read
// of a File's slice is a round trip through the browser: so a source is
// read in chunks of 16 MiB, and the last few chunks of each file are kept
// for the engine's reads.
//
// Read synchronously (FileReaderSync), each chunk is a new buffer, freed by
// the browser's next collection of this worker's memory; a run is one call
// into the engine, the worker never returns to its event loop until it
// ends, the collections wait, and the tab grows by about 0.5 GB over a
// 2 GiB image and levels off near 1 GB. Read asynchronously while the
// engine waits, each chunk is read into the buffer of one let go of (a
// stream's reads into a buffer of ours): the tab grows by some 110 MB.
const kChunkBytes = 16 << 20;
const kChunksKept = 4;

function chunkAt(node, position) {
  const chunks = node.chunks || (node.chunks = []);
  return chunks.find((c) => position >= c.start && position < c.start + c.bytes.length);
}

// Buffers of chunks let go of, for the next chunks read asynchronously.
const spareBuffers = [];

function keepChunk(node, chunk) {
  node.chunks.unshift(chunk);
  if (node.chunks.length > kChunksKept) {
    const gone = node.chunks.pop();
    if (gone.bytes.buffer.byteLength === kChunkBytes && spareBuffers.length < 2)
      spareBuffers.push(gone.bytes.buffer);
  }
  return chunk;
}

// A chunk of `blob` from `start`, read into a spare buffer (a stream's
// reads fill a buffer of ours in place): no new memory for each chunk.
async function readChunk(blob, start) {
  let buffer = spareBuffers.pop() || new ArrayBuffer(kChunkBytes);
  const reader = blob.slice(start, start + kChunkBytes).stream().getReader({ mode: 'byob' });
  let filled = 0;
  try {
    for (;;) {
      if (filled === buffer.byteLength) break;
      const { value, done } = await reader.read(new Uint8Array(buffer, filled));
      if (done) {
        if (value) buffer = value.buffer;
        break;
      }
      buffer = value.buffer;
      filled += value.byteLength;
    }
  } catch (e) {
    throw readFailed(start + filled, e.message);
  }
  reader.releaseLock();
  return wholeChunk(blob, start, new Uint8Array(buffer, 0, filled));
}

// A file that can no longer be read (removed or changed since it was
// chosen) fails to read, with the browser's words ("network error") that
// say little; or might read short, which the engine would take for the
// file's end. Either stops the run, with where.
function readFailed(start, why) {
  return new Error(`reading it failed at byte ${start.toLocaleString('en-US')}: ${why}`);
}

function wholeChunk(blob, start, bytes) {
  if (bytes.length < Math.min(kChunkBytes, blob.size - start))
    throw readFailed(start + bytes.length, `no more of its ${blob.size.toLocaleString('en-US')} bytes came`);
  return bytes;
}

function chunkStart(position) {
  return position - (position % kChunkBytes);
}

// The file system's reads of a mounted File, from its chunks; a chunk not
// at hand is read synchronously.
function readInChunks(WORKERFS) {
  const reader = new FileReaderSync();
  WORKERFS.stream_ops.read = (stream, buffer, offset, length, position) => {
    const node = stream.node;
    if (position >= node.size) return 0;
    let chunk = chunkAt(node, position);
    if (!chunk) {
      const start = chunkStart(position);
      const slice = node.contents.slice(start, start + kChunkBytes);
      let read;
      try {
        read = reader.readAsArrayBuffer(slice);
      } catch (e) {
        throw readFailed(start, e.message);
      }
      const bytes = wholeChunk(node.contents, start, new Uint8Array(read));
      chunk = keepChunk(node, { start, bytes });
    }
    const from = position - chunk.start;
    const count = Math.min(length, chunk.bytes.length - from);
    buffer.set(chunk.bytes.subarray(from, from + count), offset);
    return count;
  };
}

// The chunks a read of `iovcnt` buffers at `iov` from `fd` needs, read
// asynchronously; null when they are at hand (or fd is no mounted File).
function chunksFor(M, fd, iov, iovcnt) {
  const stream = M.FS.getStream(fd);
  const node = stream && stream.node;
  if (!node || !(node.contents instanceof Blob)) return null;
  let count = 0;
  for (let i = 0; i < iovcnt; ++i) count += M.HEAPU32[(iov + 8 * i + 4) >>> 2];
  const end = Math.min(node.size, stream.position + count);
  const starts = [];
  for (let at = stream.position; at < end; at = chunkStart(at) + kChunkBytes)
    if (!chunkAt(node, at)) starts.push(chunkStart(at));
  if (starts.length === 0) return null;
  return Promise.all(
    starts.map((start) =>
      readChunk(node.contents, start).then((bytes) => keepChunk(node, { start, bytes })),
    ),
  );
}

// Calls the engine's ZervoPageRun so that it may be suspended while its
// reads wait; null where it cannot be (no promise integration, or the
// export not found under the name Emscripten's glue gives it).
function suspendableRun(M) {
  const name = kSuspends && readsSuspend && /\["asm"\]\["(\w+)"\]/.exec(String(M._ZervoPageRun));
  const run = name && exports && exports[name[1]];
  if (typeof run !== 'function') return null;
  const promising = WebAssembly.promising(run);
  return async (scans, only, manifest) => {
    const text = new TextEncoder().encode(manifest + '\0');
    const at = M._malloc(text.length);
    M.HEAPU8.set(text, at);
    readAhead = (fd, iov, iovcnt) => chunksFor(M, fd, iov, iovcnt);
    try {
      return await promising(scans, only, at);
    } finally {
      readAhead = null;
      M._free(at);
    }
  };
}

const kSourceRoot = '/sources';
const kManifest = '/manifest.csv';

async function run({ entries, sources, scans, only }) {
  const M = await engine;
  const { FS } = M;
  forgetHeld();
  readInChunks(FS.filesystems.WORKERFS);
  // The last run's files and manifest are let go of.
  FS.chdir('/');
  if (FS.analyzePath(kSourceRoot).exists) {
    FS.unmount(kSourceRoot);
    FS.rmdir(kSourceRoot);
  }
  if (FS.analyzePath(kManifest).exists) FS.unlink(kManifest);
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
  const suspendable = suspendableRun(M);
  const status = suspendable
    ? await suspendable(scans, only, kManifest)
    : M.ccall('ZervoPageRun', 'number', ['number', 'number', 'string'], [scans, only, kManifest]);
  if (status < 0) throw new Error(M.ccall('ZervoPageStopped', 'string', [], []));
  let manifest = new Uint8Array(0);
  try {
    manifest = FS.readFile(kManifest);
  } catch (e) {
    // No manifest: the run ended before it was made.
  }
  flush();
  postMessage({ type: 'finished', status, manifest }, [manifest.buffer]);
}

// An mbox of the messages held (`picks`, by their numbers), or of those
// given with when each was received.
async function mbox({ picks, messages, received }) {
  const M = await engine;
  M.ccall('ZervoPageMboxClear', null, [], []);
  const add = (bytes, when) => {
    const at = M._malloc(Math.max(1, bytes.length));
    M.HEAPU8.set(bytes, at);
    M.ccall('ZervoPageMboxAdd', null, ['number', 'number', 'number'], [at, bytes.length, when]);
    M._free(at);
  };
  if (picks) for (const k of picks) add(heldBytes(k), held.received[k]);
  else messages.forEach((bytes, i) => add(bytes, received[i]));
  const data = M.ccall('ZervoPageMboxData', 'number', [], []);
  const size = M.ccall('ZervoPageMboxSize', 'number', [], []);
  const out = M.HEAPU8.slice(data, data + size);
  M.ccall('ZervoPageMboxClear', null, [], []);
  postMessage({ type: 'mbox', bytes: out }, [out.buffer]);
}

// One request at a time: a run waiting for its reads lets the worker hear
// the next one, which waits for it.
let queue = Promise.resolve();

self.onmessage = (e) => {
  const message = e.data;
  const work = () =>
    message.type === 'start'
      ? start(message.module, message.syncReads)
      : message.type === 'run'
        ? run(message)
        : message.type === 'mbox'
          ? mbox(message)
          : Promise.reject(new Error('unknown request ' + message.type));
  queue = queue.then(work).catch((error) => {
    flush();
    postMessage({ type: 'failed', text: String(error && error.message ? error.message : error) });
  });
};
