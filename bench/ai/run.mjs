// Runs the AI access benchmark in the real program's window: a local server
// offers the bundled page on the loopback name the window may visit, and
// WebDriver loads it once per size and run (a fresh page each time). Prints
// figures with their targets beside them; no pass or fail.
import { makeProfile, startApp } from '../../e2e/lib/driver.mjs';
import { pageResult, servePage } from '../lib/pageServer.mjs';

const [dir] = process.argv.slice(2);
const MB = 1024 * 1024;
const sizes = (process.env.AI_BENCH_SIZES ?? '102400,1048576,5242880').split(',').map(Number);
const runs = Number(process.env.AI_BENCH_RUNS ?? 3);
const RESULT_MS = 10 * 60_000;

const server = await servePage(dir);
const profile = await makeProfile();
const app = await startApp({ profile });
const { driver } = app;

const fmt = (ms) => (ms >= 100 ? `${ms.toFixed(0)} ms` : ms >= 1 ? `${ms.toFixed(1)} ms` : `${ms.toFixed(3)} ms`);
const sizeName = (bytes) => (bytes >= MB ? `${bytes / MB} MB` : `${bytes / 1024} KB`);

try {
  console.log(`AI access in the real window (WebKitGTK), generated prose documents; best of ${runs} runs per figure`);
  console.log(
    'snapshot: untouched first / repeated (target < 1 ms) / after a keystroke (target: no slower than the save text after a keystroke, read once as writing it does);',
  );
  console.log('save typed: the save text after a keystroke as made; read: the same read once (the engine joins its pieces then)');
  console.log('applyAiEdit of one rewritten paragraph (target at 5 MB < 300 ms) beside the whole-text parse it avoids');
  console.log('the revision of the snapshot text is worked out when first read: its time is shown apart');
  console.log('size      first      repeated     typed       save typed   read        revision    apply       whole parse   applied');
  for (const bytes of sizes) {
    let best = null;
    for (let i = 0; i < runs; i++) {
      const url = `http://quelnor.localhost:${server.port}/?bytes=${bytes}`;
      const r = await pageResult(driver, url, '__aiBench', RESULT_MS, `ai ${bytes}`);
      if (!best) best = { ...r };
      else
        for (const key of [
          'firstSnapshotMs',
          'repeatedSnapshotMs',
          'typedSnapshotMs',
          'typedSaveMs',
          'typedWriteMs',
          'revisionMs',
          'applyMs',
          'wholeParseMs',
        ])
          best[key] = Math.min(best[key], r[key]);
      best.applied = best.applied && r.applied;
    }
    console.log(
      [
        sizeName(bytes).padEnd(9),
        fmt(best.firstSnapshotMs).padEnd(10),
        fmt(best.repeatedSnapshotMs).padEnd(12),
        fmt(best.typedSnapshotMs).padEnd(11),
        fmt(best.typedSaveMs).padEnd(12),
        fmt(best.typedWriteMs).padEnd(11),
        fmt(best.revisionMs).padEnd(11),
        fmt(best.applyMs).padEnd(11),
        fmt(best.wholeParseMs).padEnd(13),
        best.applied ? 'yes' : 'NO',
      ].join(' '),
    );
  }
  console.log('targets: repeated < 1 ms; typed <= save typed and read; apply at 5 MB < 300 ms');
} finally {
  await app.stop();
  await profile.remove();
  server.close();
}
