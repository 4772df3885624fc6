// The sidebar's folder tree in the real program's window under WebDriver, on
// a generated folder of 10,000 notes: Open Folder to the root's rows painted,
// a click on the 2,000-note folder to its rows painted, a "tree-changed"
// refresh with five folders expanded (one adding a note, one changing
// nothing) and a drag of the width handle, with the DOM records they cause
// under the tree. Every figure is timed in the page, beside the bare
// plugin:fs|read_dir round trips of the same folders in the same run. Prints
// figures only.
/* global document, window, requestAnimationFrame, MutationObserver, PointerEvent, MouseEvent, CSS */
import { mkdirSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { By, until } from '../e2e/node_modules/selenium-webdriver/index.js';
import { makeProfile, startApp } from '../e2e/lib/driver.mjs';
import { inPage } from './lib/inPage.mjs';

const NOTES = 10_000;
const BIG = 2_000;
const RUNS = Number(process.env.TREE_BENCH_RUNS ?? 3);
const REPEATS = Number(process.env.TREE_BENCH_REPEATS ?? 3);
const MOVES = Number(process.env.TREE_BENCH_MOVES ?? 50);
const STEPS = new Set((process.env.TREE_BENCH_STEPS ?? 'root,expand,refresh,drag').split(','));
const PAGE_LOAD_MS = 30_000;
const SCRIPT_MS = 120_000;
// Longer than the watcher's longest wait before it reports a change.
const QUIET_MS = 700;
// How long a change on disk may take to come back as "tree-changed".
const EVENT_MS = 15_000;

// ---- the folder ----

// A 1×1 PNG.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');
const SHOWN = /\.(md|markdown|txt)$/i;

const note = (title) => `# ${title}\n\nA paragraph of the note ${title}, with a [link](other.md) and a list:\n\n- one\n- two\n`;

/**
 * Writes the folder: 2,000 notes in inbox/, the rest at the top and in 248
 * folders three levels deep (area-*, topic-*, part-*), images beside them,
 * a .git folder of 1,000 files and a node_modules folder. Returns its paths
 * and the number of rows each folder shows.
 */
function makeFolder(base) {
  const root = path.join(base, 'notes');
  const rows = new Map();
  const files = new Map();
  const dirs = [];
  const addDir = (dir) => {
    mkdirSync(dir, { recursive: true });
    dirs.push(dir);
    files.set(dir, []);
  };
  addDir(root);
  const big = path.join(root, 'inbox');
  addDir(big);
  for (let i = 1; i <= BIG; i++) files.get(big).push(`note ${i}.md`);
  const spread = [];
  for (let a = 1; a <= 8; a++) {
    const area = path.join(root, `area-${a}`);
    addDir(area);
    spread.push(area);
    for (let t = 1; t <= 5; t++) {
      const topic = path.join(area, `topic-${t}`);
      addDir(topic);
      spread.push(topic);
      for (let p = 1; p <= 5; p++) {
        const part = path.join(topic, `part-${p}`);
        addDir(part);
        spread.push(part);
      }
    }
  }
  const atTop = 12;
  for (let i = 1; i <= atTop; i++) files.get(root).push(`Read me ${i}.md`);
  for (let i = 0; i < NOTES - BIG - atTop; i++) files.get(spread[i % spread.length]).push(`${i + 1} page.md`);
  for (const dir of dirs) for (const name of files.get(dir)) writeFileSync(path.join(dir, name), note(name));

  const images = path.join(root, 'images');
  addDir(images);
  let pictures = 0;
  for (let i = 1; i <= 100; i++, pictures++) writeFileSync(path.join(images, `picture ${i}.png`), PNG);
  for (const dir of spread.filter((d) => /topic-\d$/.test(d))) {
    for (let i = 1; i <= 3; i++, pictures++) writeFileSync(path.join(dir, `figure ${i}.png`), PNG);
  }

  // Hidden and dependency folders the tree leaves out, with the sizes they have.
  for (let i = 0; i < 1_000; i++) {
    const dir = path.join(root, '.git', 'objects', (i % 64).toString(16).padStart(2, '0'));
    mkdirSync(dir, { recursive: true });
    writeFileSync(path.join(dir, `${i.toString(16).padStart(38, '0')}`), 'x');
  }
  let modules = 0;
  for (let p = 1; p <= 40; p++, modules += 5) {
    const dir = path.join(root, 'node_modules', `package-${p}`);
    mkdirSync(dir, { recursive: true });
    for (const name of ['README.md', 'index.js', 'package.json', 'LICENSE', 'CHANGELOG.md']) writeFileSync(path.join(dir, name), 'x\n');
  }

  // What each folder shows: its sub-folders (neither hidden nor node_modules) and its notes.
  for (const dir of dirs) {
    const subDirs = dirs.filter((d) => path.dirname(d) === dir).length;
    rows.set(dir, subDirs + files.get(dir).filter((n) => SHOWN.test(n)).length);
  }
  return { root, big, rows, folders: dirs.length - 1, pictures, modules };
}

// ---- in the page (each function runs there on its own, through WebDriver) ----

/** Helpers the measurements share, kept on window.__treeBench. */
function installHelpers() {
  const ipc = window.__QUELNOR_IPC__;
  const painted = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const until = (test, ms = 60_000) =>
    new Promise((resolve, reject) => {
      if (test()) return resolve();
      const observer = new MutationObserver(() => {
        if (!test()) return;
        observer.disconnect();
        clearTimeout(timer);
        resolve();
      });
      const timer = setTimeout(() => {
        observer.disconnect();
        reject(new Error('the tree did not show the rows in time'));
      }, ms);
      observer.observe(document.body, { childList: true, subtree: true });
    });
  const rowOf = (path) => document.querySelector(`.tree-row[data-path="${CSS.escape(path)}"]`);
  /**
   * The entries an expanded folder shows, once its first one is drawn: the
   * tree puts only the rows near the view into the page, so the count comes
   * from the sidebar's store.
   */
  const childRows = (path) => {
    const state = sidebarStore().getState();
    const entries = state.expanded.includes(path) ? state.children.get(path) : undefined;
    // A folder scrolled out of view has no rows to draw.
    const drawn = !rowOf(path) || (entries && entries.length > 0 && rowOf(entries[0].path));
    return entries && drawn ? entries.length : 0;
  };

  /** Counts DOM records under .tree and the distinct rows they touch. */
  function recordRows() {
    const rows = new Set();
    let records = 0;
    const rowsIn = (node) => {
      if (node.nodeType !== 1) return [];
      if (node.matches('.tree-row')) return [node];
      const inside = [...node.querySelectorAll('.tree-row')];
      if (inside.length > 0) return inside;
      const own = node.matches('li') ? node.querySelector(':scope > .tree-row') : null;
      return own ? [own] : [];
    };
    const rowAround = (node) => {
      const el = node.nodeType === 1 ? node : node.parentElement;
      return el?.closest('.tree-row') ?? (el?.matches('li') ? el.querySelector(':scope > .tree-row') : null);
    };
    const observer = new MutationObserver((list) => {
      for (const record of list) {
        records += 1;
        if (record.type === 'childList') {
          const changed = [...record.addedNodes, ...record.removedNodes].flatMap(rowsIn);
          if (changed.length === 0) {
            const around = rowAround(record.target);
            if (around) changed.push(around);
          }
          for (const row of changed) rows.add(row);
        } else {
          const around = rowAround(record.target);
          if (around) rows.add(around);
        }
      }
    });
    observer.observe(document.querySelector('.tree'), { subtree: true, childList: true, attributes: true, characterData: true });
    return () => {
      const late = observer.takeRecords();
      observer.disconnect();
      if (late.length > 0) records += late.length;
      return { records, rows: rows.size };
    };
  }

  /**
   * The sidebar's store, found from the tree's element through React's
   * fibre: a refresh that changes nothing shows in no DOM change, and the
   * store's refresh() hands back the one already running, whose end is the
   * refresh's end.
   */
  function sidebarStore() {
    const tree = document.querySelector('.tree');
    const key = tree && Object.keys(tree).find((k) => k.startsWith('__reactFiber$'));
    for (let fibre = key ? tree[key] : null; fibre; fibre = fibre.return) {
      const actions = fibre.memoizedProps?.actions ?? fibre.memoizedProps?.value;
      if (typeof actions?.sidebar?.getState === 'function') return actions.sidebar;
    }
    throw new Error('the sidebar store was not found from .tree');
  }

  /** Bare listings of the folders, asked for together as the tree does: their time in ms. */
  async function bare(paths) {
    const t0 = performance.now();
    await Promise.all(paths.map((path) => ipc.invoke('plugin:fs|read_dir', { path })));
    return performance.now() - t0;
  }

  window.__treeBench = { ipc, painted, until, rowOf, childRows, recordRows, sidebarStore, bare };
}

/** Two animation frames on the idle page: the part of every "painted" figure that is waiting for frames. */
async function pageIdleFrames() {
  const { painted } = window.__treeBench;
  const times = [];
  for (let i = 0; i < 15; i++) {
    const t0 = performance.now();
    await painted();
    times.push(performance.now() - t0);
  }
  return times.sort((a, b) => a - b)[times.length >> 1];
}

/** Files tab, then Open Folder (the dialog answered from the file) to the root's rows painted. */
async function pageOpenRoot(root, expected) {
  const { painted, until, bare, ipc } = window.__treeBench;
  document.querySelector('.sidebar-tab').click();
  await painted();
  const button = document.querySelector('.tree-open-folder');
  if (!button) throw new Error('no Open Folder button in the Files tab');
  const t0 = performance.now();
  button.click();
  await until(() => document.querySelectorAll('.tree .tree-row').length >= expected);
  const inDom = performance.now() - t0;
  // Style and layout, which the next frame would do anyway, done here to be timed.
  void document.body.offsetHeight;
  const layout = performance.now() - t0 - inDom;
  await painted();
  const total = performance.now() - t0;
  const rows = document.querySelectorAll('.tree .tree-row').length;
  const hint = document.querySelector('.tree-hint') !== null;
  // The frames that follow, which the tree hint's first paint may hold up.
  let longest = 0;
  for (let i = 0, last = performance.now(); i < 10; i++) {
    await new Promise((resolve) => requestAnimationFrame(resolve));
    longest = Math.max(longest, performance.now() - last);
    last = performance.now();
  }
  // The same dialog (its second scripted answer) and listing without the tree.
  const t1 = performance.now();
  const picked = await ipc.invoke('plugin:dialog|open', { directory: true, recursive: true, multiple: false });
  if (picked !== root) throw new Error(`the second dialog answered ${picked}`);
  const dialog = performance.now() - t1;
  const listing = await bare([root]);
  return { total, inDom, layout, rows, hint, longest, bare: dialog + listing };
}

/** A click on a folder's row to its rows painted; then the folder is collapsed again unless `keep`. */
async function pageExpand(folder, expected, keep) {
  const { painted, until, rowOf, childRows, bare, recordRows } = window.__treeBench;
  const row = rowOf(folder);
  if (!row && keep) {
    // Setting up: a folder below a long one is out of view, with no row to click.
    await window.__treeBench.sidebarStore().getState().toggleDir(folder);
    return null;
  }
  if (!row) throw new Error(`no row for ${folder}`);
  if (row.getAttribute('aria-expanded') === 'true') throw new Error(`${folder} is expanded already`);
  const records = recordRows();
  const t0 = performance.now();
  row.click();
  await until(() => childRows(folder) >= expected);
  const inDom = performance.now() - t0;
  void document.body.offsetHeight;
  const layout = performance.now() - t0 - inDom;
  await painted();
  const total = performance.now() - t0;
  const touched = records();
  const rows = childRows(folder);
  const listing = await bare([folder]);
  if (!keep) {
    row.click();
    await until(() => childRows(folder) === 0);
    await painted();
  }
  return { total, inDom, layout, rows, bare: listing, touched };
}

/** Starts waiting for the next "tree-changed"; pageRefreshed() hands back what followed it. */
function pageArmRefresh(folders, big, bigRows, waitMs) {
  const { ipc, painted, until, childRows, sidebarStore, recordRows, bare } = window.__treeBench;
  const store = sidebarStore();
  window.__treeBench.refreshed = new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      stop();
      reject(new Error(`no "tree-changed" within ${waitMs} ms of the change on disk`));
    }, waitMs);
    const stop = ipc.listen('tree-changed', () => {
      // Called right after the page's own listener, which has just asked for the listings.
      const t0 = performance.now();
      clearTimeout(timer);
      stop();
      const records = recordRows();
      const done = store.getState().refresh();
      (async () => {
        await done;
        const settled = performance.now() - t0;
        await until(() => childRows(big) >= bigRows);
        const inDom = performance.now() - t0;
        void document.body.offsetHeight;
        const layout = performance.now() - t0 - inDom;
        await painted();
        const total = performance.now() - t0;
        // Anything the refresh still changes shows by the next frame.
        await painted();
        const touched = records();
        const rows = childRows(big);
        const listing = await bare(folders);
        return { settled, inDom, layout, total, rows, touched, bare: listing };
      })().then(resolve, reject);
    });
  });
}

async function pageRefreshed() {
  return window.__treeBench.refreshed;
}

/** Drags the width handle with synthesised pointer events: per move, its own work and the time to painted. */
async function pageDrag(moves) {
  const { painted, recordRows } = window.__treeBench;
  const handle = document.querySelector('.sidebar-resizer');
  const sidebar = document.querySelector('.sidebar');
  const box = handle.getBoundingClientRect();
  const x0 = box.left + box.width / 2;
  const y = box.top + 200;
  const pointer = (type, x) =>
    new PointerEvent(type, {
      pointerId: 1,
      pointerType: 'mouse',
      isPrimary: true,
      button: type === 'pointermove' ? -1 : 0,
      buttons: type === 'pointerup' ? 0 : 1,
      clientX: x,
      clientY: y,
      bubbles: true,
      cancelable: true,
      composed: true,
    });
  const before = Number(handle.getAttribute('aria-valuenow'));
  const records = recordRows();
  handle.dispatchEvent(pointer('pointerdown', x0));
  const script = [];
  const layout = [];
  const frame = [];
  let stale = 0;
  for (let i = 1; i <= moves; i++) {
    // Steps of 2 px one way, so every move changes the width.
    const x = x0 + 2 * i;
    const t0 = performance.now();
    handle.dispatchEvent(pointer('pointermove', x));
    // React applies the store's change in a microtask; then style and layout are forced.
    await null;
    await null;
    const t1 = performance.now();
    void sidebar.offsetWidth;
    script.push(t1 - t0);
    layout.push(performance.now() - t1);
    if (Number(handle.getAttribute('aria-valuenow')) !== before + 2 * i) stale += 1;
    await painted();
    frame.push(performance.now() - t0);
  }
  handle.dispatchEvent(pointer('pointerup', x0 + 2 * moves));
  await painted();
  const touched = records();
  const after = Number(handle.getAttribute('aria-valuenow'));
  // Back to the width the run started with.
  handle.dispatchEvent(new MouseEvent('dblclick', { bubbles: true, cancelable: true, clientX: x0, clientY: y }));
  await painted();
  const median = (v) => [...v].sort((a, b) => a - b)[v.length >> 1];
  const p95 = (v) => [...v].sort((a, b) => a - b)[Math.min(v.length - 1, Math.floor(v.length * 0.95))];
  return {
    scriptP50: median(script),
    layoutP50: median(layout),
    workP95: p95(script.map((t, i) => t + layout[i])),
    frameP50: median(frame),
    frameP95: p95(frame),
    touched,
    before,
    after,
    stale,
  };
}

// ---- the run ----

const best = (values) => Math.min(...values);
const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];
const ms = (n) => (Number.isFinite(n) ? `${n.toFixed(0)} ms` : '—');
const pair = (values) => (values.length ? `${best(values).toFixed(0)} / ${ms(median(values))}` : '—');

const [dir] = process.argv.slice(2);
if (!dir) throw new Error('usage: node bench/tree.mjs <empty folder>');
const folder = makeFolder(realpathSync(dir));
const { root, big, rows } = folder;
const expandedOthers = ['area-1', 'area-1/topic-1', 'area-1/topic-1/part-1', 'area-2'].map((p) => path.join(root, p));
const refreshed = [root, big, ...expandedOthers];

const samples = { idle: [], root: [], expand: [], added: [], same: [], drag: [] };
for (let run = 0; run < RUNS; run++) {
  const profile = await makeProfile();
  const answers = path.join(profile.dir, 'dialog-answers.json');
  await writeFile(answers, JSON.stringify([root, root]));
  profile.env.QUELNOR_DIALOG_ANSWERS = answers;
  profile.env.LANGUAGE = 'en';
  const app = await startApp({ profile });
  const added = [];
  try {
    const { driver } = app;
    await driver.wait(until.elementLocated(By.css('.sidebar-tab')), PAGE_LOAD_MS);
    await driver.manage().setTimeouts({ script: SCRIPT_MS });
    await inPage(driver, installHelpers);
    samples.idle.push(await inPage(driver, pageIdleFrames));

    const opened = await inPage(driver, pageOpenRoot, root, rows.get(root));
    if (opened.rows !== rows.get(root)) throw new Error(`the root shows ${opened.rows} rows, not ${rows.get(root)}`);
    if (STEPS.has('root')) samples.root.push(opened);
    // The watcher takes the new root's folders on its own thread.
    await delay(QUIET_MS);

    if (STEPS.has('expand')) {
      for (let i = 0; i < REPEATS; i++) {
        const r = await inPage(driver, pageExpand, big, BIG, false);
        if (r.rows !== BIG) throw new Error(`the big folder shows ${r.rows} rows, not ${BIG}`);
        samples.expand.push(r);
      }
    }
    if (!STEPS.has('refresh') && !STEPS.has('drag')) continue;
    for (const f of [big, ...expandedOthers]) await inPage(driver, pageExpand, f, rows.get(f), true);
    await delay(QUIET_MS);

    if (STEPS.has('refresh')) {
      for (let i = 0; i < REPEATS; i++) {
        // A new note in the 2,000-note folder: one row more.
        const name = path.join(big, `added ${run}-${i}.md`);
        await inPage(driver, pageArmRefresh, refreshed, big, BIG + added.length + 1, EVENT_MS);
        writeFileSync(name, note('added'));
        added.push(name);
        const add = await inPage(driver, pageRefreshed);
        if (add.rows !== BIG + added.length) throw new Error(`after the new note the big folder shows ${add.rows} rows`);
        samples.added.push(add);
        await delay(QUIET_MS);

        // A note rewritten in place: the watcher reports it, the listings stay the same.
        await inPage(driver, pageArmRefresh, refreshed, big, BIG + added.length, EVENT_MS);
        writeFileSync(path.join(big, `note ${i + 1}.md`), note(`note ${i + 1}.md`));
        samples.same.push(await inPage(driver, pageRefreshed));
        await delay(QUIET_MS);
      }
    }

    if (STEPS.has('drag')) {
      const drag = await inPage(driver, pageDrag, MOVES);
      if (drag.stale > 0) throw new Error(`${drag.stale} of the drag's moves did not change the width at once`);
      if (drag.after !== drag.before + 2 * MOVES) throw new Error(`the drag took the width from ${drag.before} to ${drag.after}`);
      samples.drag.push(drag);
    }
  } finally {
    await app.stop();
    await profile.remove();
    for (const name of added) rmSync(name, { force: true });
  }
}

// ---- the figures ----

const own = (list) => list.map((r) => r.total - r.bare);
const touchedOf = (list) => `${Math.max(...list.map((r) => r.touched.rows))} (${Math.max(...list.map((r) => r.touched.records))})`;
const widths = [38, 20, 26, 18, 18, 20];
const line = (cols) =>
  console.log(
    cols
      .map((c, i) => (i < widths.length ? String(c).padEnd(widths[i]) : c))
      .join('')
      .trimEnd(),
  );
const count = (n) => n.toLocaleString('en');
const figures = (label, list, touched, inDom = pair(list.map((x) => x.inDom))) =>
  line([
    label,
    pair(list.map((x) => x.total)),
    inDom,
    pair(list.map((x) => x.layout)),
    pair(list.map((x) => x.bare)),
    pair(own(list)),
    touched,
  ]);

console.log(
  `Folder tree in the real window (WebKitGTK): ${count(NOTES)} notes (${count(BIG)} in inbox/) in ${folder.folders} folders, ` +
    `${folder.pictures} .png images, .git (1,000 files), node_modules (${folder.modules} files)`,
);
console.log(
  `${RUNS} program start(s), fresh profile each; ${REPEATS} measurement(s) per start where the step repeats; best / median, timed in the page`,
);
console.log(
  `to painted: until two animation frames after the rows are in the DOM (two frames on the idle page: ${ms(median(samples.idle))}); ` +
    'style+layout: forced right after they are',
);
console.log(
  'bare listing: the plugin:fs|read_dir round trips of the same folders in the same run, asked for together as the tree does; ' +
    "tree's own share = to painted − bare listing",
);
console.log(
  `refreshes list ${refreshed.length} folders (the root and 5 expanded ones, inbox/ among them), timed from a "tree-changed" listener called right after the page's own`,
);
console.log('');
line(['step', 'to painted', 'rows in the DOM', 'style+layout', 'bare listing', "tree's own share", 'rows touched (DOM records)']);
if (samples.root.length) {
  figures(`Open Folder → the root's ${rows.get(root)} rows`, samples.root, '—');
  const hints = samples.root.filter((x) => x.hint).length;
  console.log(
    `  (bare: the same dialog answered from the file, and the root listing; the one-time tree hint was up when painted in ${hints} of ${samples.root.length}; ` +
      `the longest of the next 10 frames took ${pair(samples.root.map((x) => x.longest))})`,
  );
}
if (samples.expand.length) figures(`click inbox/ → its ${count(BIG)} rows`, samples.expand, touchedOf(samples.expand));
if (samples.added.length) figures('tree-changed, a note added to inbox/', samples.added, touchedOf(samples.added));
if (samples.same.length) {
  const r = samples.same;
  line([
    'tree-changed, nothing changed',
    pair(r.map((x) => x.total)),
    `refresh done ${pair(r.map((x) => x.settled))}`,
    '—',
    pair(r.map((x) => x.bare)),
    `${pair(r.map((x) => x.settled - x.bare))} *`,
    touchedOf(r),
  ]);
  console.log("  (* to the refresh's end: it paints nothing)");
}
if (samples.drag.length) {
  const r = samples.drag;
  console.log('');
  console.log(
    `width handle, ${MOVES} synthesised pointer moves of 2 px (${r[0].before} → ${r[0].after} px) with the ${refreshed.length} folders expanded:`,
  );
  console.log(
    `  per move: handler and React p50 ${pair(r.map((x) => x.scriptP50))}, then style and layout p50 ${pair(r.map((x) => x.layoutP50))}, ` +
      `both p95 ${pair(r.map((x) => x.workP95))}; ` +
      `to painted p50 ${pair(r.map((x) => x.frameP50))}, p95 ${pair(r.map((x) => x.frameP95))}; rows touched under .tree ${touchedOf(r)}`,
  );
}

console.log('');
console.log('targets:');
if (samples.expand.length) {
  const share = median(own(samples.expand));
  console.log(`  the tree's own share for ${count(BIG)} entries under 100 ms: median ${ms(share)} — ${share < 100 ? 'met' : 'NOT met'}`);
}
if (samples.same.length) {
  const r = samples.same;
  const ratio = median(r.map((x) => x.settled / x.bare));
  const touched = Math.max(...r.map((x) => x.touched.rows));
  console.log(
    `  a refresh that changes nothing at most 1.5× the bare listings: median ${ratio.toFixed(2)}× — ${ratio <= 1.5 ? 'met' : 'NOT met'}; ` +
      `and it touches no row: ${touched} touched — ${touched === 0 ? 'met' : 'NOT met'}`,
  );
}
if (samples.drag.length) {
  const touched = Math.max(...samples.drag.map((x) => x.touched.rows));
  console.log(`  dragging the width handle touches no row: ${touched} touched — ${touched === 0 ? 'met' : 'NOT met'}`);
}
