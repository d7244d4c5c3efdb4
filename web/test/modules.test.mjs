// The page's modules do nothing when imported: no engine compiled, no
// worker started, nothing of a page looked at (there is none here). Only
// page.js, the page's script, acts on its own.
import { test } from 'node:test';
import assert from 'node:assert/strict';

test('importing a module of the page compiles nothing and touches no page', async () => {
  const done = [];
  const compile = WebAssembly.compile;
  WebAssembly.compile = () => done.push('compile');
  globalThis.Worker = class {
    constructor() {
      done.push('worker');
    }
  };
  try {
    for (const name of ['bridge', 'format', 'preview', 'saving', 'store', 'summary', 'table'])
      await import(`../src/${name}.js`);
  } finally {
    WebAssembly.compile = compile;
    delete globalThis.Worker;
  }
  assert.deepEqual(done, []);
  assert.equal(typeof document, 'undefined');
});
