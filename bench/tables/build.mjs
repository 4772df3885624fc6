// Bundles the tables benchmark page into <out>/bench.js beside an index.html.
// Not minified, unlike the other pages: the page names the plugins whose time
// it reports from their code.
import { rolldown } from '../../web/node_modules/rolldown/dist/index.mjs';
import { readFile, writeFile } from 'node:fs/promises';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const web = fileURLToPath(new URL('../../web/', import.meta.url));
const out = resolve(process.argv[2]);

// Style sheets the editor imports are added to the page as the app's build would add them.
const css = {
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

const bundle = await rolldown({
  input: fileURLToPath(new URL('page.ts', import.meta.url)),
  platform: 'browser',
  cwd: web,
  logLevel: 'silent',
  plugins: [css],
  resolve: { modules: [`${web}node_modules`, 'node_modules'] },
  transform: { define: { 'process.env.NODE_ENV': '"production"' } },
});
await bundle.write({ file: `${out}/bench.js`, format: 'esm', minify: false });
await bundle.close();
await writeFile(
  `${out}/index.html`,
  '<!doctype html><html><head><meta charset="utf-8"><title>tables bench</title></head><body><script type="module" src="bench.js"></script></body></html>\n',
);
