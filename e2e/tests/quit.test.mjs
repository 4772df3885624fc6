// Quitting in the real window with real keys under a window manager: Ctrl+Q
// pressed twice, or the window closed through the manager, asks about every
// unsaved document and ends the process only when every answer allows it.
// A save that does not go through stops the whole quit with the tab still
// unsaved; a single Ctrl+Q only shows a hint.
import assert from 'node:assert/strict';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { setTimeout as delay } from 'node:timers/promises';
import { By, until } from 'selenium-webdriver';
import { startWindowManager } from '../lib/desktop.mjs';
import { answerDialogs, makeProfile } from '../lib/driver.mjs';
import { editorText, pressKeys, startIn, waitFor, windowId } from '../lib/ui.mjs';

const PAGE_LOAD_MS = 30_000;
const STEP_MS = 10_000;
/** How long the program gets to end once the last question is answered. */
const EXIT_MS = 20_000;
/** After a quit that must not happen, the time given to a wrong exit to show. */
const SETTLE_MS = 1_000;
const CLOSE_KEY = 'A-F4';

const A_TEXT = '# Alpha\n\nThe alpha paragraph.\n\nA closing line.\n';
const B_TEXT = '# Beta\n\nThe beta paragraph.\n\nB closing line.\n';
const A_EDITED = A_TEXT.replace('The alpha paragraph.', 'The alpha paragraph. Kestrel');
const OUTSIDE = A_TEXT.replace('A closing line.', 'A closing line, said the other program.');

const SAVE_CHANGES = (name) => `Do you want to save the changes you made to “${name}”?`;

/** The questions answered from the scripted answers, as the app logged them. */
function askedQuestions(output) {
  return output
    .split('\n')
    .map((line) => line.match(/\[dialog\] scripted answer (.*) to title (".*") message (".*")$/))
    .filter(Boolean)
    .map(([, answer, , message]) => ({ answer: JSON.parse(answer), message: JSON.parse(message) }));
}

const tabDirty = (driver, name) =>
  driver.executeScript(
    `return [...document.querySelectorAll('.tab')].find((t) => t.querySelector('.tab-title')?.textContent === arguments[0])?.hasAttribute('data-dirty') ?? null;`,
    name,
  );

const toasts = (driver) => driver.executeScript('return [...document.querySelectorAll(".toast-message")].map((t) => t.textContent);');

const windowShown = () => {
  try {
    return windowId() !== '';
  } catch {
    return false;
  }
};

/** Makes the tab of `name` active, clicks into the paragraph starting with `start` and types `words` at its end. */
async function typeInto(driver, name, start, words) {
  await driver.executeScript(
    `[...document.querySelectorAll('.tab')].find((t) => t.querySelector('.tab-title')?.textContent === arguments[0]).click();`,
    name,
  );
  const paragraph = await driver.wait(
    until.elementLocated(By.xpath(`//section[@data-active][@data-ready]//p[starts-with(., "${start}")]`)),
    STEP_MS,
  );
  await paragraph.click();
  await driver.actions().sendKeys('\uE010', words).perform(); // End, then the words
  await waitFor(`"${words.trim()}" shows in ${name}`, async () => (await editorText(driver))?.includes(words.trim()) ?? false);
  await waitFor(`${name} is marked unsaved`, async () => (await tabDirty(driver, name)) === true);
}

// One window manager for the file: the manager's mark on the screen outlives it.
let wm;
before(async () => (wm = await startWindowManager({ closeKey: CLOSE_KEY })));
after(() => wm?.stop());

/**
 * A profile with a.md and b.md opened by the program, a
 * scripted answers file, and the running program whose exit is recorded;
 * `run` gets them, and everything goes afterwards.
 */
async function withQuitSetup(run) {
  const profile = await makeProfile();
  profile.env.LANGUAGE = 'en';
  // An empty list closes any dialog without a choice, so an unexpected question cannot hang the run.
  const answers = await answerDialogs(profile, []);
  const docs = path.join(profile.dir, 'docs');
  await mkdir(docs, { recursive: true });
  const a = path.join(docs, 'a.md');
  const b = path.join(docs, 'b.md');
  await writeFile(a, A_TEXT);
  await writeFile(b, B_TEXT);
  try {
    const app = await startIn(docs, profile, ['a.md', 'b.md'], { recordExit: true });
    try {
      const { driver } = app;
      await driver.wait(until.elementLocated(By.css('.editor-pane[data-active][data-ready] .ProseMirror')), PAGE_LOAD_MS);
      await driver.wait(until.elementLocated(By.css('.app[data-menu="ready"]')), STEP_MS);
      const answer = (list) => writeFile(answers, JSON.stringify(list));
      await run({ app, driver, a, b, answer, answersLeft: async () => JSON.parse(await readFile(answers, 'utf8')) });
    } finally {
      await app.stop();
    }
  } finally {
    await profile.remove();
  }
}

async function editBoth(driver) {
  await typeInto(driver, 'a.md', 'The alpha', ' Kestrel');
  await typeInto(driver, 'b.md', 'The beta', ' Heron');
}

async function waitForExit(app) {
  await waitFor('the program ends', async () => (await app.exitStatus()) !== null || 'still running', EXIT_MS);
  return app.exitStatus();
}

/** Ctrl+Q twice, as a user who means it; the first press is shown a hint. */
function quitByKeys() {
  pressKeys('ctrl+q');
  pressKeys('ctrl+q');
}

test(
  'Ctrl+Q twice, Save then Don’t Save: A is written, B is left as it was, and the program exits with 0',
  { timeout: 180_000 },
  async () => {
    await withQuitSetup(async ({ app, driver, a, b, answer }) => {
      await editBoth(driver);
      await answer(['Save', 'Don’t Save']);
      quitByKeys();
      assert.equal(await waitForExit(app), 0);
      assert.deepEqual(
        askedQuestions(app.output()).map((q) => [q.answer, q.message]),
        [
          ['Save', SAVE_CHANGES('a.md')],
          ['Don’t Save', SAVE_CHANGES('b.md')],
        ],
      );
      assert.equal(await readFile(a, 'utf8'), A_EDITED);
      assert.equal(await readFile(b, 'utf8'), B_TEXT);
    });
  },
);

test('Ctrl+Q twice, Save then Cancel: A is saved, B stays unsaved and the program keeps running', { timeout: 180_000 }, async () => {
  await withQuitSetup(async ({ app, driver, a, b, answer, answersLeft }) => {
    await editBoth(driver);
    await answer(['Save', 'Cancel']);
    quitByKeys();
    await waitFor(
      'both questions are answered',
      async () => (await answersLeft()).length === 0 && askedQuestions(app.output()).length === 2,
    );
    await waitFor('A reaches the disk', async () => (await readFile(a, 'utf8')) === A_EDITED);
    await waitFor('A is clean', async () => (await tabDirty(driver, 'a.md')) === false);
    await delay(SETTLE_MS);
    assert.equal(await app.exitStatus(), null, 'the process still runs');
    assert.ok(windowShown(), 'the window is still there');
    assert.equal(await tabDirty(driver, 'b.md'), true, 'B keeps its edit');
    assert.equal(await readFile(b, 'utf8'), B_TEXT);
  });
});

test(
  'a save refused over another program’s change stops the quit: both files keep their bytes, A stays unsaved',
  { timeout: 180_000 },
  async () => {
    await withQuitSetup(async ({ app, driver, a, b, answer, answersLeft }) => {
      await typeInto(driver, 'b.md', 'The beta', ' Heron');
      await typeInto(driver, 'a.md', 'The alpha', ' Kestrel');
      await writeFile(a, OUTSIDE);
      // The tab keeps the typing and holds the disk version back.
      await driver.wait(until.elementLocated(By.css('.external-bar')), STEP_MS);
      await answer(['Save', 'Cancel']);
      quitByKeys();
      await waitFor(
        'both questions are answered',
        async () => (await answersLeft()).length === 0 && askedQuestions(app.output()).length === 2,
      );
      assert.deepEqual(
        askedQuestions(app.output()).map((q) => [q.answer, q.message]),
        [
          ['Save', SAVE_CHANGES('a.md')],
          ['Cancel', 'This file was changed outside Quelnor. Replace it with your version?'],
        ],
      );
      await delay(SETTLE_MS);
      assert.equal(await app.exitStatus(), null, 'the process still runs');
      assert.ok(windowShown(), 'the window is still there');
      assert.equal(await readFile(a, 'utf8'), OUTSIDE);
      assert.equal(await readFile(b, 'utf8'), B_TEXT);
      assert.equal(await tabDirty(driver, 'a.md'), true, 'A keeps its edit');
      assert.equal(await tabDirty(driver, 'b.md'), true, 'B keeps its edit');
    });
  },
);

test('one Ctrl+Q only shows a hint; closing the window through the manager asks, then ends the program', { timeout: 180_000 }, async () => {
  await withQuitSetup(async ({ app, driver, a, b, answer }) => {
    await editBoth(driver);
    pressKeys('ctrl+q');
    await waitFor('the hint shows', async () => (await toasts(driver)).includes('Press Ctrl+Q again to quit Quelnor'));
    await delay(3_000);
    assert.equal(await app.exitStatus(), null, 'still running 3 s later');
    assert.ok(windowShown(), 'the window is still there');
    assert.deepEqual(askedQuestions(app.output()), [], 'nothing was asked');

    await answer(['Save', 'Don’t Save']);
    pressKeys(CLOSE_KEY.replace('A-', 'alt+'));
    assert.equal(await waitForExit(app), 0);
    assert.deepEqual(
      askedQuestions(app.output()).map((q) => [q.answer, q.message]),
      [
        ['Save', SAVE_CHANGES('a.md')],
        ['Don’t Save', SAVE_CHANGES('b.md')],
      ],
    );
    assert.equal(await readFile(a, 'utf8'), A_EDITED);
    assert.equal(await readFile(b, 'utf8'), B_TEXT);
  });
});
