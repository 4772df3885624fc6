// Runs the code-and-math benchmark in the real program's window: a local
// server offers both bundles of the page (shipped, and with math views and
// highlighting off) on the loopback name the window may visit; each run
// loads the shipped page and then the off one, lets each open the document
// and scroll it, and types real keys (xdotool) into the large code block and
// into a paragraph, one at a time. Prints figures with the targets beside
// them; exits 0 whatever they are.
/* global window */
import { setTimeout as delay } from 'node:timers/promises';
import { makeProfile, startApp } from '../../e2e/lib/driver.mjs';
import { focusProgram, pressAndWait } from '../lib/keys.mjs';
import { inPage } from '../lib/inPage.mjs';
import { servePage } from '../lib/pageServer.mjs';
import { median } from '../lib/stats.mjs';

const [dir] = process.argv.slice(2);
const env = (name, fallback) => Number(process.env[`CODEMATH_BENCH_${name}`] ?? fallback);
const RUNS = env('RUNS', 2);
const KEYS = env('KEYS', 10);
const FORMULAS = env('FORMULAS', 2000);
const BLOCKS = env('BLOCKS', 500);
const BIG = env('BIG_BYTES', 200 * 1024);
const SCROLL_PX = env('SCROLL_PX', 1000);
const READY_MS = 10 * 60_000;
const KEY_MS = 20_000;
// Between one key's painted frame and the next key.
const GAP_MS = 250;
// CODEMATH_BENCH_SPLIT=1 adds the page with only highlighting off and with only math views off.
const SPLIT = process.env.CODEMATH_BENCH_SPLIT === '1';
const VARIANTS = SPLIT ? ['shipped', 'off', 'no-highlight', 'no-math'] : ['shipped', 'off'];

const server = await servePage(dir);
const profile = await makeProfile();
const app = await startApp({ profile });
const { driver } = app;

async function load(variant) {
  const query = `variant=${variant}&formulas=${FORMULAS}&blocks=${BLOCKS}&big=${BIG}&scroll=${SCROLL_PX}`;
  await driver.get(`http://quelnor.localhost:${server.port}/${variant}/index.html?${query}`);
  const deadline = Date.now() + READY_MS;
  for (;;) {
    let bench = null;
    try {
      bench = await driver.executeScript(
        'const b = window.__codemathBench; return b ? { stage: b.stage, error: b.error ?? null, result: b.result ?? null } : null;',
      );
    } catch {
      // The page is busy; ask again.
    }
    if (bench?.stage === 'failed') throw new Error(`${variant}: ${bench.error}`);
    if (bench?.stage === 'ready') return bench.result;
    if (Date.now() > deadline) throw new Error(`${variant}: the page did not finish opening and scrolling`);
    await delay(250);
  }
}

function press(win, index) {
  const seen = () => driver.executeScript(`const r = window.__codemathBench.records()[${index}]; return !!r && r.painted !== null;`);
  return pressAndWait(win, 'x', seen, KEY_MS, 'a key was not seen by the page (or its frame never came)');
}

async function keys(where) {
  const target = await inPage(driver, (w) => window.__codemathBench.arm(w), where);
  const win = focusProgram();
  for (let i = 0; i < KEYS; i++) {
    await press(win, i);
    await delay(GAP_MS);
  }
  const records = await driver.executeScript('return window.__codemathBench.records();');
  return { target, records };
}

async function measure(variant) {
  const result = await load(variant);
  const code = await keys('code');
  const paragraph = await keys('paragraph');
  return { ...result, code, paragraph };
}

const fmt = (n) => (Number.isFinite(n) ? (n >= 10_000 ? `${(n / 1000).toFixed(1)} s` : `${n.toFixed(0)} ms`) : '—');
const pad = (cells, widths) => cells.map((c, i) => String(c).padEnd(widths[i] ?? 0)).join(' ');
const latencies = (k) => k.records.filter((r) => r.painted !== null && r.docChanged).map((r) => r.painted - r.at);
// A figure not reached comes back as null (NaN does not survive JSON): the worst is then "not reached".
const worst = (values) => (values.length && values.every(Number.isFinite) ? Math.max(...values) : NaN);

function breakdown(gap) {
  return partsText(gap.parts, gap.ms);
}

/** Timed parts of `total` ms, largest first, and what is left. */
function partsText(partsOf, total) {
  const parts = Object.entries(partsOf)
    .filter(([, v]) => v >= 0.5)
    .sort((a, b) => b[1] - a[1]);
  const timed = parts.reduce((n, [, v]) => n + v, 0);
  const rest = Math.max(0, total - timed);
  return [...parts.map(([k, v]) => `${k} ${fmt(v)}`), `untimed (engine style/layout/paint, other script) ${fmt(rest)}`].join('; ');
}

try {
  const results = Object.fromEntries(VARIANTS.map((v) => [v, []]));
  for (let run = 0; run < RUNS; run++) for (const v of VARIANTS) results[v].push(await measure(v));

  const s0 = results.shipped[0];
  const o0 = results.off[0];
  console.log(
    `Code and math in the real window (WebKitGTK): ${(s0.chars / 1024).toFixed(0)} KB of Markdown, ${s0.formulas} inline formulas, ` +
      `${s0.codeBlocks} code blocks (one in five in an on-demand language; one of ${(s0.bigBlockChars / 1024).toFixed(0)} KB of JavaScript halfway), ` +
      `${s0.topBlocks} top-level blocks; ${RUNS} page loads each, ${KEYS} real key presses (xdotool) per place`,
  );
  console.log(
    `shipped: the editor as built (math views ${s0.mathViews ? 'on' : 'OFF?'}, highlighting ${s0.highlighting ? 'on' : 'OFF?'}, ` +
      `highlighting worker started ${s0.workers}×, failed ${s0.workerErrors}×); off: the same page with the code and math plugin modules stubbed ` +
      `(math views ${o0.mathViews ? 'ON?' : 'off'}, highlighting ${o0.highlighting ? 'ON?' : 'off'})` +
      (SPLIT ? '; no-highlight: only the code plugins stubbed; no-math: only the math plugins stubbed' : ''),
  );
  console.log(
    'Medians over the page loads (worst in brackets where it matters); times from createEditor unless said; — : not reached (see below)\n',
  );

  const col = (v, pick) => results[v].map(pick);
  const w = [58, ...VARIANTS.map(() => 22)];
  const row = (name, pick, withWorst = false, count = null) => {
    const cell = (v) => {
      const values = col(v, pick);
      if (count) return `${median(values)}, ${median(col(v, count))} over 50 ms`;
      return withWorst ? `${fmt(median(values))} (${fmt(worst(values))})` : fmt(median(values));
    };
    console.log(pad([name, ...VARIANTS.map(cell)], w));
  };
  console.log(pad(['', ...VARIANTS], w));
  row('first paint (createEditor → first frame laid out)', (r) => r.firstPaintMs, true);
  row('whole document in the editor (whenLoaded)', (r) => r.loadedMs);
  row('drawn formulas rendered, drawn code blocks highlighted', (r) => r.viewDoneMs, true);
  row('every code block highlighted (decorations)', (r) => r.stateDoneMs, true);
  row('  the last code block highlighted (decorations)', (r) => r.lastLitMs, true);
  row('opening done (both)', (r) => r.openDoneMs, true);
  row('longest frame gap, first paint → done (≥ 2 s)', (r) => r.openGap.ms, true);
  row(
    '  frames, and gaps over 50 ms, in that stretch',
    (r) => r.openFrames,
    false,
    (r) => r.openGap.over50,
  );
  row(`scroll to the end, ${SCROLL_PX} px a frame: duration`, (r) => r.scrollMs);
  row('  longest frame gap while scrolling', (r) => r.scrollGap.ms, true);
  row('  median frame gap while scrolling', (r) => r.scrollGap.medianMs);
  row(
    '  frames, and gaps over 50 ms, while scrolling',
    (r) => r.scrollFrames,
    false,
    (r) => r.scrollGap.over50,
  );
  row('  after the scroll: every formula rendered, drawn code lit', (r) => r.afterScrollDoneMs, true);
  const keyCell = (v, where) => {
    const all = results[v].flatMap((r) => latencies(r[where]));
    return `${fmt(median(all))} (${fmt(worst(all))})`;
  };
  console.log(
    pad(
      [
        `keystroke in the ${(s0.code.target.chars / 1024).toFixed(0)} KB code block (keydown → painted)`,
        ...VARIANTS.map((v) => keyCell(v, 'code')),
      ],
      w,
    ),
  );
  console.log(pad([`keystroke in a paragraph (keydown → painted)`, ...VARIANTS.map((v) => keyCell(v, 'paragraph'))], w));
  const missed = VARIANTS.flatMap((v) =>
    results[v].flatMap((r) => [...r.code.records, ...r.paragraph.records].filter((k) => !k.docChanged)),
  );
  if (missed.length) console.log(`(${missed.length} key presses did not change the document and are left out)`);

  console.log('\nWhat was drawn when the opening was done, and after the scroll (first shipped load)');
  const p = (x) =>
    `formulas drawn ${x.drawnFormulas}, rendered ${x.renderedDrawn} (rendered in the page ${x.renderedAll}); ` +
    `code blocks drawn ${x.drawnCode}, with highlight spans ${x.highlightedDrawn}; highlighted in decorations ${x.highlightedInState}; ` +
    `code blocks in the page (drawn once) ${x.codeInPage}, with highlight spans ${x.litInPage}`;
  console.log(`  opening: ${p(s0.progressAtDone)}`);
  console.log(`  after the scroll: ${p(s0.progressAfterScroll)}`);
  const unlit = [...new Set(results.shipped.flatMap((r) => r.progressAfterScroll.unlit))];
  if (unlit.length) console.log(`  code blocks never highlighted (shipped): ${unlit.join(', ')}`);

  console.log('\nTargets (no pass or fail: figures beside them)');
  const t = (name, value, target, ok) => console.log(pad([name, fmt(value), target, ok ? 'met' : 'MISSED'], [58, 10, 36, 8]));
  for (const v of VARIANTS) {
    t(
      `${v}: longest gap after first paint (opening)`,
      worst(col(v, (r) => r.openGap.ms)),
      'at most 50 ms',
      worst(col(v, (r) => r.openGap.ms)) <= 50,
    );
    t(
      `${v}: longest gap while scrolling`,
      worst(col(v, (r) => r.scrollGap.ms)),
      'at most 50 ms',
      worst(col(v, (r) => r.scrollGap.ms)) <= 50,
    );
  }
  const fp = median(col('shipped', (r) => r.firstPaintMs));
  const fpOff = median(col('off', (r) => r.firstPaintMs));
  t('shipped: first paint', fp, `within 1.2x off (${fmt(1.2 * fpOff)})`, fp <= 1.2 * fpOff);
  for (const v of VARIANTS) {
    const code = median(results[v].flatMap((r) => latencies(r.code)));
    const para = median(results[v].flatMap((r) => latencies(r.paragraph)));
    t(`${v}: keystroke in the large code block`, code, `within 1.5x the paragraph's (${fmt(1.5 * para)})`, code <= 1.5 * para);
  }

  console.log('\nWhere the first paint and the keystrokes went (own time of the timed work; first load; keys: medians per part)');
  const medianParts = (records) => {
    const names = new Set(records.flatMap((r) => Object.keys(r.parts)));
    return Object.fromEntries([...names].map((n) => [n, median(records.map((r) => r.parts[n] ?? 0))]));
  };
  for (const v of VARIANTS) {
    const r = results[v][0];
    console.log(`  ${v} first paint ${fmt(r.firstPaintMs)}: ${partsText(r.firstPaintParts, r.firstPaintMs)}`);
    for (const where of ['code', 'paragraph']) {
      const recs = results[v].flatMap((x) => x[where].records).filter((k) => k.painted !== null && k.docChanged);
      const total = median(recs.map((k) => k.painted - k.at));
      console.log(
        `  ${v} keystroke in ${where === 'code' ? 'the large code block' : 'a paragraph'} ${fmt(total)}: ${partsText(medianParts(recs), total)}`,
      );
    }
  }

  console.log('\nWhere the longest gaps went (own time of the timed work inside the gap; each load)');
  for (const v of VARIANTS) {
    results[v].forEach((r, i) => {
      console.log(`  ${v} #${i + 1} opening: ${fmt(r.openGap.ms)} at ${fmt(r.openGap.at)}: ${breakdown(r.openGap)}`);
      console.log(`  ${v} #${i + 1} scrolling: ${fmt(r.scrollGap.ms)} at ${fmt(r.scrollGap.at)}: ${breakdown(r.scrollGap)}`);
    });
  }
} finally {
  await app.stop();
  await profile.remove();
  server.close();
}
