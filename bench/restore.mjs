// The restart-to-update session in the real program under WebDriver.
// 1. A start that restores five 1 MB documents (the active one last in tab
//    order) beside a start with that document alone on the command line, in
//    the same run: launch to the active document shown and editable.
// 2. Quitting with one unsaved document, answered Don't Save through the
//    scripted dialog answers: from the answer to the end of the process.
// Prints figures only.
import { existsSync, readFileSync, statSync } from 'node:fs';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { By, until } from '../e2e/node_modules/selenium-webdriver/index.js';
import { makeProfile, startApp } from '../e2e/lib/driver.mjs';
import { startWindowManager } from '../e2e/lib/desktop.mjs';
import { pressKeys } from '../e2e/lib/ui.mjs';
import { largeDocument } from './lib/documents.mjs';
import { programPid } from './lib/processes.mjs';

const DOC_BYTES = 1 << 20;
const DOCS = 5;
const LOAD_MS = 180_000;
const runs = Number(process.env.RUNS ?? 5);

const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];

// The program's log is kept out of the figures unless VERBOSE is set.
const writeErr = process.stderr.write.bind(process.stderr);
process.stderr.write = (chunk, ...rest) =>
  String(chunk).startsWith('[app/driver]') && !process.env.VERBOSE ? true : writeErr(chunk, ...rest);

const text = largeDocument(DOC_BYTES);
const docText = (n) => `# Document ${n}\n\n${text}`;

/** Waits until document `n` is the active tab, its editor built, drawn and editable. */
function shownAndEditable(driver, n) {
  return driver.wait(
    () =>
      driver.executeScript(
        `const tab = document.querySelector('.tab[data-active] .tab-title');
         const pane = document.querySelector('.editor-pane[data-active][data-ready] .ProseMirror');
         return tab?.textContent === arguments[0] && pane !== null && pane.isContentEditable &&
           pane.firstElementChild?.textContent === arguments[1];`,
        `doc${n}.md`,
        `Document ${n}`,
      ),
    LOAD_MS,
  );
}

/** Launch to document `n` shown and editable, in ms. */
async function timedStart(profile, args, n) {
  const t0 = performance.now();
  const app = await startApp({ profile, extraArgs: args });
  try {
    await shownAndEditable(app.driver, n);
    return performance.now() - t0;
  } finally {
    await app.stop();
  }
}

async function restoreRun() {
  const profile = await makeProfile();
  try {
    const paths = [];
    for (let n = 1; n <= DOCS; n++) {
      const file = path.join(profile.dir, `doc${n}.md`);
      await writeFile(file, docText(n));
      paths.push(file);
    }
    const active = paths[DOCS - 1];
    const alone = await timedStart(profile, [active], DOCS);
    // The record as a restart writes it, stored through the page just before the start that reads it.
    const setup = await startApp({ profile });
    try {
      await setup.driver.wait(until.elementLocated(By.css('.app[data-menu="ready"]')), LOAD_MS);
      await setup.driver.executeScript(
        'localStorage.setItem("quelnor.updateSession", JSON.stringify({ paths: arguments[0], active: arguments[1], split: null, at: Date.now() }));',
        paths,
        active,
      );
    } finally {
      await setup.stop();
    }
    const restored = await timedStart(profile, [], DOCS);
    return { alone, restored };
  } finally {
    await profile.remove();
  }
}

/** Whether process `pid` has ended (a zombie has). */
function ended(pid) {
  if (!existsSync(`/proc/${pid}`)) return true;
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return /^[ZX]/.test(stat.slice(stat.lastIndexOf(')') + 2));
  } catch {
    return true;
  }
}

async function quitRun() {
  const profile = await makeProfile();
  profile.env.LANGUAGE = 'en';
  const answers = path.join(profile.dir, 'dialog-answers.json');
  await writeFile(answers, JSON.stringify(['Don’t Save']));
  profile.env.QUELNOR_DIALOG_ANSWERS = answers;
  const file = path.join(profile.dir, 'doc1.md');
  await writeFile(file, docText(1));
  const app = await startApp({ profile, extraArgs: [file] });
  try {
    const { driver } = app;
    await driver.wait(until.elementLocated(By.css('.app[data-menu="ready"]')), LOAD_MS);
    await shownAndEditable(driver, 1);
    await driver.findElement(By.css('.editor-pane[data-active] .ProseMirror')).sendKeys('edited ');
    await driver.wait(until.elementLocated(By.css('.tab[data-active][data-dirty]')), LOAD_MS);
    const pid = programPid(profile.dir);
    pressKeys('ctrl+q', { toWindow: true });
    await delay(200);
    pressKeys('ctrl+q', { toWindow: true });
    const deadline = performance.now() + LOAD_MS;
    while (!ended(pid)) {
      if (performance.now() > deadline) throw new Error('the program did not end after the answer');
      await delay(1);
    }
    const endedAt = performance.timeOrigin + performance.now();
    // The program takes the scripted answer off the file as it answers: the
    // file's time is the answer's. (The log line telling it comes through a
    // pipe and, on a busy machine, can arrive after the end.)
    if (readFileSync(answers, 'utf8') !== '[]') throw new Error('the program ended without asking');
    return endedAt - statSync(answers).mtimeMs;
  } finally {
    await app.stop();
    await profile.remove();
  }
}

const alone = [];
const restored = [];
for (let i = 0; i < runs; i++) {
  const run = await restoreRun();
  alone.push(run.alone);
  restored.push(run.restored);
}
const a = median(alone);
const r = median(restored);
console.log(`documents: ${DOCS} × ${(Buffer.byteLength(docText(1)) / 1e6).toFixed(2)} MB of Markdown, the active one last`);
console.log(`launch to the active document shown and editable, median of ${runs}:`);
console.log(`  restoring ${DOCS} documents:        ${r.toFixed(0)} ms   (runs: ${restored.map((v) => v.toFixed(0)).join(', ')})`);
console.log(`  that document alone (argument):  ${a.toFixed(0)} ms   (runs: ${alone.map((v) => v.toFixed(0)).join(', ')})`);
console.log(`  ratio: ${(r / a).toFixed(2)}× (target ≤ 1.5×)`);

const wm = await startWindowManager();
try {
  const exits = [];
  for (let i = 0; i < runs; i++) exits.push(await quitRun());
  console.log(
    `last unsaved-changes answer to process exit, median of ${runs}: ${median(exits).toFixed(0)} ms   (runs: ${exits.map((v) => v.toFixed(0)).join(', ')})`,
  );
} finally {
  await wm.stop();
}
