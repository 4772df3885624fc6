// Endurance of the real program under WebDriver: a 1 MB Markdown document is
// opened (handed over by a second launch, as a file manager does), edited (a
// word typed), saved (Ctrl+S) and closed (Ctrl+W), again and again. Prints
// the resident memory of the program and of its web process after chosen
// cycles and after an idle pause at the end, and the time of every cycle.
// Prints figures only.
import { execFileSync } from 'node:child_process';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { By, until } from '../e2e/node_modules/selenium-webdriver/index.js';
import { launchAgain, makeProfile, startApp } from '../e2e/lib/driver.mjs';
import { pressKeys, waitFor, windowId } from '../e2e/lib/ui.mjs';
import { largeDocument } from './lib/documents.mjs';
import { memoryOf } from './lib/processes.mjs';

const DOC_BYTES = 1 << 20;
const CYCLES = Number(process.env.CYCLES ?? 30);
/** Cycles after which memory is read. */
const REPORT_AT = new Set([1, 10, CYCLES]);
/**
 * Memory is read over this quiet time and the lowest reading kept: freed
 * memory goes back only once the engine's collector has run, which a single
 * reading may catch before or after.
 */
const SETTLE_MS = Number(process.env.SETTLE_MS ?? 5_000);
const SAMPLE_MS = 250;
const IDLE_MS = 10_000;
const STEP_MS = 120_000;

/** A second launch with the file: it hands the file to the running program and exits. */
async function openInRunning(profile, file) {
  const { code, stderr } = await launchAgain(profile, [file]);
  if (code !== 0) throw new Error(`the second launch exited with ${code}\n${stderr}`);
}

/**
 * Types `text` through the X server, as a keyboard does (WebDriver's own key
 * actions stalled after the first key in a reopened document).
 */
function typeText(text) {
  const win = windowId();
  execFileSync('xdotool', ['windowfocus', '--sync', win]);
  execFileSync('xdotool', ['type', '--delay', '20', text]);
}

/** The lowest resident memory of the program and of its web process over the next `ms`. */
async function settledMemory(profileDir, ms) {
  let low = memoryOf(profileDir);
  for (const end = Date.now() + ms; Date.now() < end;) {
    await delay(SAMPLE_MS);
    const now = memoryOf(profileDir);
    low = { app: Math.min(low.app, now.app), web: Math.min(low.web, now.web) };
  }
  return low;
}

const tabState = (driver) =>
  driver.executeScript(`return {
    tabs: [...document.querySelectorAll('.tab .tab-title')].map((t) => t.textContent),
    active: document.querySelector('.tab[data-active] .tab-title')?.textContent ?? null,
    dirty: document.querySelector('.tab[data-active]')?.hasAttribute('data-dirty') ?? false,
    shown: document.querySelector('.editor-pane[data-active][data-ready] .ProseMirror')?.childElementCount ?? 0,
  };`);

/** The text of the active document's first paragraph. */
const firstParagraph = (driver) =>
  driver.executeScript(`return document.querySelector('.editor-pane[data-active] .ProseMirror > p')?.textContent ?? null;`);

const ms = (t0) => performance.now() - t0;
const fmt = (n) => n.toFixed(0).padStart(6);

const text = largeDocument(DOC_BYTES);
const profile = await makeProfile();
profile.env.LANGUAGE = 'en';
const docs = path.join(profile.dir, 'docs');
const file = path.join(docs, 'large.md');
await mkdir(docs, { recursive: true });
await writeFile(file, text);
const name = path.basename(file);

const cycles = [];
const memory = [];
const app = await startApp({ profile });
try {
  const { driver } = app;
  await driver.wait(until.elementLocated(By.css('.app[data-menu="ready"]')), STEP_MS);
  await driver.wait(until.elementLocated(By.css('.editor-pane[data-active][data-ready]')), STEP_MS);
  memory.push({ after: 'start (empty tab)', ...memoryOf(profile.dir) });

  for (let cycle = 1; cycle <= CYCLES; cycle++) {
    const t0 = performance.now();
    await openInRunning(profile, file);
    await waitFor(
      'the document is shown',
      async () => {
        const s = await tabState(driver);
        return (s.active === name && s.tabs.length === 1 && s.shown > 0) || s;
      },
      STEP_MS,
      20,
    );
    const open = ms(t0);

    const t1 = performance.now();
    const before = await firstParagraph(driver);
    const word = ` Kestrel${cycle}`;
    await driver.findElement(By.css('.editor-pane[data-active] .ProseMirror > p')).click();
    typeText(word);
    await waitFor(
      'the word shows',
      async () => {
        const now = await firstParagraph(driver);
        return (now !== before && now?.includes(word.trim())) || now;
      },
      STEP_MS,
      20,
    );
    const edit = ms(t1);

    const t2 = performance.now();
    pressKeys('ctrl+s');
    await waitFor('the save reaches the disk', async () => (await readFile(file, 'utf8')).includes(word), STEP_MS, 20);
    await waitFor('the tab is clean', async () => !(await tabState(driver)).dirty, STEP_MS, 20);
    const save = ms(t2);

    const t3 = performance.now();
    pressKeys('ctrl+w');
    await waitFor(
      'the tab is closed',
      async () => {
        const s = await tabState(driver);
        return (s.tabs.length === 1 && s.active !== name) || s;
      },
      STEP_MS,
      20,
    );
    const close = ms(t3);
    const total = ms(t0);
    cycles.push({ cycle, total });
    process.stdout.write(
      `cycle ${String(cycle).padStart(2)}: ${fmt(total)} ms (open ${fmt(open)}, edit ${fmt(edit)}, save ${fmt(save)}, close ${fmt(close)})\n`,
    );

    if (REPORT_AT.has(cycle)) memory.push({ after: `cycle ${cycle}`, ...(await settledMemory(profile.dir, SETTLE_MS)) });
  }
  memory.push({ after: `${IDLE_MS / 1000} s idle`, ...(await settledMemory(profile.dir, IDLE_MS)) });
} finally {
  await app.stop();
  await profile.remove();
}

console.log(`\ndocument: ${(Buffer.byteLength(text) / 1e6).toFixed(2)} MB of Markdown, ${CYCLES} cycles of open, edit, save, close`);
console.log(`resident memory (the lowest reading in the ${SETTLE_MS / 1000} s after the cycle, or over the idle time):`);
for (const m of memory)
  console.log(`  after ${m.after.padEnd(18)} web process ${m.web.toFixed(0).padStart(5)} MB   program ${m.app.toFixed(0).padStart(5)} MB`);
const first = memory.find((m) => m.after === 'cycle 1');
const last = memory.find((m) => m.after === `cycle ${CYCLES}`);
if (first && last && first !== last) {
  console.log(
    `growth from cycle 1 to cycle ${CYCLES}: web process ${(last.web - first.web).toFixed(0)} MB, program ${(last.app - first.app).toFixed(0)} MB`,
  );
}
const mean = (list) => list.reduce((n, c) => n + c.total, 0) / list.length;
const tenth = Math.max(1, Math.floor(cycles.length / 10));
console.log(
  `cycle time: first ${cycles[0].total.toFixed(0)} ms, last ${cycles.at(-1).total.toFixed(0)} ms; ` +
    `mean of the first ${tenth} ${mean(cycles.slice(0, tenth)).toFixed(0)} ms, of the last ${tenth} ${mean(cycles.slice(-tenth)).toFixed(0)} ms`,
);
