// Makes the one-file page: the engine's WebAssembly (from the Emscripten
// build, web/CMakeLists.txt), the worker and the page's script (bundled
// with their npm libraries by esbuild) and the style, all inlined into
// zervo.html, which needs no server and no network.
//
// node build.mjs [ENGINE_DIR [OUT_FILE]]: ENGINE_DIR holds zervo-engine.js
// and zervo-engine.wasm (default ../build/web/web); OUT_FILE defaults to
// ../build/web/zervo.html.
import { readFile, writeFile } from 'node:fs/promises';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import * as esbuild from 'esbuild';

const here = dirname(fileURLToPath(import.meta.url));
const engineDir = resolve(process.argv[2] || join(here, '../build/web/web'));
const outFile = resolve(process.argv[3] || join(here, '../build/web/zervo.html'));

async function bundle(entry, options = {}) {
  const result = await esbuild.build({
    entryPoints: [join(here, 'src', entry)],
    bundle: true,
    format: 'iife',
    target: 'chrome100',
    minify: true,
    write: false,
    legalComments: 'none',
    ...options,
  });
  return result.outputFiles[0].text;
}

const glue = await readFile(join(engineDir, 'zervo-engine.js'), 'utf8');
const wasm = await readFile(join(engineDir, 'zervo-engine.wasm'));
const worker = glue + '\n' + (await bundle('worker.js'));
const script =
  `const ZERVO_WORKER_SOURCE=${JSON.stringify(worker)};\n` +
  `const ZERVO_WASM_BASE64="${wasm.toString('base64')}";\n` +
  (await bundle('page.js'));
const style = await readFile(join(here, 'src/style.css'), 'utf8');
const template = await readFile(join(here, 'src/index.html'), 'utf8');

// An inline script ends at the first "</script" whatever stands around it;
// inside the script's strings and expressions "<\/" means the same.
const inline = (text) => text.replace(/<\/(script)/gi, '<\\/$1');
const page = template
  .replace('/*STYLE*/', () => style)
  .replace('/*SCRIPT*/', () => inline(script));
await writeFile(outFile, page);
console.log(
  `${outFile}: ${(page.length / 1048576).toFixed(2)} MiB ` +
    `(WebAssembly ${(wasm.length / 1048576).toFixed(2)} MiB)`,
);
