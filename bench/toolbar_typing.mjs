// Typing and moving the caret in a 1 MB document in the real program's
// window, with real key presses through the X server: letters typed into a
// paragraph in the middle, then caret moves (Down, then Up) across headings,
// lists, quotes and formatted text, where the formatting at the caret changes
// every few moves (TOOLBAR_BENCH_LETTERS, _MOVES, _KEY_MS and _MOVE_MS set the
// counts and the pace). Timed in the page: the key's first listener to the
// next frame laid out after it. Run with the formatting toolbar shown and with
// it hidden (View → Toolbar off); a build without the toolbar prints "absent".
// Beside the times, how many changes the toolbar's elements saw. Prints figures only.
/* global document, window, requestAnimationFrame, addEventListener, removeEventListener, MutationObserver */
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { By, until } from '../e2e/node_modules/selenium-webdriver/index.js';
import { makeProfile } from '../e2e/lib/driver.mjs';
import { startIn, waitFor } from '../e2e/lib/ui.mjs';
import { largeDocument } from './lib/documents.mjs';
import { inPage } from './lib/inPage.mjs';
import { typeOnSchedule } from './lib/typist.mjs';
import { longestGap, median, pct } from './lib/stats.mjs';

const MB = 1 << 20;
const TYPED = 'the lantern glows over the water ';
const LETTERS = Number(process.env.TOOLBAR_BENCH_LETTERS ?? 200);
const MOVES = Number(process.env.TOOLBAR_BENCH_MOVES ?? 120);
const KEY_MS = Number(process.env.TOOLBAR_BENCH_KEY_MS ?? 25);
const MOVE_MS = Number(process.env.TOOLBAR_BENCH_MOVE_MS ?? 50);
const LAST_LINE = 'The very last line of the big note.';

/** Starts recording, for each keystroke, the time to the next frame laid out after it. */
function pageStart() {
  const rec = { keys: [], frames: [], live: true };
  // From the first listener of the key (the window's, capturing) to the next
  // frame laid out: the page's own work for the key, without the time the
  // key waited in the queue behind the previous ones.
  const onKey = () => {
    const at = performance.now();
    requestAnimationFrame(() => {
      void document.body.getBoundingClientRect().height;
      rec.keys.push(performance.now() - at);
    });
  };
  const loop = () => {
    if (!rec.live) return;
    rec.frames.push(performance.now());
    requestAnimationFrame(loop);
  };
  requestAnimationFrame(loop);
  addEventListener('keydown', onKey, true);
  // How often the toolbar's own elements changed: a redraw that changes nothing is not seen.
  rec.toolbarChanges = 0;
  const observer = new MutationObserver((records) => (rec.toolbarChanges += records.length));
  const toolbar = document.querySelector('.toolbar-wrap');
  if (toolbar) observer.observe(toolbar, { subtree: true, childList: true, attributes: true, characterData: true });
  window.__toolbarBench = {
    count: () => rec.keys.length,
    stop() {
      rec.live = false;
      removeEventListener('keydown', onKey, true);
      observer.disconnect();
      return rec;
    },
  };
}

const pageCount = () => window.__toolbarBench.count();

const pageStop = () => window.__toolbarBench.stop();

/** Puts the caret at the end of the first paragraph past the middle of the document. */
function pageCaretInMiddle() {
  const editor = document.querySelector('.editor-pane[data-active] .ProseMirror');
  const blocks = [...editor.children];
  const block = blocks.slice(blocks.length >> 1).find((el) => el.tagName === 'P');
  block.scrollIntoView({ block: 'center' });
  const range = document.createRange();
  range.selectNodeContents(block);
  range.collapse(false);
  const selection = window.getSelection();
  selection.removeAllRanges();
  selection.addRange(range);
  editor.focus();
  return block.textContent.slice(0, 40);
}

async function session(driver, schedule) {
  await inPage(driver, pageStart);
  await typeOnSchedule(schedule);
  // Keys still queued behind slow frames count too: wait until no more arrive for a second.
  for (let last = -1, now = await inPage(driver, pageCount); now !== last; last = now, now = await inPage(driver, pageCount))
    await delay(1000);
  const rec = await inPage(driver, pageStop);
  return {
    p50: median(rec.keys),
    p95: pct(rec.keys, 0.95),
    max: Math.max(...rec.keys),
    gap: longestGap(rec.frames),
    n: rec.keys.length,
    changes: rec.toolbarChanges,
  };
}

async function scenario(toolbar) {
  const profile = await makeProfile();
  profile.env.LANGUAGE = 'en';
  const docs = path.join(profile.dir, 'docs');
  await mkdir(docs, { recursive: true });
  await writeFile(path.join(docs, 'big.md'), `${largeDocument(MB)}\n${LAST_LINE}\n`);
  if (!toolbar) {
    // The View switch's stored preference, kept in the profile for the next start.
    const first = await startIn(docs, profile, []);
    try {
      await first.driver.wait(until.elementLocated(By.css('.app[data-menu="ready"]')), 120_000);
      await first.driver.executeScript(`localStorage.setItem('quelnor.view', JSON.stringify({ toolbar: false, v: 2 }));`);
    } finally {
      await first.stop();
    }
  }
  const app = await startIn(docs, profile, ['big.md']);
  try {
    const { driver } = app;
    await driver.wait(until.elementLocated(By.css('.app[data-menu="ready"]')), 120_000);
    await waitFor(
      'the document is loaded',
      () =>
        driver.executeScript(
          `return document.querySelector('.editor-pane[data-active][data-ready] .ProseMirror')?.lastElementChild?.textContent === arguments[0];`,
          LAST_LINE,
        ),
      120_000,
    );
    const shown = await driver.executeScript(
      `const w = document.querySelector('.toolbar-wrap'); return w ? (w.hasAttribute('data-collapsed') ? 'hidden' : 'shown') : 'absent';`,
    );
    await delay(1500);
    await inPage(driver, pageCaretInMiddle);
    await delay(500);
    const typing = [];
    for (let i = 0; i < LETTERS; i++) {
      const char = TYPED[i % TYPED.length];
      typing.push([i * KEY_MS, `key ${char === ' ' ? 'space' : char}`]);
    }
    const typed = await session(driver, typing);
    const moving = [];
    for (let i = 0; i < MOVES; i++) moving.push([i * MOVE_MS, `key ${i < MOVES / 2 ? 'Down' : 'Up'}`]);
    const moved = await session(driver, moving);
    return { shown, typed, moved };
  } finally {
    await app.stop();
    await profile.remove();
  }
}

const f = (n) => `${n.toFixed(1)} ms`.padEnd(10);
const line = (label, r) => `${label.padEnd(22)} ${f(r.p50)} ${f(r.p95)} ${f(r.max)} ${f(r.gap)} ${String(r.n).padEnd(5)} ${r.changes}`;
console.log(`Keystroke to the next frame laid out, 1 MB document (${process.env.QUELNOR_BIN ?? 'build/src/quelnor'})`);
console.log(
  `${''.padEnd(22)} ${'median'.padEnd(10)} ${'p95'.padEnd(10)} ${'max'.padEnd(10)} ${'frame gap'.padEnd(10)} keys  toolbar changes`,
);
for (const toolbar of (process.env.TOOLBAR_BENCH_MODES ?? 'shown,hidden').split(',')) {
  const r = await scenario(toolbar === 'shown');
  console.log(line(`toolbar ${r.shown}: typing`, r.typed));
  console.log(line(`toolbar ${r.shown}: caret`, r.moved));
}
