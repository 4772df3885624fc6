// Runs the open benchmark in the real program's window: a local server
// offers the bundled page on the loopback name the window may visit, and
// WebDriver loads it once per measurement (a fresh page each time). Prints
// figures only.
import { makeProfile, startApp } from '../../e2e/lib/driver.mjs';
import { pageResult, servePage } from '../lib/pageServer.mjs';

const [dir] = process.argv.slice(2);
const MB = 1024 * 1024;
const sizes = (process.env.OPEN_BENCH_SIZES ?? '102400,1048576,5242880').split(',').map(Number);
const kinds = (process.env.OPEN_BENCH_KINDS ?? 'plain,code,math').split(',');
const runs = Number(process.env.OPEN_BENCH_RUNS ?? 3);
const quick = process.env.OPEN_BENCH_QUICK === '1';
// Focus and typewriter mode on while ours types ("on"), or only one of them ("focus", "typewriter").
const modes = process.env.OPEN_BENCH_MODES ?? 'off';
const modesParam = { on: '1', focus: 'focus', typewriter: 'typewriter' }[modes] ?? '0';
// The bare editor is slow on large files; above this size it is not run.
const bareLimit = Number(process.env.OPEN_BENCH_BARE_LIMIT ?? 5 * MB);
const RESULT_MS = Number(process.env.OPEN_BENCH_TIMEOUT_MS ?? 15 * 60_000);

const server = await servePage(dir);
const port = server.port;

const profile = await makeProfile();
const app = await startApp({ profile });
const { driver } = app;

function measure(mode, kind, bytes) {
  const url = `http://quelnor.localhost:${port}/?mode=${mode}&kind=${kind}&bytes=${bytes}&quick=${quick ? 1 : 0}&modes=${modesParam}`;
  return pageResult(driver, url, '__openBench', RESULT_MS, `${mode} ${kind} ${bytes}`);
}

function fmt(ms) {
  if (Number.isNaN(ms)) return '—';
  return ms >= 10_000 ? `${(ms / 1000).toFixed(1)} s` : `${ms.toFixed(0)} ms`;
}

function sizeName(bytes) {
  return bytes >= MB ? `${bytes / MB} MB` : `${bytes / 1024} KB`;
}

try {
  console.log(
    `Opening documents in the real window (WebKitGTK), from createEditor; ours best of ${runs}, bare Milkdown once; view modes: ${modesParam === '1' ? 'focus and typewriter' : modesParam === '0' ? 'none' : modesParam}`,
  );
  console.log(
    'first paint: ours / bare Milkdown (ratio); all blocks in the editor (ours, MB/s); one typed character in the middle, transaction and layout (ours / bare);',
  );
  console.log(
    'one typed character at the top, to the next frame painted (ours / bare); typing 40 characters a second, keystroke to frame p50 / p95 and the backlog at the end (ours);',
  );
  console.log(
    'save after a one-paragraph edit (ours / bare serializer), a second save after another one-paragraph edit, a save after an edit in every tenth paragraph (ours);',
  );
  console.log(
    'the one-paragraph-edit save reading back the whole written text instead of the changed stretches (as saves did before), for comparison',
  );
  console.log(
    'kind   size     blocks  ours        bare           ratio    all in      MB/s    typing         at top            40/s p50/p95 backlog    save                   2nd save   every 10th whole read-back',
  );
  for (const kind of kinds) {
    for (const bytes of sizes) {
      let best = null;
      for (let i = 0; i < runs; i++) {
        const r = await measure('ours', kind, bytes);
        // A figure not measured comes back as null (NaN does not survive JSON).
        const keep = (key) => Math.min(r[key] ?? NaN, best?.[key] ?? Infinity);
        best = {
          ...(!best || r.openMs < best.openMs ? r : best),
          loadedMs: keep('loadedMs'),
          typingMs: keep('typingMs'),
          typingTopMs: keep('typingTopMs'),
          saveMs: keep('saveMs'),
          secondSaveMs: keep('secondSaveMs'),
          spreadSaveMs: keep('spreadSaveMs'),
          wholeSaveMs: keep('wholeSaveMs'),
          steady: !best || r.steady.p95 < best.steady.p95 ? r.steady : best.steady,
          saved: r.saved && (best?.saved ?? true),
        };
      }
      const bare = bytes <= bareLimit ? await measure('bare', kind, bytes) : null;
      const rate = (bytes / MB / (best.loadedMs / 1000)).toFixed(2);
      console.log(
        [
          kind.padEnd(6),
          sizeName(bytes).padEnd(8),
          String(best.blocks).padEnd(7),
          fmt(best.openMs).padEnd(11),
          (bare ? fmt(bare.openMs) : '—').padEnd(14),
          (bare ? `${(bare.openMs / best.openMs).toFixed(1)}x` : '—').padEnd(8),
          fmt(best.loadedMs).padEnd(11),
          rate.padEnd(7),
          `${best.typingMs.toFixed(1)} / ${bare ? bare.typingMs.toFixed(1) : '—'} ms`.padEnd(14),
          `${fmt(best.typingTopMs)} / ${bare ? fmt(bare.typingTopMs) : '—'}`.padEnd(17),
          `${fmt(best.steady.p50)} / ${fmt(best.steady.p95)} ${fmt(best.steady.backlogMs)}`.padEnd(23),
          `${fmt(best.saveMs)} / ${bare ? fmt(bare.saveMs) : '—'}`.padEnd(22),
          fmt(best.secondSaveMs).padEnd(10),
          `${fmt(best.spreadSaveMs)}${best.saved ? '' : ' (edit missing!)'}`.padEnd(10),
          fmt(best.wholeSaveMs),
        ].join(' '),
      );
    }
  }
} finally {
  await app.stop();
  await profile.remove();
  server.close();
}
