// Pasting a 20 MB picture while typing, in the real program's window under
// WebDriver: a noise PNG on the X clipboard (xclip), real key presses through
// the X server (xdotool) every 50 ms, and Ctrl+V among them one second in.
// Timed in the page: keystroke (the key event's own time) to the next frame
// laid out, the longest gap between animation frames (the page's main loop
// held: a key waits as long), and from Ctrl+V until the picture has loaded
// and a frame has been laid out with it; the same typing without a paste
// beside it, in turns in the same program start. Prints figures only.
/* global document, window, requestAnimationFrame, addEventListener, removeEventListener, HTMLImageElement, MutationObserver */
import { spawn } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, realpathSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { By, until } from '../e2e/node_modules/selenium-webdriver/index.js';
import { makeProfile } from '../e2e/lib/driver.mjs';
import { noisePng } from '../e2e/lib/png.mjs';
import { pressKeys, startIn } from '../e2e/lib/ui.mjs';
import { inPage } from './lib/inPage.mjs';
import { typeOnSchedule } from './lib/typist.mjs';
import { longestGap, median, ms, pct } from './lib/stats.mjs';

const MB = 1024 * 1024;
const PICTURE_MB = Number(process.env.PASTE_BENCH_MB ?? 20);
const ROUNDS = Number(process.env.PASTE_BENCH_ROUNDS ?? 3);
const KEY_MS = 50;
const KEYS = 120;
// Ctrl+V half-way between two keys, a second in.
const PASTE_AFTER_KEY = 20;
const TAIL_MS = 1_500;
const PAGE_LOAD_MS = 30_000;
const SHOWN_MS = 60_000;
const SCRIPT_MS = 60_000;

// ---- the picture ----

// ---- in the page (each function runs there on its own, through WebDriver) ----

/**
 * Starts recording: every animation frame's time; each typed character's
 * event time, when the page handled it and the next frame laid out after it;
 * Ctrl+V's event time; and when a picture of the assets folder has loaded
 * and the next frame after that. pageStop() hands back what was recorded.
 */
function pageStart() {
  const laidOut = () => {
    void document.body.getBoundingClientRect().height;
    return performance.now();
  };
  const rec = { frames: [], keys: [], paste: null, inserted: null, loaded: null, shown: null, live: true };
  let seen = 0;
  // Pictures of earlier sessions may load again (a block drawn anew): only a new one counts.
  const before = new Set([...document.querySelectorAll('.ProseMirror img')].map((img) => img.src));
  const onKey = (event) => {
    if (event.ctrlKey && event.key === 'v') {
      rec.paste = event.timeStamp;
      return;
    }
    if (event.key.length !== 1 || event.ctrlKey) return;
    seen += 1;
    const at = event.timeStamp;
    const handled = performance.now();
    requestAnimationFrame(() => rec.keys.push([at, handled, laidOut()]));
  };
  const onLoad = (event) => {
    const img = event.target;
    if (!(img instanceof HTMLImageElement) || rec.loaded !== null || rec.paste === null) return;
    if (!img.closest('.ProseMirror') || before.has(img.src) || img.naturalWidth === 0) return;
    rec.loaded = performance.now();
    requestAnimationFrame(() => (rec.shown = laidOut()));
  };
  // When the new picture's element appears: the paste's own work ends there, its loading and drawing begin.
  const inserted = new MutationObserver(() => {
    if (rec.inserted !== null || rec.paste === null) return;
    if ([...document.querySelectorAll('.ProseMirror img')].some((img) => !before.has(img.src))) rec.inserted = performance.now();
  });
  inserted.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['src'] });
  const loop = () => {
    if (!rec.live) return;
    rec.frames.push(performance.now());
    requestAnimationFrame(loop);
  };
  requestAnimationFrame(loop);
  addEventListener('keydown', onKey, true);
  document.addEventListener('load', onLoad, true);
  window.__pasteBench = {
    seen: () => seen,
    shown: () => rec.shown !== null,
    stop() {
      rec.live = false;
      inserted.disconnect();
      removeEventListener('keydown', onKey, true);
      document.removeEventListener('load', onLoad, true);
      return rec;
    },
  };
}

function pageStop() {
  return window.__pasteBench.stop();
}

// ---- the run ----

/** The typing of one session; Ctrl+V half-way between two keys when asked. */
async function typeKeys(withPaste) {
  const schedule = [];
  for (let k = 0; k < KEYS; k++) {
    schedule.push([k * KEY_MS, `key ${'asdfjkl'[k % 7]}`]);
    if (withPaste && k === PASTE_AFTER_KEY) schedule.push([(k + 0.5) * KEY_MS, 'key ctrl+v']);
  }
  return { sent: KEYS, late: await typeOnSchedule(schedule) };
}

function analyse(rec) {
  const latencies = rec.keys.map(([at, , frame]) => frame - at);
  const first = rec.keys[0][0];
  const last = Math.max(rec.keys[rec.keys.length - 1][2], rec.shown ?? 0);
  const since = (t) => (rec.paste === null || t === null ? NaN : t - rec.paste);
  return {
    p50: median(latencies),
    p95: pct(latencies, 0.95),
    max: Math.max(...latencies),
    stall: longestGap(rec.frames, first, last),
    // The paste's own part (clipboard read, file stored, picture put in) and the picture's loading and drawing.
    stallPaste: rec.inserted === null ? NaN : longestGap(rec.frames, first, rec.inserted),
    stallPicture: rec.inserted === null ? NaN : longestGap(rec.frames, rec.inserted, last),
    inserted: since(rec.inserted),
    loaded: since(rec.loaded),
    shown: since(rec.shown),
  };
}

/**
 * The clipboard's owner for one paste: xclip hands a large picture over in
 * pieces (INCR), and once a transfer has crossed another request it answers
 * later ones cut short, so every paste gets an xclip of its own.
 */
function ownClipboard(picture) {
  return spawn('xclip', ['-quiet', '-selection', 'clipboard', '-t', 'image/png', '-i', picture], { stdio: 'ignore' });
}

/** One typing session at the end of the note (after the pictures of earlier sessions): what the page recorded. */
async function session(driver, withPaste, picture) {
  const clip = withPaste ? ownClipboard(picture) : null;
  try {
    return await typingSession(driver, withPaste);
  } finally {
    clip?.kill();
  }
}

async function typingSession(driver, withPaste) {
  // The editor keeps the focus from the first session on; a click could land on a picture and select it.
  pressKeys('ctrl+End');
  await delay(500);
  await inPage(driver, pageStart);
  const typed = await typeKeys(withPaste);
  const deadline = Date.now() + SHOWN_MS;
  while ((await driver.executeScript('return window.__pasteBench.seen()')) < typed.sent) {
    if (Date.now() > deadline) throw new Error(`the page did not take in all ${typed.sent} keys`);
    await delay(100);
  }
  while (withPaste && !(await driver.executeScript('return window.__pasteBench.shown()'))) {
    if (Date.now() > deadline) throw new Error('the pasted picture did not show');
    await delay(100);
  }
  await delay(TAIL_MS);
  const rec = await inPage(driver, pageStop);
  if (rec.keys.length !== typed.sent) throw new Error(`${typed.sent} keys sent, ${rec.keys.length} seen by the page`);
  return { ...analyse(rec), late: typed.late };
}

const [dir] = process.argv.slice(2);
if (!dir) throw new Error('usage: node bench/paste_image.mjs <empty folder>');
const base = realpathSync(dir);
const docs = path.join(base, 'docs');
mkdirSync(docs);
const doc = path.join(docs, 'note.md');
writeFileSync(doc, '# Note\n\nThe first paragraph, where the typing goes.\n\nA second paragraph.\n');
const picture = path.join(base, 'picture.png');
const side = Math.floor(Math.sqrt((PICTURE_MB * MB) / 3));
const png = noisePng(side, side);
writeFileSync(picture, png);

const profile = await makeProfile();
profile.env.LANGUAGE = 'en';
const results = { plain: [], paste: [] };
let stored;
let identical;
try {
  const app = await startIn(docs, profile, [doc]);
  try {
    const { driver } = app;
    await driver.wait(until.elementLocated(By.css('.editor-pane[data-active][data-ready] .ProseMirror')), PAGE_LOAD_MS);
    await driver.manage().setTimeouts({ script: SCRIPT_MS });
    await (await driver.wait(until.elementLocated(By.css('.editor-pane[data-active] .ProseMirror h1')), PAGE_LOAD_MS)).click();
    // A first session not measured: the first typing after the start costs more.
    await session(driver, false, picture);
    for (let r = 0; r < ROUNDS; r++) {
      for (const mode of r % 2 ? ['paste', 'plain'] : ['plain', 'paste'])
        results[mode].push(await session(driver, mode === 'paste', picture));
    }
    stored = readdirSync(path.join(docs, 'assets'));
    identical = stored.filter((name) => readFileSync(path.join(docs, 'assets', name)).equals(png)).length;
  } finally {
    await app.stop();
  }
} finally {
  await profile.remove();
}

// ---- the figures ----

const all = (mode, key) => results[mode].map((r) => r[key]);
const med = (mode, key) => median(all(mode, key));
const worst = (mode, key) => Math.max(...all(mode, key));
const both = (mode, key) => `${ms(med(mode, key))} [${ms(worst(mode, key))}]`;

console.log('');
console.log(
  `Typing in the real window (WebKitGTK) with and without pasting a ${(png.length / MB).toFixed(1)} MB PNG from the X clipboard (xclip); ` +
    `${stored.length} stored in assets/ (${identical} byte-identical), named like ${stored[0] ?? '—'}`,
);
console.log(
  `${ROUNDS} session(s) per mode in one program start, in turns: ${KEYS} real key presses (xdotool) ${KEY_MS} ms apart, ` +
    `with Ctrl+V ${(PASTE_AFTER_KEY + 0.5) * KEY_MS} ms in for the paste`,
);
console.log(
  'keystroke to frame: from the key event’s own time to the next animation frame laid out after it; ' +
    'stall: the longest gap between animation frames from the first key until the last key and the picture are drawn; ' +
    'picture shown: from Ctrl+V to the first frame laid out after the picture loaded',
);
console.log('median of the sessions, the worst session in brackets');
console.log('');
const cols = [14, 30, 16, 20, 26];
const line = (cells) => console.log(cells.map((c, i) => (i < cols.length ? c.padEnd(cols[i]) : c)).join(''));
line(['typing', 'keystroke→frame p50 / p95', 'slowest key', 'longest stall', 'picture loaded / shown']);
for (const [label, mode] of [
  ['alone', 'plain'],
  ['with a paste', 'paste'],
]) {
  line([
    label,
    `${ms(med(mode, 'p50'))} / ${ms(med(mode, 'p95'))} [${ms(worst(mode, 'p95'))}]`,
    ms(worst(mode, 'max')),
    both(mode, 'stall'),
    mode === 'paste' ? `${ms(med(mode, 'loaded'))} / ${ms(med(mode, 'shown'))} [${ms(worst(mode, 'shown'))}]` : '',
  ]);
}
console.log('');
console.log(
  `the paste, from Ctrl+V: the picture in the document after ${both('paste', 'inserted')} (clipboard read natively, file stored), ` +
    `longest stall until then ${both('paste', 'stallPaste')}; then loaded from its file after ${both('paste', 'loaded')} and drawn after ` +
    `${both('paste', 'shown')}, longest stall while loading and drawing it ${both('paste', 'stallPicture')}`,
);
console.log(`(the typist's own schedule slipped at most ${ms(Math.max(...[...results.plain, ...results.paste].map((r) => r.late)))})`);
console.log('target: keystroke→frame p95 with a paste within twice the p95 alone, no stall over 100 ms');
