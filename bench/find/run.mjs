// Runs the find-and-replace benchmark in the real program's window: a local
// server offers the bundled page on the loopback name the window may visit,
// and WebDriver loads it once per editor, size and run (a fresh page each
// time). Prints figures with the targets beside them; exits 0 whatever they are.
import { makeProfile, startApp } from '../../e2e/lib/driver.mjs';
import { pageResult, servePage } from '../lib/pageServer.mjs';
import { median } from '../lib/stats.mjs';

const [dir] = process.argv.slice(2);
const MB = 1024 * 1024;
const sizes = (process.env.FIND_BENCH_SIZES ?? `${MB},${5 * MB}`).split(',').map(Number);
const editors = (process.env.FIND_BENCH_EDITORS ?? 'wysiwyg,source').split(',');
const runs = Number(process.env.FIND_BENCH_RUNS ?? 2);
const word = process.env.FIND_BENCH_WORD ?? 'the';
const keys = Number(process.env.FIND_BENCH_KEYS ?? 10);
const RESULT_MS = 10 * 60_000;
// One frame at 60 Hz.
const FRAME_MS = 1000 / 60;

const server = await servePage(dir);
const profile = await makeProfile();
const app = await startApp({ profile });
const { driver } = app;

const measure = (which, bytes) =>
  pageResult(
    driver,
    `http://quelnor.localhost:${server.port}/?which=${which}&bytes=${bytes}&word=${encodeURIComponent(word)}&keys=${keys}`,
    '__findBench',
    RESULT_MS,
    `${which} ${bytes}`,
  );

const ms = (n) =>
  n === undefined || n === null || Number.isNaN(n) ? '—' : n >= 10_000 ? `${(n / 1000).toFixed(1)} s` : `${n.toFixed(n < 10 ? 1 : 0)} ms`;
const size = (bytes) => (bytes >= MB ? `${bytes / MB} MB` : `${bytes / 1024} KB`);
const row = (cells, widths) => cells.map((c, i) => String(c).padEnd(widths[i] ?? 0)).join(' ');
const status = (s) => (s ? `${s.current} of ${s.total}` : '—');

try {
  console.log(
    `Find and replace in the real window (WebKitGTK): the word "${word}" (case-sensitive) in generated prose; ` +
      `${runs} page loads each, medians; ${keys} keystrokes per measure. Times to the call's return and to the next frame laid out.`,
  );
  for (const bytes of sizes) {
    for (const which of editors) {
      const rs = [];
      for (let i = 0; i < runs; i++) rs.push(await measure(which, bytes));
      const m = (pick) => median(rs.map(pick));
      const r0 = rs[0];
      const big = bytes >= 5 * MB;
      const w = [58, 12, 12, 28];
      console.log(`\n${which}, ${size(bytes)} (${r0.chars} characters, ${r0.total} matches; indexOf counts ${r0.plainCount})`);
      console.log(row(['', 'call', 'to frame', big ? 'target (5 MB)' : ''], w));
      console.log(
        row(
          ['find all: status, then the highlight painted', ms(m((r) => r.findCallMs)), ms(m((r) => r.findFrameMs)), big ? '≤ 200 ms' : ''],
          w,
        ),
      );
      console.log(
        row(
          [
            `previous from the first wraps to the last (${r0.hiddenBefore} blocks hidden; drawn: ${r0.farDrawn})`,
            ms(m((r) => r.farCallMs)),
            ms(m((r) => r.farFrameMs)),
            '',
          ],
          w,
        ),
      );
      console.log(
        row(
          ['replace all, to the painted frame', ms(m((r) => r.replaceAllCallMs)), ms(m((r) => r.replaceAllFrameMs)), big ? '≤ 1 s' : ''],
          w,
        ),
      );
      console.log(
        row(
          [
            `  of which: to the work it leaves for after it ${ms(m((r) => r.replaceAllAfterMs))}, to the frame's start ${ms(m((r) => r.replaceAllFrameStartMs))}`,
            '',
            '',
            '',
          ],
          w,
        ),
      );
      console.log(row(['  its undo (one step), to the painted frame', ms(m((r) => r.undoCallMs)), ms(m((r) => r.undoFrameMs)), ''], w));
      const closed = m((r) => r.closedKeyMs);
      const open = m((r) => r.openKeyMs);
      console.log(row(['keystroke in view, no query', '', ms(closed), ''], w));
      console.log(
        row(['keystroke in view, query active and status read', '', ms(open), big ? `≤ one frame more (${ms(closed + FRAME_MS)})` : ''], w),
      );
      console.log(row(['save after replace all (verbatim write-back)', ms(m((r) => r.saveMs)), '', ''], w));
      console.log(row(['  whole serialisation of the same document', ms(m((r) => r.serializeMs)), '', ''], w));
      console.log(row(['beside: indexOf count of the same text', ms(m((r) => r.indexOfMs)), '', ''], w));
      console.log(row(['beside: split/join replace of the same text', ms(m((r) => r.splitJoinMs)), '', ''], w));
      if (r0.findSplit) {
        const f = r0.findSplit;
        console.log(
          `where find all's time goes (first load): loading ${ms(f.loadMs)}, the search ${ms(f.searchMs)}, the state's update ${ms(f.applyMs)}, ` +
            `the view's ${ms(f.updateMs)}, the scroll to the match ${ms(f.revealMs)}, the layout after it ${ms(f.layoutMs)}; plugin views ${ms(f.pluginViewMs)} ` +
            `${JSON.stringify(Object.fromEntries(Object.entries(f).filter(([k]) => k.startsWith('view'))))}; blocks highlighted ${f.blocks}`,
        );
      }
      if (r0.split) {
        const sp = r0.split;
        console.log(
          `where the time goes (first load): the search alone ${ms(sp.searchMs)}; replace all: building the blocks ${ms(sp.buildMs)}, ` +
            `the editor state's update (every plugin) ${ms(sp.applyMs)}, the view's ${ms(sp.viewMs)}`,
        );
        console.log(
          `  the view's: its update ${ms(sp.updateMs)} (the drawn document's ${ms(sp.docViewMs)}, the layout it forces ${ms(sp.forcedLayoutMs)}, blocks drawn ${sp.shownBefore} before, ${sp.shownAfter} after it, plugin views ${ms(sp.pluginViewMs)}${
            Object.keys(sp.heavyViews ?? {}).length ? `, of which ${JSON.stringify(sp.heavyViews)}` : ''
          }), the layout after it ${ms(sp.layoutMs)}`,
        );
        console.log(
          `  beside: a layout after one rendered block's style changed ${ms(sp.oneBlockLayoutMs)}; the update's changes in the page ${JSON.stringify(sp.mutations)}; the block window's ${JSON.stringify(sp.windowParts)}`,
        );
        const heavy = Object.entries(sp.plugins ?? {}).sort((a, b) => b[1] - a[1]);
        if (heavy.length)
          console.log(`  plugins taking 20 ms or more of that update: ${heavy.map(([k, v]) => `${k} ${ms(v)}`).join(', ')}`);
      }
      console.log(
        `statuses: find ${status(r0.findStatus)}, previous ${status(r0.farStatus)}, replace all ${status(r0.replaceAllStatus)}, ` +
          `undo ${status(r0.undoStatus)}; "${word}" left in the save ${r0.savedLeft} (in markup the search does not see), in the plain replace ${r0.plainLeft}`,
      );
    }
  }
} finally {
  await app.stop();
  await profile.remove();
  server.close();
}
