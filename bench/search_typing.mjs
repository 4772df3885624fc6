// Typing in a 1 MB document while the folder search is open, in the real
// program's window under WebDriver: real key presses through the X server at
// 40 a second in bursts of 2.5 s, with pauses just past the search's refresh
// delay, so each refresh (the unsaved text of the document computed for the
// search on the main thread) lands while the typist goes on. Timed in the
// page: keystroke (the key event's own time) to the next frame laid out, the
// longest gap between animation frames, and the frames around each refresh;
// the same typing with the search closed beside it. Prints figures only.
/* global document, window, requestAnimationFrame, addEventListener, removeEventListener, MutationObserver */
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, realpathSync, writeFileSync } from 'node:fs';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { By, until } from '../e2e/node_modules/selenium-webdriver/index.js';
import { makeProfile, startApp } from '../e2e/lib/driver.mjs';
import { pressKeys } from '../e2e/lib/ui.mjs';
import { largeDocument } from './lib/documents.mjs';
import { inPage } from './lib/inPage.mjs';
import { typeOnSchedule } from './lib/typist.mjs';
import { longestGap, median, ms, pct } from './lib/stats.mjs';

const MB = 1024 * 1024;
const REPEATS = Number(process.env.SEARCH_TYPING_REPEATS ?? 3);
const BURSTS = Number(process.env.SEARCH_TYPING_BURSTS ?? 4);
const BURST_KEYS = 100;
const KEY_MS = 25;
// Longer than the search's 500 ms refresh delay: the refresh starts in the pause and typing resumes soon after.
const PAUSE_MS = 650;
// After the last burst, long enough for its refresh to be answered and drawn.
const TAIL_MS = 3_000;
const REFRESH_QUIET_MS = 500;
// The task probe's window after the last keystroke of a pause, around the refresh.
const PROBE_FROM_MS = 400;
const PROBE_TO_MS = 750;
const QUERY = 'lantern';
const TYPED = 'the lantern glows over the water ';
const LAST_LINE = 'The very last line of the big note.';
const PAGE_LOAD_MS = 30_000;
const LOAD_MS = 120_000;
const SCRIPT_MS = 60_000;

// ---- the folder ----

/** A 1 MB note two levels below the root with the query in a few places, and 40 small notes, some with it. */
function makeFolder(base) {
  const root = path.join(base, 'notes');
  const deep = path.join(root, 'projects', 'harbour');
  mkdirSync(deep, { recursive: true });
  const sections = largeDocument(MB).split('\n\n## ');
  const big = sections
    .map((s, i) => (i % 150 === 75 ? `${s}\n\nA ${QUERY} hangs by the door of section ${i}.` : s))
    .join('\n\n## ')
    .concat(`\n${LAST_LINE}\n`);
  const file = path.join(deep, 'big.md');
  writeFileSync(file, big);
  for (let i = 1; i <= 40; i++) {
    const dir = i % 2 ? root : path.join(root, 'projects');
    const body = i % 4 === 0 ? `A ${QUERY} in note ${i}.` : `Nothing to see in note ${i}.`;
    writeFileSync(path.join(dir, `note ${i}.md`), `# Note ${i}\n\n${body}\n`);
  }
  return { root, file, bytes: Buffer.byteLength(big) };
}

// ---- in the page (each function runs there on its own, through WebDriver) ----

/** Whether the active editor holds the whole document, its last block included. */
function pageLoaded(lastLine) {
  const editor = document.querySelector('.editor-pane[data-active][data-ready] .ProseMirror');
  return editor?.lastElementChild?.textContent === lastLine;
}

/**
 * Starts recording: every animation frame's time; each keystroke's event
 * time, when the page handled it and the next frame laid out after it; when
 * the search's list changes; and, in each pause, the longest main-thread task
 * from 400 to 750 ms after the last keystroke, which holds the refresh due at
 * 500 ms. pageStop() hands back what was recorded.
 */
function pageStart(probeFrom, probeTo) {
  const laidOut = () => {
    void document.body.getBoundingClientRect().height;
    return performance.now();
  };
  const rec = { frames: [], keys: [], updates: [], probes: [], live: true };
  let seen = 0;

  // A chain of message tasks: the time between two of them is what the tasks in between held the main thread.
  const channel = new MessageChannel();
  let probe = null;
  let probes = 0;
  channel.port1.onmessage = (message) => {
    const now = performance.now();
    if (probe === null || message.data !== probe.id) return;
    if (now - probe.last > probe.longest) Object.assign(probe, { longest: now - probe.last, at: probe.last });
    probe.last = now;
    if (now < probe.end) channel.port2.postMessage(probe.id);
    else {
      rec.probes.push({ from: probe.from, longest: probe.longest, at: probe.at, to: now });
      probe = null;
    }
  };
  let armed = null;

  const onKey = (event) => {
    seen += 1;
    const at = event.timeStamp;
    const handled = performance.now();
    requestAnimationFrame(() => rec.keys.push([at, handled, laidOut()]));
    clearTimeout(armed);
    if (probe !== null) {
      if (handled - probe.last > probe.longest) Object.assign(probe, { longest: handled - probe.last, at: probe.last });
      // Cut short by the typist: it still counts when it covered the refresh.
      rec.probes.push({ from: probe.from, longest: probe.longest, at: probe.at, to: handled });
      probe = null;
    }
    armed = setTimeout(() => {
      const now = performance.now();
      probe = { id: ++probes, from: handled, last: now, end: handled + probeTo, longest: 0, at: now };
      channel.port2.postMessage(probe.id);
    }, probeFrom);
  };
  const loop = () => {
    if (!rec.live) return;
    rec.frames.push(performance.now());
    requestAnimationFrame(loop);
  };
  requestAnimationFrame(loop);
  addEventListener('keydown', onKey, true);
  const list = document.querySelector('.folder-search');
  const observer = new MutationObserver(() => rec.updates.push(performance.now()));
  if (list) observer.observe(list, { subtree: true, childList: true, characterData: true, attributes: true });
  window.__typingBench = {
    seen: () => seen,
    stop() {
      rec.live = false;
      clearTimeout(armed);
      removeEventListener('keydown', onKey, true);
      observer.disconnect();
      return rec;
    },
  };
}

function pageStop() {
  return window.__typingBench.stop();
}

/**
 * A bare search_folder round trip, without overrides and with the note's
 * text as one (sent from here, as the search sends it): how long the call
 * holds the main thread, and the round trip.
 */
async function pageBareSearch(root, query, file, text) {
  const ipc = window.__QUELNOR_IPC__;
  const timed = async (overrides) => {
    const t0 = performance.now();
    const answer = ipc.invoke('search_folder', { root, query, caseSensitive: false, overrides });
    const sent = performance.now() - t0;
    const result = await answer;
    return { sent, total: performance.now() - t0, hits: result.total };
  };
  const plain = [];
  const overridden = [];
  for (let i = 0; i < 5; i++) {
    plain.push(await timed([]));
    overridden.push(await timed([{ path: file, text }]));
  }
  return { plain, overridden };
}

// ---- the run ----

/** Bursts of typing with pauses between them. */
async function typeBursts(bursts) {
  const schedule = [];
  for (let b = 0; b < bursts; b++) {
    for (let k = 0; k < BURST_KEYS; k++) {
      const char = TYPED[schedule.length % TYPED.length];
      schedule.push([b * (BURST_KEYS * KEY_MS + PAUSE_MS) + k * KEY_MS, `key ${char === ' ' ? 'space' : char}`]);
    }
  }
  return { sent: schedule.length, late: await typeOnSchedule(schedule) };
}

/**
 * What one typing session showed: keystroke latencies, the longest stall,
 * and per pause (the page idle for longer than the refresh delay) the
 * longest task around the refresh and when the list changed after it.
 */
function analyse(rec) {
  const latencies = rec.keys.map(([at, , frame]) => frame - at);
  const handled = rec.keys.map(([, h]) => h);
  const intervals = rec.frames.slice(1).map((t, i) => t - rec.frames[i]);
  const pauses = [];
  for (let i = 0; i < handled.length; i++) {
    const next = handled[i + 1] ?? Infinity;
    if (next - handled[i] <= REFRESH_QUIET_MS) continue;
    const due = handled[i] + REFRESH_QUIET_MS;
    const probe = rec.probes.find((p) => p.from === handled[i] && p.to - p.from >= REFRESH_QUIET_MS + 100);
    const drawn = rec.updates.find((t) => t > due);
    pauses.push({
      task: probe?.longest ?? NaN,
      // When the longest task began, from the last keystroke.
      taskAt: probe ? probe.at - handled[i] : NaN,
      gap: longestGap(rec.frames, due - 2 * KEY_MS, due + 100),
      drawn: drawn === undefined ? NaN : drawn - due,
      resumed: next - handled[i],
      last: next === Infinity,
    });
  }
  const keyTimes = rec.keys.map(([at]) => at);
  return {
    p50: median(latencies),
    p95: pct(latencies, 0.95),
    max: Math.max(...latencies),
    stallTyping: longestGap(rec.frames, keyTimes[0], handled[handled.length - 1]),
    stallAll: longestGap(rec.frames, keyTimes[0]),
    frame: median(intervals),
    pauses,
  };
}

/** One typing session at the end of the first paragraph: what the page recorded, once it has taken in every key. */
async function session(driver, bursts) {
  await driver.findElement(By.css('.editor-pane[data-active] .ProseMirror p')).click();
  pressKeys('End');
  await delay(1_000);
  await inPage(driver, pageStart, PROBE_FROM_MS, PROBE_TO_MS);
  const typed = await typeBursts(bursts);
  // A main thread that fell behind takes the last keys in later; the idle tail starts after the last one.
  const deadline = Date.now() + LOAD_MS;
  while ((await driver.executeScript('return window.__typingBench.seen()')) < typed.sent) {
    if (Date.now() > deadline) throw new Error(`the page did not take in all ${typed.sent} keys`);
    await delay(100);
  }
  await delay(TAIL_MS);
  const rec = await inPage(driver, pageStop);
  if (rec.keys.length !== typed.sent) throw new Error(`${typed.sent} keys sent, ${rec.keys.length} seen by the page`);
  return { rec, late: typed.late };
}

async function openSearch(driver) {
  // Find in Folder… from its accelerator; with no text selected the field keeps its query.
  pressKeys('ctrl+shift+f');
  const field = await driver.wait(until.elementLocated(By.css('.folder-search-input')), PAGE_LOAD_MS);
  if ((await field.getAttribute('value')) !== QUERY) execFileSync('xdotool', ['type', QUERY]);
  const summary = await driver.findElement(By.css('.folder-search-summary'));
  await driver.wait(async () => / results? in /.test(await summary.getText()), PAGE_LOAD_MS);
  const unsaved = await driver.findElements(By.css('.folder-search-unsaved'));
  if (unsaved.length !== 1) throw new Error('the big note is not searched as unsaved');
  return summary.getText();
}

async function closeSearch(driver) {
  await driver.executeScript('document.querySelector(".folder-search-close").click()');
  await driver.wait(until.elementLocated(By.css('.folder-search-open')), PAGE_LOAD_MS);
}

const [dir] = process.argv.slice(2);
if (!dir) throw new Error('usage: node bench/search_typing.mjs <empty folder>');
const folder = makeFolder(realpathSync(dir));
const text = readFileSync(folder.file, 'utf8');

const profile = await makeProfile();
const answers = path.join(profile.dir, 'dialog-answers.json');
await writeFile(answers, JSON.stringify([folder.root]));
profile.env.QUELNOR_DIALOG_ANSWERS = answers;
profile.env.LANGUAGE = 'en';
const app = await startApp({ profile });
const results = { closed: [], open: [] };
let bare;
let summary = '';
try {
  const { driver } = app;
  await driver.wait(until.elementLocated(By.css('.app[data-menu="ready"]')), PAGE_LOAD_MS);
  await driver.manage().setTimeouts({ script: SCRIPT_MS });
  pressKeys('ctrl+shift+o');
  for (const row of [path.dirname(path.dirname(folder.file)), path.dirname(folder.file), folder.file]) {
    await driver.wait(until.elementLocated(By.css(`.tree-row[data-path="${row}"]`)), PAGE_LOAD_MS).click();
  }
  const started = Date.now();
  while (!(await inPage(driver, pageLoaded, LAST_LINE))) {
    if (Date.now() - started > LOAD_MS) throw new Error('the 1 MB note did not load');
    await delay(200);
  }

  // Dirty from a first word, then a burst not measured: the first typing in a large note costs more.
  await driver.findElement(By.css('.editor-pane[data-active] .ProseMirror p')).click();
  pressKeys('End');
  execFileSync('xdotool', ['type', ' a ']);
  await driver.wait(until.elementLocated(By.css('.tab[data-dirty]')), PAGE_LOAD_MS);
  await session(driver, 1);

  // Closed and open in turn, the order swapped every round so that neither always comes first.
  for (let r = 0; r < REPEATS; r++) {
    for (const mode of r % 2 ? ['open', 'closed'] : ['closed', 'open']) {
      if (mode === 'open') summary = await openSearch(driver);
      const { rec, late } = await session(driver, BURSTS);
      results[mode].push({ ...analyse(rec), late });
      if (mode === 'open') await closeSearch(driver);
    }
  }
  bare = await inPage(driver, pageBareSearch, folder.root, QUERY, folder.file, text);
} finally {
  await app.stop();
  await profile.remove();
}

// ---- the figures ----

const all = (mode, key) => results[mode].map((r) => r[key]);
const worst = (mode, key) => Math.max(...all(mode, key));
const med = (mode, key) => median(all(mode, key));
const pausesOf = (mode, last) => results[mode].flatMap((r) => r.pauses).filter((x) => last === undefined || x.last === last);
const list = (values) => (values.length ? values.map((v) => (Number.isFinite(v) ? v.toFixed(0) : '—')).join(', ') : 'none');

console.log('');
console.log(
  `Typing in a ${(folder.bytes / MB).toFixed(1)} MB note (two folders below the root, unsaved) in the real window (WebKitGTK), ` +
    `the folder search open for "${QUERY}" (${summary}; the typed text adds hits) or closed`,
);
console.log(
  `${REPEATS} session(s) per mode in one program start, in turns, after one burst not measured: ${BURSTS} bursts of ${BURST_KEYS} real key presses ` +
    `(xdotool) ${KEY_MS} ms apart (40 a second, ${(BURSTS * BURST_KEYS * KEY_MS) / 1000} s of typing) with ${PAUSE_MS} ms pauses, then ${TAIL_MS / 1000} s idle`,
);
console.log(
  'keystroke to frame: from the key event’s own time to the next animation frame laid out after it (a key waits while the page is busy); ' +
    'stall: the longest gap between animation frames (WebKitGTK offers no long-task entries)',
);
console.log(
  `median of the sessions, the worst session in brackets; frames came every ${ms(med('closed', 'frame'))} (median) while typing; ` +
    'pauses: those the page saw (a page behind the typist takes keys in without them)',
);
console.log('');
const cols = [20, 30, 14, 22, 28];
const line = (cells) => console.log(cells.map((c, i) => (i < cols.length ? c.padEnd(cols[i]) : c)).join(''));
const both = (mode, key) => `${ms(med(mode, key))} [${ms(worst(mode, key))}]`;
line(['search panel', 'keystroke→frame p50 / p95', 'slowest key', 'stall while typing', 'stall incl. the idle tail', 'pauses']);
for (const [label, mode] of [
  ['closed', 'closed'],
  ['open, refreshing', 'open'],
]) {
  line([
    label,
    `${ms(med(mode, 'p50'))} / ${ms(med(mode, 'p95'))} [${ms(worst(mode, 'p95'))}]`,
    ms(worst(mode, 'max')),
    both(mode, 'stallTyping'),
    both(mode, 'stallAll'),
    `${pausesOf(mode).length} of ${results[mode].length * BURSTS}`,
  ]);
}

const tail = (mode) => pausesOf(mode, true);
const midway = (mode) => pausesOf(mode, false);
const sent = median(bare.overridden.map((x) => x.sent));
console.log('');
console.log(
  `the refresh ${REFRESH_QUIET_MS} ms after the last keystroke computes the note's unsaved text (1 MB) for the search on the main thread. ` +
    `The longest main-thread task ${PROBE_FROM_MS}–${PROBE_TO_MS} ms after the last keystroke (a chain of message tasks timing the gaps), ms:`,
);
console.log(
  `  alone, after the last burst:    open ${list(tail('open').map((x) => x.task))}; closed ${list(tail('closed').map((x) => x.task))}`,
);
console.log(
  `  in the pauses, the typist back ${PAUSE_MS} ms after the last keystroke (the probe cut there): open ${list(midway('open').map((x) => x.task))}; ` +
    `closed ${list(midway('closed').map((x) => x.task))}`,
);
console.log(
  `  with the search open the longest task began ${ms(median(pausesOf('open').map((x) => x.taskAt)))} after the last keystroke (median); ` +
    `the frame gap around the refresh: open ${ms(median(pausesOf('open').map((x) => x.gap)))}, closed ${ms(median(pausesOf('closed').map((x) => x.gap)))} (median)`,
);
console.log(
  `  the refresh's task: about ${ms(median(pausesOf('open').map((x) => x.task)))} (median), of which sending the 1 MB text to search_folder is ${ms(sent)}; ` +
    `the list shows the new hits ${ms(median(pausesOf('open').map((x) => x.drawn)))} after the refresh is due (median)`,
);
console.log(
  `  a bare search_folder from the page, median of 5: without overrides ${ms(median(bare.plain.map((x) => x.total)))} round trip; ` +
    `with the note's text as override ${ms(median(bare.overridden.map((x) => x.total)))} round trip, ${ms(sent)} of it holding the main thread`,
);
console.log(`  (the typist's own schedule slipped at most ${ms(Math.max(...[...results.closed, ...results.open].map((r) => r.late)))})`);
console.log('');
console.log('target: a refresh must not freeze typing: the open row beside the closed one, the refresh task beside the 25 ms between keys');
