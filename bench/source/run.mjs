// Runs the source-mode benchmark in the real program's window: a local
// server offers the bundled page on the loopback name the window may visit,
// and WebDriver loads it once per measurement (a fresh page each time).
// Prints figures and the targets beside them.
import { makeProfile, startApp } from '../../e2e/lib/driver.mjs';
import { pageResult, servePage } from '../lib/pageServer.mjs';

const [dir] = process.argv.slice(2);
const MB = 1024 * 1024;
const sizes = (process.env.SOURCE_BENCH_SIZES ?? `${MB},${5 * MB}`).split(',').map(Number);
const switchSize = Number(process.env.SOURCE_BENCH_SWITCH_SIZE ?? MB);
const runs = Number(process.env.SOURCE_BENCH_RUNS ?? 2);
const RESULT_MS = 10 * 60_000;

const server = await servePage(dir);
const port = server.port;

const profile = await makeProfile();
const app = await startApp({ profile });
const { driver } = app;

function measure(query, what) {
  return pageResult(driver, `http://quelnor.localhost:${port}/?${query}`, '__sourceBench', RESULT_MS, what);
}

const ms = (n) =>
  n === undefined || n === null || Number.isNaN(n) ? '—' : n >= 10_000 ? `${(n / 1000).toFixed(1)} s` : `${n.toFixed(n < 10 ? 1 : 0)} ms`;
const size = (bytes) => (bytes >= MB ? `${bytes / MB} MB` : `${bytes / 1024} KB`);
const ratio = (a, b) => `${(a / b).toFixed(2)}x`;
const verdict = (ok) => (ok ? 'met' : 'MISSED');
const min = (rs, pick) => Math.min(...rs.map(pick));
const max = (rs, pick) => Math.max(...rs.map(pick));
const row = (cells, widths) => cells.map((c, i) => String(c).padEnd(widths[i] ?? 0)).join(' ');

try {
  console.log(`Source mode in the real window (WebKitGTK); ${runs} page loads each, best figure (worst for the longest frames)`);
  for (const bytes of sizes) {
    const ours = [];
    const bare = [];
    for (let i = 0; i < runs; i++) {
      ours.push(await measure(`part=editor&which=ours&bytes=${bytes}`, `ours ${bytes}`));
      bare.push(await measure(`part=editor&which=bare&bytes=${bytes}`, `bare ${bytes}`));
    }
    const o = (pick) => min(ours, pick);
    const b = (pick) => min(bare, pick);
    const w = [46, 12, 12, 12, 9, 30];
    console.log(`\n${size(bytes)} (${ours[0].chars} characters)`);
    console.log(row(['', 'ours', 'bare CM6', 'ratio', '', 'target'], w));
    const vsBare = (name, a, c) =>
      console.log(row([name, ms(a), ms(c), ratio(a, c), verdict(a <= 1.5 * c), 'within 1.5x the bare editor'], w));
    vsBare(
      'open to first paint',
      o((r) => r.openMs),
      b((r) => r.openMs),
    );
    vsBare(
      'keystroke mid-text, to next frame',
      o((r) => r.keys.mid),
      b((r) => r.keys.mid),
    );
    vsBare(
      'keystroke at the end',
      o((r) => r.keys.end),
      b((r) => r.keys.end),
    );
    vsBare(
      '  mid-text after headings + counts parsed all',
      o((r) => r.keysAfter.mid),
      b((r) => r.keys.mid),
    );
    vsBare(
      '  at the end after headings + counts parsed all',
      o((r) => r.keysAfter.end),
      b((r) => r.keys.end),
    );
    vsBare(
      'typing 40/s, keystroke to frame p50',
      o((r) => r.typing.p50),
      b((r) => r.typing.p50),
    );
    vsBare(
      'typing 40/s, p95',
      o((r) => r.typing.p95),
      b((r) => r.typing.p95),
    );
    console.log(
      row(
        ['typing 40/s, no reader, longest frame', ms(max(ours, (r) => r.typing.longestFrame)), ms(max(bare, (r) => r.typing.longestFrame))],
        w,
      ),
    );
    const firstHeadings = max(ours, (r) => r.firstAsk.headingsMs);
    const firstStats = max(ours, (r) => r.firstAsk.statsMs);
    console.log(
      row(
        [
          'first getHeadings / textStats right after open',
          `${ms(firstHeadings)} / ${ms(firstStats)}`,
          '',
          '',
          '',
          'parse budgets 50 / 200 ms',
        ],
        w,
      ),
    );
    const longest = max(ours, (r) => r.readerTyping.longestFrame);
    console.log(
      row(
        [
          'typing on at once, reader 300 ms after changes:',
          ms(longest),
          '',
          '',
          verdict(longest <= 50),
          'no frame over 50 ms (longest frame)',
        ],
        w,
      ),
    );
    console.log(
      row(
        [
          '  frames over 50 ms; reader calls, longest',
          `${max(ours, (r) => r.readerTyping.longFrames)}; ${ours[0].readerTyping.reads}, ${ms(max(ours, (r) => r.readerTyping.longestRead))}`,
        ],
        w,
      ),
    );
    console.log(row(['  keystroke to frame p50 / p95', `${ms(o((r) => r.readerTyping.p50))} / ${ms(o((r) => r.readerTyping.p95))}`], w));
    console.log(
      row(
        [
          "one typed character's transaction, p50 / longest",
          `${ms(o((r) => r.typing.dispatchP50))} / ${ms(max(ours, (r) => r.typing.dispatchMax))}`,
          `${ms(b((r) => r.typing.dispatchP50))} / ${ms(max(bare, (r) => r.typing.dispatchMax))}`,
        ],
        w,
      ),
    );
    console.log(
      row(
        [
          'whole-text figures stand, from the first ask',
          ms(o((r) => r.caughtUpMs)),
          `${ours[0].words} words, ${ours[0].headings} headings`,
        ],
        [46, 12, 40],
      ),
    );
  }

  const switches = [];
  for (let i = 0; i < runs; i++) switches.push(await measure(`part=switch&bytes=${switchSize}`, `switch ${switchSize}`));
  const s = (pick) => min(switches, pick);
  const w = [46, 12, 10, 40];
  console.log(`\nMode switch on ${size(switchSize)}, through the real controller and store, to the next frame laid out`);
  console.log(row(['', 'time', '', 'target'], w));
  const enter = Math.max(
    s((r) => r.enterMs),
    s((r) => r.enterAgainMs),
  );
  console.log(
    row(
      [
        'into source mode (first time / again)',
        `${ms(s((r) => r.enterMs))} / ${ms(s((r) => r.enterAgainMs))}`,
        verdict(enter < 500),
        'under 0.5 s',
      ],
      w,
    ),
  );
  const reused = switches.every((r) => r.reused);
  console.log(
    row(
      [
        `back, unchanged (${reused ? 'kept editor shown' : 'REBUILT'})`,
        ms(s((r) => r.leaveMs)),
        verdict(reused && s((r) => r.leaveMs) < 500),
        'under 0.5 s',
      ],
      w,
    ),
  );
  const open = s((r) => r.openMs);
  const edited = s((r) => r.leaveEditedMs);
  const rebuilt = switches.every((r) => r.rebuilt);
  console.log(
    row(
      [
        `back after an edit (${rebuilt ? 'rebuilt' : 'NOT REBUILT'})`,
        ms(edited),
        verdict(rebuilt && edited <= open * 1.05),
        `no slower than opening the text (${ms(open)})`,
      ],
      w,
    ),
  );
  console.log(row(['  caret placed in the rebuilt editor after', ms(s((r) => r.leaveEditedCaretMs))], w));
  console.log(row(['opening that text in the WYSIWYG editor', ms(open)], w));
  const best = switches.reduce((a, r) => (r.enterMs + r.leaveEditedMs < a.enterMs + a.leaveEditedMs ? r : a));
  console.log('where the time went (best run): controller toggle / build or show the editor / caret placed / frame');
  for (const [name, p] of Object.entries(best.parts)) {
    console.log(`  ${name.padEnd(12)} ${ms(p.toggle)} / ${ms(p.build)} / ${ms(p.settle)} / ${ms(p.frame)}`);
  }
  const r = best.rebuild;
  console.log(`  the rebuild: createEditor ${ms(r.create)}, store told it is ready ${ms(r.ready)}, caret placed ${ms(r.settle)}`);
} finally {
  await app.stop();
  await profile.remove();
  server.close();
}
