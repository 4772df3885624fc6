// Bundles the tables benchmark page into <out>/bench.js beside an index.html.
// Not minified, unlike the other pages: the page names the plugins whose time
// it reports from their code.
import { fileURLToPath } from 'node:url';
import { buildPage } from '../lib/buildPage.mjs';

await buildPage(fileURLToPath(new URL('page.ts', import.meta.url)), process.argv[2], 'tables bench', { minify: false });
