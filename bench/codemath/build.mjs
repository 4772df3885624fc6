// Bundles the code-and-math benchmark page into <out>/shipped with the
// editor as shipped, and <out>/off where the code and math plugin modules are
// swapped for the stubs in off/ (no highlighting, no code block views, no
// math views; same exported names, checked here against the real modules so
// a renamed or added export fails the build instead of silently measuring
// something else); <out>/no-highlight and <out>/no-math swap one of the two. Each folder gets bench.js, index.html and the
// highlighting worker's own bundle, highlightWorker.js, which the editor
// starts by a URL next to its script (the app's build bundles it the same
// way). Minified, as the app is.
import { rolldown } from '../../web/node_modules/rolldown/dist/index.mjs';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { css } from '../lib/buildPage.mjs';

const web = fileURLToPath(new URL('../../web/', import.meta.url));
const here = fileURLToPath(new URL('./', import.meta.url));
const out = resolve(process.argv[2]);

const SWAPS = [
  { real: `${web}src/editor/code/codePlugins.ts`, stub: `${here}off/codePlugins.ts` },
  { real: `${web}src/editor/math/mathPlugins.ts`, stub: `${here}off/mathPlugins.ts` },
];
const WORKER_CALLER = `${web}src/editor/code/workerHighlighter.ts`;
const WORKER_ENTRY = `${web}src/editor/code/highlightWorker.ts`;

/** The names a module exports (its own and re-exported). */
async function exportedNames(file) {
  const text = await readFile(file, 'utf8');
  const names = new Set();
  for (const m of text.matchAll(/^export\s+(?:async\s+)?(?:const|let|function|class)\s+([A-Za-z_$][\w$]*)/gm)) names.add(m[1]);
  for (const m of text.matchAll(/^export\s*\{([^}]*)\}/gm)) {
    for (const part of m[1].split(',')) {
      const name = part
        .trim()
        .split(/\s+as\s+/)
        .pop();
      if (name) names.add(name);
    }
  }
  return names;
}

for (const { real, stub } of SWAPS) {
  const want = [...(await exportedNames(real))].sort().join(', ');
  const have = [...(await exportedNames(stub))].sort().join(', ');
  if (want !== have) throw new Error(`${stub} exports ${have}; ${real} exports ${want}: update the stub`);
}

// The editor starts its worker from "./highlightWorker.ts" beside its module;
// here that is the worker's bundle beside bench.js.
const workerUrl = {
  name: 'worker-url',
  transform(code, id) {
    if (id !== WORKER_CALLER) return null;
    if (!code.includes('"./highlightWorker.ts"')) throw new Error(`${id} no longer starts "./highlightWorker.ts": update build.mjs`);
    return { code: code.replace('"./highlightWorker.ts"', '"./highlightWorker.js"') };
  },
};

// The real plugin modules of `swaps` are replaced for every importer but the stubs themselves.
function swapOf(swaps) {
  return {
    name: 'codemath-off',
    async resolveId(source, importer, options) {
      if (!importer || SWAPS.some((s) => s.stub === importer)) return null;
      const resolved = await this.resolve(source, importer, { ...options, skipSelf: true });
      const hit = resolved && swaps.find((s) => s.real === resolved.id);
      return hit ? hit.stub : null;
    },
  };
}

async function bundle(input, file, plugins) {
  const build = await rolldown({
    input,
    platform: 'browser',
    cwd: web,
    logLevel: 'silent',
    plugins,
    resolve: { modules: [`${web}node_modules`, 'node_modules'] },
    transform: { define: { 'process.env.NODE_ENV': '"production"' } },
  });
  // One file: chunks loaded on demand (grammars, chemistry) are inlined.
  await build.write({ file, format: 'esm', minify: true, codeSplitting: false });
  await build.close();
}

// shipped: as built; off: neither math views nor highlighting; the two
// halves apart (CODEMATH_BENCH_SPLIT=1 in the runner) tell which feature a
// cost comes with.
const VARIANTS = {
  shipped: [],
  off: SWAPS,
  'no-highlight': SWAPS.filter((s) => s.real.includes('/code/')),
  'no-math': SWAPS.filter((s) => s.real.includes('/math/')),
};

await bundle(WORKER_ENTRY, `${out}/highlightWorker.js`, []);
const worker = await readFile(`${out}/highlightWorker.js`);
for (const [variant, swaps] of Object.entries(VARIANTS)) {
  const dir = `${out}/${variant}`;
  await mkdir(dir, { recursive: true });
  await bundle(`${here}page.ts`, `${dir}/bench.js`, swaps.length ? [css, workerUrl, swapOf(swaps)] : [css, workerUrl]);
  await writeFile(`${dir}/highlightWorker.js`, worker);
  await writeFile(
    `${dir}/index.html`,
    `<!doctype html><html><head><meta charset="utf-8"><title>code and math bench (${variant})</title></head><body><script type="module" src="bench.js"></script></body></html>\n`,
  );
}
