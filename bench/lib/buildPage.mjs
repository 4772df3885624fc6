// Bundles a benchmark page (a TypeScript entry) with the web interface's
// sources and packages into <out>/bench.js beside an index.html.
import { rolldown } from '../../web/node_modules/rolldown/dist/index.mjs';
import { readFile, writeFile } from 'node:fs/promises';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const web = fileURLToPath(new URL('../../web/', import.meta.url));

// Style sheets the editor imports are added to the page as the app's build
// would add them.
export const css = {
  name: 'css-as-style',
  async load(id) {
    if (!id.endsWith('.css')) return null;
    const text = await readFile(id, 'utf8');
    return {
      code: `const style = document.createElement("style"); style.textContent = ${JSON.stringify(text)}; document.head.appendChild(style);`,
      moduleType: 'js',
    };
  },
};

/** `minify: false` keeps the names a page reports its timings by. */
export async function buildPage(entry, outDir, title, { minify = true } = {}) {
  const out = resolve(outDir);
  const bundle = await rolldown({
    input: entry,
    platform: 'browser',
    cwd: web,
    logLevel: 'silent',
    plugins: [css],
    resolve: { modules: [`${web}node_modules`, 'node_modules'] },
    transform: { define: { 'process.env.NODE_ENV': '"production"' } },
  });
  // One file: chunks loaded on demand (math's chemistry extension) are inlined.
  await bundle.write({ file: `${out}/bench.js`, format: 'esm', minify, codeSplitting: false });
  await bundle.close();
  await writeFile(
    `${out}/index.html`,
    `<!doctype html><html><head><meta charset="utf-8"><title>${title}</title></head><body><script type="module" src="bench.js"></script></body></html>\n`,
  );
}
