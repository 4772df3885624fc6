// Runs the paste-and-copy benchmark in the real program's window: a local
// server offers the bundled page on the loopback name the window may visit,
// and WebDriver loads it once. Prints figures only.
import { makeProfile, startApp } from '../../e2e/lib/driver.mjs';
import { pageResult, servePage } from '../lib/pageServer.mjs';

const [dir] = process.argv.slice(2);
const KB = 1024;
const sizes = process.env.PASTE_BENCH_SIZES ?? `${100 * KB},${1024 * KB}`;
const copy = Number(process.env.PASTE_BENCH_COPY ?? 1024 * KB);
const runs = Number(process.env.PASTE_BENCH_RUNS ?? 5);
const RESULT_MS = 10 * 60_000;

const server = await servePage(dir);
const profile = await makeProfile();
const app = await startApp({ profile });

const ms = (value) => `${value.toFixed(value < 10 ? 2 : 0)} ms`;
const size = (bytes) => (bytes >= 1024 * KB ? `${(bytes / KB / KB).toFixed(1)} MB` : `${Math.round(bytes / KB)} KB`);
const ratio = (a, b) => `${(a / b).toFixed(2)}×`;

try {
  const url = `http://quelnor.localhost:${server.port}/?sizes=${sizes}&copy=${copy}&runs=${runs}`;
  const r = await pageResult(app.driver, url, '__pasteBench', RESULT_MS, 'paste bench');
  console.log(`Paste and copy in the real window (WebKitGTK), median of ${r.runs} runs, each in a fresh editor`);
  console.log('paste: the editor’s paste of plain text (read as Markdown), until the next frame is laid out; beside parseMarkdown of the same text');
  for (const row of r.paste) {
    console.log(
      `  ${size(row.bytes).padEnd(8)} parse ${ms(row.parseMs).padEnd(9)} paste ${ms(row.pasteMs).padEnd(9)} (${ratio(row.pasteMs, row.parseMs)} the parse; ` +
        `content in after ${ms(row.pastedMs)}, of which reading it ${ms(row.readMs)}; ${row.blocks} blocks)`,
    );
  }
  console.log('copy as Markdown: the whole document selected, beside exportOriginal of it');
  for (const row of r.copy) {
    console.log(
      `  ${size(row.bytes).padEnd(8)} exportOriginal ${ms(row.exportMs).padEnd(9)} copy ${ms(row.copyMs).padEnd(9)} (${ratio(row.copyMs, row.exportMs)}; ` +
        `${row.verbatim ? 'the document’s own text' : 'written anew'})`,
    );
  }
} finally {
  await app.stop();
  await profile.remove();
  server.close();
}
