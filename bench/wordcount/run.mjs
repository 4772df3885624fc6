// Runs the word-count benchmark in the real program's window: a local server
// offers the bundled page on the loopback name the window may visit, and
// WebDriver loads it once per run (a fresh page each time). Prints figures
// only.
import { makeProfile, startApp } from '../../e2e/lib/driver.mjs';
import { pageResult, servePage } from '../lib/pageServer.mjs';

const [dir] = process.argv.slice(2);
const MB = 1024 * 1024;
const bytes = Number(process.env.WORDCOUNT_BENCH_SIZE ?? 5 * MB);
const kinds = (process.env.WORDCOUNT_BENCH_KINDS ?? 'plain,cjk').split(',');
const runs = Number(process.env.WORDCOUNT_BENCH_RUNS ?? 2);
const RESULT_MS = 10 * 60_000;

const server = await servePage(dir);
const port = server.port;

const profile = await makeProfile();
const app = await startApp({ profile });
const { driver } = app;

function measure(kind) {
  return pageResult(driver, `http://quelnor.localhost:${port}/?kind=${kind}&bytes=${bytes}`, '__wordCountBench', RESULT_MS, kind);
}

const ms = (value) => `${value.toFixed(value < 10 ? 2 : 0)} ms`;

try {
  console.log(`Word count in the real window (WebKitGTK), ${bytes / MB} MB documents, ${runs} page loads each`);
  for (const kind of kinds) {
    for (let run = 1; run <= runs; run++) {
      const r = await measure(kind);
      const rate = r.chars / 1e6 / (r.bareMs / 1000);
      console.log(`\n${kind}, run ${run}: ${r.chars} characters, ${r.blocks} top-level blocks`);
      console.log(
        `  counts: ${r.counts.words} words, ${r.counts.charsNoSpace} characters without blanks, ${r.counts.charsWithSpace} with, ${r.counts.paragraphs} paragraphs`,
      );
      console.log(`  class table built at first use   ${ms(r.tableMs)}`);
      console.log(`  bare counting of the whole text  ${ms(r.bareMs)} (${r.bareWords} words, ${rate.toFixed(0)} M characters/s)`);
      console.log(`  count right after opening        ${ms(r.atOpen.ms)} (${r.atOpen.blocks} blocks in by then)`);
      console.log(`  next count, all blocks in        ${ms(r.loadedMs)}`);
      console.log(`  first count of the whole doc     ${ms(r.firstMs)} (nothing counted before)`);
      console.log(
        `  recount after one typed char     ${ms(r.recount.mean)} mean of 200; through the editor ${ms(r.recount.p50)} median, ${ms(r.recount.max)} max of 15`,
      );
      console.log(`  counts with everything selected  ${ms(r.selectAllMs)}; all but the ends ${ms(r.selectMostMs)} (means of 20)`);
      console.log('  typing 40 chars/s, keystroke to frame: p50 / p95 / max; longest frame; frames over 50 ms; reader calls, longest');
      for (const t of r.typing) {
        console.log(
          `    ${t.reader ? 'with reader   ' : 'without reader'}  ${ms(t.p50)} / ${ms(t.p95)} / ${ms(t.max)}; ${ms(t.longestFrame)}; ${t.longFrames}; ${t.reads}, ${ms(t.longestRead)}`,
        );
      }
    }
  }
} finally {
  await app.stop();
  await profile.remove();
  server.close();
}
