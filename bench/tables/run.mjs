// Runs the tables benchmark in the real program's window: a local server
// offers the bundled page on the loopback name the window may visit; for each
// run the page is loaded once per editor (ours without stored widths, ours
// with them, bare Milkdown), and real key presses through the X server
// (xdotool) are timed by the page, one at a time. Prints figures, the targets
// beside them, and where the time went.
/* global window */
import { writeFileSync } from 'node:fs';
import { setTimeout as delay } from 'node:timers/promises';
import { makeProfile, startApp } from '../../e2e/lib/driver.mjs';
import { focusProgram, pressAndWait } from '../lib/keys.mjs';
import { inPage } from '../lib/inPage.mjs';
import { servePage } from '../lib/pageServer.mjs';

const [dir] = process.argv.slice(2);
const runs = Number(process.env.TABLES_BENCH_RUNS ?? 3);
const ROWS = Number(process.env.TABLES_BENCH_ROWS ?? 1000);
const COLS = 10;
const KEYS = Number(process.env.TABLES_BENCH_KEYS ?? 8);
const SAVES = 3;
const READY_MS = 120_000;
const KEY_MS = 20_000;
// Between one key's frame and the next key: the editor's idle work (the
// write-back prepared after a change, the dirty check) runs meanwhile.
const GAP_MS = 250;

const VARIANTS = [
  { name: 'ours', query: 'which=ours&sized=0' },
  { name: 'ours, sized', query: 'which=ours&sized=1' },
  { name: 'bare', query: 'which=bare&sized=0' },
];

const ACTIONS = [
  { name: 'keystroke in a middle cell', id: 'type', keys: () => Array(KEYS).fill('x') },
  { name: 'Tab to the next cell', id: 'tab', keys: () => Array(KEYS).fill('Tab') },
  // Each added row is deleted again, so the table keeps its size.
  { name: 'add row (Ctrl+Enter)', id: 'add', keys: () => Array(KEYS).fill('ctrl+Return'), alternate: 'ctrl+shift+BackSpace' },
  { name: 'delete row (Ctrl+Shift+Backspace)', id: 'delete' },
];

const server = await servePage(dir);
const profile = await makeProfile();
const app = await startApp({ profile });
const { driver } = app;

async function load(query) {
  await driver.get(`http://quelnor.localhost:${server.port}/?rows=${ROWS}&cols=${COLS}&${query}`);
  const deadline = Date.now() + READY_MS;
  for (;;) {
    let bench = null;
    try {
      bench = await driver.executeScript(
        'const b = window.__tablesBench; return b ? { ready: b.ready, error: b.error, sizedShown: b.sizedShown, chars: b.chars, rows: b.rows, openMs: b.openMs } : null;',
      );
    } catch {
      // The page is busy opening the document; ask again.
    }
    if (bench?.error) throw new Error(`${query}: ${bench.error}`);
    if (bench?.ready) return bench;
    if (Date.now() > deadline) throw new Error(`${query}: the page did not get ready`);
    await delay(200);
  }
}

/** Presses `combo` and waits until the page has timed it (its frame and the task after). */
function press(win, combo, index) {
  const seen = () => driver.executeScript(`const r = window.__tablesBench.records()[${index}]; return !!r && r.painted !== null;`);
  return pressAndWait(win, combo, seen, KEY_MS, `the key ${combo} was not seen by the page (or its frame never came)`);
}

/** One page load: each action's key records, and the saves. */
async function measure(variant) {
  const info = await load(variant.query);
  const win = focusProgram();
  const middle = Math.floor(ROWS / 2);
  const out = { info, records: {}, saves: [] };
  for (const action of ACTIONS) {
    if (!action.keys) continue;
    // Tab starts a few cells before the row end, so some presses wrap to the next row.
    await inPage(driver, (row, col) => window.__tablesBench.arm(row, col), middle, action.id === 'tab' ? 6 : COLS >> 1);
    const combos = action.alternate ? action.keys().flatMap((k) => [k, action.alternate]) : action.keys();
    for (let i = 0; i < combos.length; i++) {
      await press(win, combos[i], i);
      await delay(GAP_MS);
    }
    const records = await driver.executeScript('return window.__tablesBench.records();');
    if (action.alternate) {
      out.records[action.id] = records.filter((_, i) => i % 2 === 0);
      out.records.delete = records.filter((_, i) => i % 2 === 1);
    } else out.records[action.id] = records;
  }
  for (let i = 0; i < SAVES; i++) {
    out.saves.push(await inPage(driver, () => window.__tablesBench.save()));
    await delay(GAP_MS);
  }
  out.saveParts = await inPage(driver, () => window.__tablesBench.saveParts());
  return out;
}

/** What a record must show for its key to have done its work. */
function check(id, r) {
  if (r.laidOut === null || r.transactions === 0) return 'no transaction';
  if (id === 'type' && !r.docChanged) return 'the document did not change';
  if (id === 'tab' && (!r.selectionMoved || r.docChanged)) return 'the caret did not move to another cell';
  if (id === 'add' && r.rowsAfter !== r.rowsBefore + 1) return `rows ${r.rowsBefore} → ${r.rowsAfter}`;
  if (id === 'delete' && r.rowsAfter !== r.rowsBefore - 1) return `rows ${r.rowsBefore} → ${r.rowsAfter}`;
  return null;
}

const sorted = (values) => [...values].sort((a, b) => a - b);
const median = (values) => sorted(values)[values.length >> 1];
const worst = (values) => Math.max(...values);
const ms = (n) => (n === undefined || Number.isNaN(n) ? '—' : `${n.toFixed(n < 10 ? 1 : 0)} ms`);
const pad = (cells, widths) => cells.map((c, i) => String(c).padEnd(widths[i] ?? 0)).join(' ');
const verdict = (ok) => (ok ? 'met' : 'MISSED');

try {
  const results = Object.fromEntries(VARIANTS.map((v) => [v.name, []]));
  for (let run = 0; run < runs; run++) {
    for (const variant of VARIANTS) results[variant.name].push(await measure(variant));
  }
  const first = results.ours[0].info;
  console.log(
    `Tables in the real window (WebKitGTK): a ${ROWS} × ${COLS} table (${first.rows} rows read) between 26 blocks of text, ` +
      `${(first.chars / 1024).toFixed(0)} KB of Markdown; ${runs} page loads per editor, ${KEYS} real key presses (xdotool) per action each`,
  );
  console.log(
    `ours: createEditor with every plugin; ours, sized: the same with stored column widths for the table (shown: ${results['ours, sized'][0].info.sizedShown}); ` +
      'bare: Milkdown with the commonmark and GFM presets (Ctrl+Enter and Ctrl+Shift+Backspace bound to its addRowAfter and deleteRow)',
  );
  console.log(
    'Keydown to the next painted frame (the first task after the frame: WebKit has painted it on the main thread); ' +
      'the frame laid out (inside its animation callback) in brackets; median / worst over every press\n',
  );

  const all = (name, id) => results[name].flatMap((m) => m.records[id]);
  const problems = [];
  const latency = {};
  for (const name of Object.keys(results)) {
    latency[name] = {};
    for (const action of ACTIONS) {
      const records = all(name, action.id);
      for (const r of records) {
        const bad = check(action.id, r);
        if (bad) problems.push(`${name}, ${action.name}: ${bad}`);
      }
      const good = records.filter((r) => r.laidOut !== null);
      latency[name][action.id] = {
        frame: good.map((r) => r.laidOut - r.at),
        painted: good.map((r) => r.painted - r.at),
        records: good,
      };
    }
  }
  const w = [36, 22, 22, 22, 9, 8];
  console.log(pad(['', 'ours', 'ours, sized', 'bare', 'ours/bare', ''], w));
  const cell = (l) => `${ms(median(l.painted))} / ${ms(worst(l.painted))}`;
  for (const action of ACTIONS) {
    const o = latency.ours[action.id];
    const s = latency['ours, sized'][action.id];
    const b = latency.bare[action.id];
    const ratio = median(o.painted) / median(b.painted);
    const ratioSized = median(s.painted) / median(b.painted);
    console.log(
      pad([action.name, cell(o), cell(s), cell(b), `${ratio.toFixed(2)}x`, `(sized ${ratioSized.toFixed(2)}x)`], [36, 22, 22, 22, 9, 14]),
    );
    const paint = (l) => `(${ms(median(l.frame))} / ${ms(worst(l.frame))})`;
    console.log(pad(['', paint(o), paint(s), paint(b)], w));
  }
  const saves = (name, pick) => results[name].map((m) => pick(m.saves));
  const firstSave = (name) => saves(name, (s) => s[0].exportMs);
  const laterSave = (name) => saves(name, (s) => median(s.slice(1).map((x) => x.exportMs)));
  const commit = (name) => saves(name, (s) => median(s.map((x) => x.commitMs)));
  const saveCell = (values) => `${ms(median(values))} / ${ms(worst(values))}`;
  console.log(
    pad(
      [
        'save after one cell edit (first)',
        saveCell(firstSave('ours')),
        saveCell(firstSave('ours, sized')),
        saveCell(firstSave('bare')),
        `${(median(firstSave('ours')) / median(firstSave('bare'))).toFixed(2)}x`,
      ],
      w,
    ),
  );
  console.log(
    pad(
      [
        '  the next saves, after another edit',
        saveCell(laterSave('ours')),
        saveCell(laterSave('ours, sized')),
        saveCell(laterSave('bare')),
        `${(median(laterSave('ours')) / median(laterSave('bare'))).toFixed(2)}x`,
      ],
      w,
    ),
  );
  console.log(pad(['  recording the save (ours: commit)', saveCell(commit('ours')), saveCell(commit('ours, sized'))], w));
  console.log(
    '  (ours: exportForSave, the text the save path writes; bare: its serialiser, getMarkdown; the first save was prepared while idle)',
  );

  console.log('\nTargets');
  const t = (name, value, target, ok) => console.log(pad([name, ms(value), target, verdict(ok)], [46, 10, 34, 8]));
  for (const [name, label] of [
    ['ours', 'ours'],
    ['ours, sized', 'ours, sized'],
  ]) {
    for (const action of ACTIONS) {
      const o = median(latency[name][action.id].painted);
      const b = median(latency.bare[action.id].painted);
      t(`${label}: ${action.name}`, o, `within 1.5x bare (${ms(1.5 * b)})`, o <= 1.5 * b);
    }
    const sv = median(firstSave(name));
    t(
      `${label}: save after one cell edit`,
      sv,
      `within 1.5x bare (${ms(1.5 * median(firstSave('bare')))})`,
      sv <= 1.5 * median(firstSave('bare')),
    );
    const key = median(latency[name].type.painted);
    const keyWorst = worst(latency[name].type.painted);
    t(`${label}: keystroke, median`, key, 'at most 50 ms', key <= 50);
    t(`${label}: keystroke, worst`, keyWorst, 'at most 50 ms', keyWorst <= 50);
    const add = median(latency[name].add.painted);
    const addWorst = worst(latency[name].add.painted);
    t(`${label}: add row, median`, add, 'at most 100 ms', add <= 100);
    t(`${label}: add row, worst`, addWorst, 'at most 100 ms', addWorst <= 100);
  }

  console.log(
    '\nWhere the time went (medians over every press): keydown → the input event (typed characters: WebKit has changed the DOM) → ' +
      'first transaction; the transaction (state.apply); the view update (updateState: DOM update, layout read for the caret, plugin views); ' +
      'from the last dispatch to the next task and to the frame; the painted frame; then the costliest plugins',
  );
  for (const action of ACTIONS) {
    console.log(`\n${action.name}`);
    for (const name of Object.keys(results)) {
      const rs = latency[name][action.id].records;
      const part = (pick) => ms(median(rs.map(pick)));
      console.log(
        `  ${name.padEnd(12)} ${rs[0]?.input !== null ? `input event ${part((r) => r.input - r.at)}, ` : ''}to dispatch ${part((r) => (r.firstDispatch ?? r.handled) - r.at)}, apply ${part((r) => r.apply)}, ` +
          `update ${part((r) => r.update)} (plugin views ${part((r) => sumOf(r.views))}); ` +
          `from the dispatch's end: next task ${part((r) => r.afterDispatch - r.lastDispatchEnd)}, frame ${part((r) => r.laidOut - r.lastDispatchEnd)} ` +
          `(layout in it ${part((r) => r.layout)}); frame at ${part((r) => r.laidOut - r.at)}, painted ${part((r) => r.painted - r.at)}; ${median(rs.map((r) => r.transactions))} transaction(s)`,
      );
      for (const [kind, pick] of [
        ['state', (r) => r.fields],
        ['append', (r) => r.appends],
        ['view', (r) => r.views],
      ]) {
        const top = costliest(rs.map(pick), 3);
        if (top.length > 0) console.log(`      ${kind.padEnd(7)} ${top.map(([n, v]) => `${ms(v)} ${n}`).join('; ')}`);
      }
    }
  }
  console.log('\nOur save, step by step (each step timed alone after one more cell edit; median over the page loads)');
  for (const name of ['ours', 'ours, sized']) {
    const parts = results[name].map((m) => m.saveParts).filter(Boolean);
    if (parts.length === 0) continue;
    const p = (pick) => ms(median(parts.map(pick)));
    const wb = parts[0].writeBack;
    console.log(
      `  ${name.padEnd(12)} verbatim write-back ${p((x) => x.writeBackMs)} ` +
        `(${wb ? `verified ${wb.verified}, ${wb.rounds} forcing passes, read-backs: ${wb.readBacks.join(', ') || 'none'}${wb.fallbacks.length ? `, ${wb.fallbacks.join(', ')}` : ''}` : 'no raw-source table'}); ` +
        `whole document written ${p((x) => x.serializeMs)}, read back ${p((x) => x.parseBackMs)}, compared ${p((x) => x.compareMs)}; ` +
        `the table block alone (${(parts[0].tableChars / 1024).toFixed(0)} KB) written ${p((x) => x.tableWriteMs)}, read ${p((x) => x.tableReadMs)}`,
    );
  }
  if (process.env.TABLES_BENCH_JSON) writeFileSync(process.env.TABLES_BENCH_JSON, JSON.stringify(results));
  if (problems.length > 0) {
    console.log(`\n${problems.length} presses did not do their work:`);
    for (const p of [...new Set(problems)]) console.log(`  ${p}`);
  }
} finally {
  await app.stop();
  await profile.remove();
  server.close();
}

function sumOf(times) {
  return Object.values(times).reduce((a, b) => a + b, 0);
}

/** The `count` names with the highest median time over `list` (a missing name counts 0). */
function costliest(list, count) {
  const names = new Set(list.flatMap((t) => Object.keys(t)));
  return [...names]
    .map((n) => [n, median(list.map((t) => t[n] ?? 0))])
    .filter(([, v]) => v >= 0.05)
    .sort((a, b) => b[1] - a[1])
    .slice(0, count);
}
