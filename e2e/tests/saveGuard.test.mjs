// Saving in the real window, with the guard against replacing someone else's
// version: a plain save writes the typed word, while a save over a file that
// another program changed in the meantime asks first, and "no" leaves the
// other program's version on disk untouched.
import assert from 'node:assert/strict';
import { chmod, mkdir, readdir, readFile, stat, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { setTimeout as delay } from 'node:timers/promises';
import { By, until } from 'selenium-webdriver';
import { answerDialogs, makeProfile } from '../lib/driver.mjs';
import { editorText, pressKeys, startIn, waitFor } from '../lib/ui.mjs';

const PAGE_LOAD_MS = 30_000;
const STEP_MS = 10_000;
// After "no", nothing announces that the save gave up; a write, had one been
// issued, would land well within this.
const SETTLE_MS = 750;

const ORIGINAL = [
  '# Trip log',
  '',
  'Monday we walked along the river.',
  '',
  'Tuesday it rained all day.',
  '',
  'Wednesday the ferry was late.',
  '',
].join('\n');
const FIRST_WORD = ' Kestrel';
const SAVED = ORIGINAL.replace('along the river.', `along the river.${FIRST_WORD}`);
const SECOND_WORD = ' Heron';
// What the other program writes while the tab holds the second, unsaved word.
const OUTSIDE = SAVED.replace('Wednesday the ferry was late.', 'Wednesday the ferry was late, said the other program.');

const tabDirty = async (driver) => (await driver.findElements(By.css('.tab[data-active][data-dirty]'))).length === 1;

/** Waits for the document in the editor and for the menu, so typing and keys land. */
async function waitUntilEditable(driver) {
  await driver.wait(until.elementLocated(By.css('.editor-pane[data-active][data-ready] .ProseMirror')), PAGE_LOAD_MS);
  await waitFor('the file is in the editor', async () => (await editorText(driver))?.includes('Wednesday the ferry was late.') ?? false);
  await driver.wait(until.elementLocated(By.css('.app[data-menu="ready"]')), STEP_MS);
}

/** Clicks into the paragraph starting with `start`, moves to its end and types `words`. */
async function typeAtEnd(driver, start, words) {
  const paragraph = await driver.findElement(By.xpath(`//section[@data-active]//p[starts-with(., "${start}")]`));
  await paragraph.click();
  await driver.actions().sendKeys('\uE010', words).perform(); // End, then the words
  await waitFor(`"${words.trim()}" shows`, async () => (await editorText(driver))?.includes(words.trim()) ?? false);
}

/** The questions answered from the scripted answers, as the app logged them. */
function askedQuestions(output) {
  return output
    .split('\n')
    .map((line) => line.match(/\[dialog\] scripted answer (.*) to title (".*") message (".*")$/))
    .filter(Boolean)
    .map(([, answer, title, message]) => ({ answer: JSON.parse(answer), title: JSON.parse(title), message: JSON.parse(message) }));
}

test('a save writes the edit, and a save over an outside change asks and keeps the outside version on "no"', async () => {
  const profile = await makeProfile();
  profile.env.LANGUAGE = 'en';
  // An empty list closes any dialog without a choice, so an unexpected question cannot hang the run.
  const answers = await answerDialogs(profile, []);
  const docs = path.join(profile.dir, 'docs');
  const file = path.join(docs, 'trip.md');
  await mkdir(docs, { recursive: true });
  await writeFile(file, ORIGINAL);
  try {
    const app = await startIn(docs, profile, ['trip.md']);
    const { driver } = app;
    try {
      await waitUntilEditable(driver);

      // A plain save: no question, the word reaches the disk.
      await typeAtEnd(driver, 'Monday', FIRST_WORD);
      await waitFor('the tab is marked unsaved', () => tabDirty(driver));
      pressKeys('ctrl+s');
      await waitFor('the save reaches the disk', async () => (await readFile(file, 'utf8')) !== ORIGINAL);
      assert.deepEqual(await readFile(file), Buffer.from(SAVED));
      await waitFor('the tab is clean again', async () => !(await tabDirty(driver)));
      assert.deepEqual(askedQuestions(app.output()), [], 'a save onto an unchanged file asks nothing');

      // Unsaved edits, then another program writes the file.
      await typeAtEnd(driver, 'Tuesday', SECOND_WORD);
      await waitFor('the tab is marked unsaved', () => tabDirty(driver));
      await writeFile(file, OUTSIDE);
      // The tab keeps the typing and holds the disk version back.
      await driver.wait(until.elementLocated(By.css('.external-bar')), STEP_MS);
      assert.ok((await editorText(driver)).includes(SECOND_WORD.trim()));

      await writeFile(answers, JSON.stringify(['Cancel']));
      pressKeys('ctrl+s');
      await waitFor('the overwrite question is answered', async () => askedQuestions(app.output()).length > 0);
      assert.deepEqual(askedQuestions(app.output()), [
        {
          answer: 'Cancel',
          title: '“trip.md” was changed outside Quelnor',
          message: 'This file was changed outside Quelnor. Replace it with your version?',
        },
      ]);
      assert.equal(await readFile(answers, 'utf8'), '[]', 'the answer was taken');

      await delay(SETTLE_MS);
      assert.deepEqual(await readFile(file), Buffer.from(OUTSIDE), 'the outside version stays on disk');
      assert.equal(await tabDirty(driver), true, 'the typing is still unsaved');
      assert.ok((await editorText(driver)).includes(SECOND_WORD.trim()));
    } finally {
      await app.stop();
    }
  } finally {
    await profile.remove();
  }
});

test('a read-only file is never replaced: the save says why and the tab keeps the typing', async () => {
  const profile = await makeProfile();
  profile.env.LANGUAGE = 'en';
  const docs = path.join(profile.dir, 'docs');
  const file = path.join(docs, 'kept.md');
  await mkdir(docs, { recursive: true });
  await writeFile(file, ORIGINAL);
  await chmod(file, 0o444);
  try {
    const app = await startIn(docs, profile, ['kept.md']);
    const { driver } = app;
    try {
      await waitUntilEditable(driver);

      await typeAtEnd(driver, 'Monday', FIRST_WORD);
      await waitFor('the tab is marked unsaved', () => tabDirty(driver));
      pressKeys('ctrl+s');
      const toasts = () => driver.executeScript('return [...document.querySelectorAll(".toast-message")].map((t) => t.textContent);');
      await waitFor('the refusal is shown', async () => (await toasts()).some((t) => t.includes('read-only')));

      assert.deepEqual(await readFile(file), Buffer.from(ORIGINAL), 'the file keeps its bytes');
      assert.equal((await stat(file)).mode & 0o777, 0o444, 'and its mode');
      assert.equal(await tabDirty(driver), true, 'the typing is still unsaved');
      assert.deepEqual((await readdir(docs)).sort(), ['kept.md'], 'nothing is left beside it');
    } finally {
      await app.stop();
    }
  } finally {
    await profile.remove();
  }
});
