// Bundles the AI access benchmark page into <out>/bench.js beside an index.html.
import { fileURLToPath } from 'node:url';
import { buildPage } from '../lib/buildPage.mjs';

await buildPage(fileURLToPath(new URL('page.ts', import.meta.url)), process.argv[2], 'ai bench');
