// Start-up figures of the real program under WebDriver, opening a 1 MB
// Markdown document named on its command line: time until the page shows its
// title, time until the editor shows the document, and the resident memory of
// the program and its web processes once it does. Prints figures only.
import { execFileSync } from 'node:child_process';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { By, until } from '../e2e/node_modules/selenium-webdriver/index.js';
import { appBinary, makeProfile, startApp } from '../e2e/lib/driver.mjs';
import { largeDocument } from './lib/documents.mjs';
import { memoryOf } from './lib/processes.mjs';

const DOC_BYTES = 1 << 20;

const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];

const runs = Number(process.env.RUNS ?? 5);
const text = largeDocument(DOC_BYTES);
const toPage = [];
const toDocument = [];
let memory = null;
for (let i = 0; i < runs; i++) {
  const profile = await makeProfile();
  const doc = path.join(profile.dir, 'large.md');
  await writeFile(doc, text);
  const t0 = performance.now();
  const app = await startApp({ profile, extraArgs: [doc] });
  try {
    const { driver } = app;
    await driver.wait(until.elementLocated(By.id('app-title')), 30_000);
    toPage.push(performance.now() - t0);
    // The document's own pane, built and drawn (the empty first tab is ready sooner).
    await driver.wait(
      () =>
        driver.executeScript(`
          const tab = document.querySelector('.tab[data-active] .tab-title');
          const pane = document.querySelector('.editor-pane[data-active][data-ready] .ProseMirror');
          return tab?.textContent === 'large.md' && pane !== null && pane.childElementCount > 0;`),
      120_000,
    );
    toDocument.push(performance.now() - t0);
    memory = memoryOf(profile.dir);
  } finally {
    await app.stop();
    await profile.remove();
  }
}

console.log(`document: ${(Buffer.byteLength(text) / 1e6).toFixed(2)} MB of Markdown, ${text.split('\n').length} lines`);
console.log(`launch to page title (incl. WebDriver session), median of ${runs}:    ${median(toPage).toFixed(0)} ms`);
console.log(`launch to the document in the editor, median of ${runs}:              ${median(toDocument).toFixed(0)} ms`);
console.log(`rss (last run, document shown) quelnor          ${memory.app.toFixed(1)} MB`);
console.log(`rss (last run, document shown) WebKitWebProcess ${memory.web.toFixed(1)} MB`);
console.log(`rss (last run, document shown) WebKitNetwork    ${memory.network.toFixed(1)} MB`);
console.log(`binary size: ${(Number(execFileSync('stat', ['-c', '%s', appBinary]).toString()) / 1e6).toFixed(1)} MB`);
