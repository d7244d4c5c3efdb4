// The page's one way to the engine: a worker (worker.js) that lives from
// one run to the next, started when it is first needed. recover() runs the
// engine over the files given; mbox() makes an mbox of the messages the
// last run kept, from the bytes the worker holds; cancel() ends the worker,
// and what it was doing, and the next request starts another.

export class Engine {
  // `wasm`: the engine's WebAssembly, as bytes; `workerUrl`: the worker's
  // script; `syncReads`: the worker reads files synchronously even where
  // the engine could wait for asynchronous reads.
  constructor({ wasm, workerUrl, syncReads = false }) {
    this.wasm = wasm;
    this.workerUrl = workerUrl;
    this.syncReads = syncReads;
    this.compiled = null;
    this.worker = null;
    this.job = null; // {resolve, reject, onBatch} of the request under way
    this.holds = false; // the worker holds the messages of the last run
  }

  // Compiles the engine (once), ahead of the first request.
  prepare() {
    if (!this.compiled) this.compiled = WebAssembly.compile(this.wasm);
    return this.compiled;
  }

  // Runs the engine over `entries` ([{path, file}], mounted by their paths)
  // and `sources` (the paths to recover), with `scans` and `only` as
  // PageRun.cpp's ZervoPageRun takes them. `onBatch(items, bytes)` hears
  // each batch of what the run tells, as it goes. Gives {status, manifest};
  // fails with the engine's words when it stopped.
  recover({ entries, sources, scans, only = 0 }, onBatch) {
    this.holds = true;
    return this.request({ type: 'run', entries, sources, scans, only }, onBatch);
  }

  // An mbox (bytes) of `messages` of the last run, in their order: each
  // {held, bytes, received} as kept. From the messages the worker holds;
  // when it holds them no more (the run was cancelled and its worker
  // ended), from their bytes on the page.
  mbox(messages) {
    const request = this.holds
      ? { type: 'mbox', picks: messages.map((m) => m.held) }
      : { type: 'mbox', messages: messages.map((m) => m.bytes), received: messages.map((m) => m.received) };
    return this.request(request).then((answer) => answer.bytes);
  }

  // Ends the worker and what it does: the request under way neither
  // answers nor fails.
  cancel() {
    if (this.worker) this.worker.terminate();
    this.worker = null;
    this.job = null;
    this.holds = false;
  }

  async request(message, onBatch) {
    if (this.job) throw new Error('the engine is busy');
    const job = {};
    const answer = new Promise((resolve, reject) => Object.assign(job, { resolve, reject, onBatch }));
    this.job = job;
    const worker = this.worker || (await this.start());
    if (this.job !== job) return new Promise(() => {}); // cancelled meanwhile
    worker.postMessage(message);
    return answer;
  }

  async start() {
    const module = await this.prepare();
    const worker = new Worker(this.workerUrl);
    worker.onmessage = (e) => worker === this.worker && this.heard(e.data);
    worker.onerror = (e) => {
      e.preventDefault();
      if (worker === this.worker) this.failed(e.message || 'the worker failed');
    };
    worker.postMessage({ type: 'start', module, syncReads: this.syncReads });
    this.worker = worker;
    return worker;
  }

  heard(message) {
    const job = this.job;
    if (!job) return;
    switch (message.type) {
      case 'batch':
        if (job.onBatch) job.onBatch(message.items, message.bytes);
        return;
      case 'finished':
      case 'mbox':
        this.job = null;
        return job.resolve(message);
      case 'failed':
        return this.failed(message.text);
    }
  }

  // The engine stopped: the worker is ended (its WebAssembly may be
  // broken), the request fails.
  failed(text) {
    const job = this.job;
    this.cancel();
    if (job) job.reject(new Error(text));
  }
}
