// The formatting keys in the real window, pressed through the X server as a
// user does (the window's GTK key handling and WebKitGTK's own editing keys
// take part): Ctrl+B bolds in the document's own delimiter and saves nothing
// else, Ctrl+2 makes a heading, Alt+Down moves a block and Ctrl+Z puts it
// back, Ctrl+Shift+T inserts a table, and Ctrl+B or Ctrl+\ where they cannot
// apply (front matter, a code block) leave the document and selection alone.
import assert from 'node:assert/strict';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { makeProfile } from '../lib/driver.mjs';
import { editorText, pressKeys as press, startIn, waitFor as waitUntil } from '../lib/ui.mjs';

const PAGE_LOAD_MS = 30_000;
const STEP_MS = 15_000;

const waitFor = (what, check, ms = STEP_MS) => waitUntil(what, check, ms);
const pressKeys = (combo) => press(combo, { toWindow: true });

const FIXTURE = [
  '---',
  'title: keys',
  '---',
  '',
  'Wordy line with __strong__ text.',
  '',
  '* first bullet',
  '* second bullet',
  '',
  '```js',
  'const plainCode = 1;',
  '```',
  '',
  'Move me down.',
  '',
  'Stay here.',
  '',
  'Last paragraph.',
  '',
].join('\n');

const PANE = '.editor-pane[data-active] .ProseMirror';

/** The texts of the editor's top-level blocks. */
const blockTexts = (driver) =>
  driver.executeScript(`return [...document.querySelector(${JSON.stringify(PANE)}).children].map((el) => el.textContent);`);

const tabDirty = (driver) =>
  driver.executeScript('const tab = document.querySelector(".tab[data-active]"); return tab ? tab.hasAttribute("data-dirty") : null;');

/** Whether the page's selection is a range (not a caret). */
const hasRange = (driver) =>
  driver.executeScript('const s = window.getSelection(); return s !== null && s.rangeCount > 0 && !s.isCollapsed;');

/** Clicks the top-level block whose text starts with `start` and puts the caret at its start. */
async function caretAtStart(driver, selector, start) {
  const block = await driver.findElement(By.xpath(`//section[@data-active]//${selector}[starts-with(normalize-space(.), "${start}")]`));
  await block.click();
  pressKeys('Home');
}

/**
 * Presses `combo` where it can change nothing, then Shift alone as a marker:
 * keys reach the page in order, so once the page has seen the Shift, the
 * combination has been handled, WebKitGTK's own default action included.
 */
async function pressRefused(driver, combo) {
  await driver.executeScript('window.__keysSeen = [];');
  pressKeys(combo);
  pressKeys('shift');
  await waitFor(`the key after ${combo} arrived`, () => driver.executeScript('return window.__keysSeen.includes("Shift");'));
}

async function save(driver, file, expected) {
  pressKeys('ctrl+s');
  await waitFor('the save reaches the disk', async () => (await readFile(file, 'utf8')) === expected);
  await waitFor('the tab is clean after saving', async () => (await tabDirty(driver)) === false);
}

test('formatting keys act in the editor, and refused ones leave the document alone', async () => {
  const profile = await makeProfile();
  profile.env.LANGUAGE = 'en';
  const docs = path.join(profile.dir, 'docs');
  const file = path.join(docs, 'keys.md');
  await mkdir(docs, { recursive: true });
  await writeFile(file, FIXTURE);
  try {
    const app = await startIn(docs, profile, ['keys.md']);
    const { driver } = app;
    try {
      await driver.wait(until.elementLocated(By.css('.editor-pane[data-active][data-ready] .ProseMirror')), PAGE_LOAD_MS);
      await driver.wait(until.elementLocated(By.css('.app[data-menu="ready"]')), STEP_MS);
      await driver.executeScript('window.__keysSeen = []; window.addEventListener("keydown", (e) => window.__keysSeen.push(e.key), true);');

      // Ctrl+B on a selected word: the document's own "__" and nothing else.
      await caretAtStart(driver, 'p', 'Wordy line');
      for (let i = 0; i < 5; i++) pressKeys('shift+Right');
      await waitFor('the word is selected', () => hasRange(driver));
      pressKeys('ctrl+b');
      await waitFor('the word turns bold', async () =>
        driver.executeScript(
          `return [...document.querySelectorAll(${JSON.stringify(PANE + ' strong')})].some((el) => el.textContent === "Wordy");`,
        ),
      );
      let expected = FIXTURE.replace('Wordy line', '__Wordy__ line');
      await save(driver, file, expected);

      // Alt+Down moves the block below its neighbour; Ctrl+Z puts it back.
      const order = await blockTexts(driver);
      await caretAtStart(driver, 'p', 'Move me');
      pressKeys('alt+Down');
      await waitFor('the block moves down', async () => {
        const now = await blockTexts(driver);
        return (
          now.indexOf('Move me down.') === order.indexOf('Move me down.') + 1 &&
          now.indexOf('Stay here.') === order.indexOf('Stay here.') - 1
        );
      });
      pressKeys('ctrl+z');
      await waitFor('undo puts the block back', async () => JSON.stringify(await blockTexts(driver)) === JSON.stringify(order));

      // Ctrl+2 makes a heading.
      await caretAtStart(driver, 'p', 'Last paragraph');
      pressKeys('ctrl+2');
      await waitFor('the paragraph becomes a heading', async () =>
        driver.executeScript(
          `return [...document.querySelectorAll(${JSON.stringify(PANE + ' h2')})].some((el) => el.textContent === "Last paragraph.");`,
        ),
      );
      expected = expected.replace('Last paragraph.', '## Last paragraph.');
      await save(driver, file, expected);

      // Ctrl+B with the caret in front matter, then in a code block: consumed,
      // so neither the editor nor WebKitGTK's own bold touches the document.
      await caretAtStart(driver, 'pre', 'title: keys');
      await pressRefused(driver, 'ctrl+b');
      assert.equal(await tabDirty(driver), false, 'Ctrl+B in front matter leaves the tab clean');
      await caretAtStart(driver, 'pre', 'const plainCode');
      await pressRefused(driver, 'ctrl+b');
      assert.equal(await tabDirty(driver), false, 'Ctrl+B in a code block leaves the tab clean');
      // WebKitGTK's own Ctrl+\ drops the selection when the key is left to it.
      await caretAtStart(driver, 'pre', 'title: keys');
      for (let i = 0; i < 3; i++) pressKeys('shift+Right');
      await waitFor('part of the front matter is selected', () => hasRange(driver));
      await pressRefused(driver, 'ctrl+backslash');
      assert.equal(await hasRange(driver), true, 'Ctrl+\\ in front matter keeps the selection');
      assert.equal(await tabDirty(driver), false, 'Ctrl+\\ in front matter leaves the tab clean');
      assert.equal(await readFile(file, 'utf8'), expected);

      // Ctrl+Shift+T inserts a table below the caret's block.
      await caretAtStart(driver, 'p', 'Stay here');
      pressKeys('ctrl+shift+t');
      await waitFor('a table appears', async () =>
        driver.executeScript(`return document.querySelector(${JSON.stringify(PANE + ' table')}) !== null;`),
      );
      const texts = await blockTexts(driver);
      assert.ok((await editorText(driver)).includes('Stay here.'));
      assert.equal(await tabDirty(driver), true);
      const tableAt = await driver.executeScript(
        `return [...document.querySelector(${JSON.stringify(PANE)}).children].findIndex((el) => el.querySelector("table") !== null || el.tagName === "TABLE");`,
      );
      assert.equal(tableAt, texts.indexOf('Stay here.') + 1, 'the table follows the caret block');
    } finally {
      await app.stop();
    }
  } finally {
    await profile.remove();
  }
});
