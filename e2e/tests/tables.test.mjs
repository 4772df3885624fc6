// Keys in tables in the real window, pressed through the X server: typing in
// a cell, Tab to the next one and Ctrl+Enter for a new row change only that
// table in the saved file; Ctrl+A takes the cell, then the document; a typed
// "| a | b |" line and Enter become a table with the caret in its body.
import assert from 'node:assert/strict';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { makeProfile } from '../lib/driver.mjs';
import { pressKeys as press, startIn, typeText, waitFor as waitUntil } from '../lib/ui.mjs';

const PAGE_LOAD_MS = 30_000;
const STEP_MS = 15_000;

const waitFor = (what, check, ms = STEP_MS) => waitUntil(what, check, ms);
const pressKeys = (combo) => press(combo, { toWindow: true });

const BEFORE = ['Intro paragraph.', '', '| h1 | h2 |', '| -- | -- |', '| a  | b  |', ''];
const AFTER = ['Between.', '', '| Name   | Qty |', '| :----- | --: |', '| Apples |   3 |', '', 'Last.', ''];
const FIXTURE = [...BEFORE, ...AFTER].join('\n');

const PANE = '.editor-pane[data-active] .ProseMirror';

const tabDirty = (driver) =>
  driver.executeScript('const tab = document.querySelector(".tab[data-active]"); return tab ? tab.hasAttribute("data-dirty") : null;');

const selectedText = (driver) => driver.executeScript('return String(window.getSelection());');

/** Clicks the element of `selector` in the active pane whose text is `text`, and puts the caret at its end. */
async function caretAtEnd(driver, selector, text) {
  const el = await driver.findElement(By.xpath(`//section[@data-active]//${selector}[normalize-space(.)="${text}"]`));
  await el.click();
  pressKeys('End');
}

async function save(driver, file, expected) {
  pressKeys('ctrl+s');
  await waitFor('the save reaches the disk', async () => (await readFile(file, 'utf8')) === expected);
  await waitFor('the tab is clean after saving', async () => (await tabDirty(driver)) === false);
}

test('keys in a table change only that table, and a typed bar row becomes a table', async () => {
  const profile = await makeProfile();
  profile.env.LANGUAGE = 'en';
  const docs = path.join(profile.dir, 'docs');
  const file = path.join(docs, 'tables.md');
  await mkdir(docs, { recursive: true });
  await writeFile(file, FIXTURE);
  try {
    const app = await startIn(docs, profile, ['tables.md']);
    const { driver } = app;
    try {
      await driver.wait(until.elementLocated(By.css('.editor-pane[data-active][data-ready] .ProseMirror')), PAGE_LOAD_MS);
      await driver.wait(until.elementLocated(By.css('.app[data-menu="ready"]')), STEP_MS);

      // Type in a cell, Tab, type, Ctrl+Enter, type.
      await caretAtEnd(driver, 'td', 'a');
      typeText('X');
      pressKeys('Tab');
      typeText('Y');
      pressKeys('ctrl+Return');
      typeText('Z');
      await waitFor('the new row holds the text', async () =>
        driver.executeScript(
          `const rows = document.querySelector(${JSON.stringify(PANE + ' table')}).querySelectorAll("tr");
           return rows.length === 3 && rows[2].textContent === "Z";`,
        ),
      );
      const table = ['| h1 | h2 |', '| -- | -- |', '| aX | bY |', '|    | Z  |', ''];
      let expected = [...BEFORE.slice(0, 2), ...table, ...AFTER].join('\n');
      await save(driver, file, expected);

      // The caret in a table shows the table bar; a right click in a cell opens the table menu, Escape closes it.
      await waitFor('the table bar shows above the table', async () =>
        driver.executeScript(
          'const bar = document.querySelector(".editor-pane[data-active] .table-bar"); return bar !== null && bar.offsetHeight > 0;',
        ),
      );
      const cell = await driver.findElement(By.xpath('//section[@data-active]//td[normalize-space(.)="Apples"]'));
      await driver.actions().contextClick(cell).perform();
      await waitFor('the table menu opens', async () =>
        driver.executeScript('return document.querySelector(".ctx-menu[role=menu]") !== null;'),
      );
      pressKeys('Escape');
      await waitFor('the table menu closes', async () => driver.executeScript('return document.querySelector(".ctx-menu") === null;'));

      // Ctrl+A: the cell first, then the whole document.
      await caretAtEnd(driver, 'td', 'Apples');
      pressKeys('ctrl+a');
      await waitFor('the cell is selected', async () => (await selectedText(driver)) === 'Apples');
      await waitFor('the hint is shown', async () =>
        driver.executeScript('return document.body.textContent.includes("Press Ctrl+A again");'),
      );
      pressKeys('ctrl+a');
      await waitFor('the whole document is selected', async () => {
        const text = await selectedText(driver);
        return text.includes('Intro paragraph.') && text.includes('Last.');
      });
      assert.equal(await tabDirty(driver), false);

      // "| a | b |" and Enter: a two-column table, the caret in its first body cell.
      await caretAtEnd(driver, 'p', 'Last.');
      pressKeys('Return');
      typeText('| a | b |');
      pressKeys('Return');
      await waitFor('the line becomes a table', async () =>
        driver.executeScript(`return document.querySelectorAll(${JSON.stringify(PANE + ' table')}).length === 3;`),
      );
      typeText('q');
      // The new table follows the document's tables: delimiter rows at least two dashes wide.
      expected = expected + '\n| a  | b  |\n| -- | -- |\n| q  |    |\n';
      await save(driver, file, expected);
    } finally {
      await app.stop();
    }
  } finally {
    await profile.remove();
  }
});
