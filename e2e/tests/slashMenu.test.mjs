// The slash menu in the real window: "/" typed in an empty paragraph lists
// every insertion, typing filters the list, Enter inserts the chosen table
// with the caret in its first cell, and the saved file holds that table in
// the file's own table style with every other byte as it was. Escape closes
// the menu and leaves the typed slash.
import assert from 'node:assert/strict';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { By, Key, until } from 'selenium-webdriver';
import { makeProfile } from '../lib/driver.mjs';
import { editorSettled, editorText, pressKeys, startIn, waitFor as waitUntil } from '../lib/ui.mjs';

const PAGE_LOAD_MS = 30_000;
const STEP_MS = 15_000;

const waitFor = (what, check, ms = STEP_MS) => waitUntil(what, check, ms);

// A table whose cells have no blanks around them: the new one must be written the same way.
const FIXTURE = ['# Slash menu', '', '|Name|Value|Note|', '|---|---|---|', '|a|1|x|', '|b|2|y|', '', 'Last paragraph.', ''].join('\n');

const LAST = 'Last paragraph.';

/** The labels of the menu's rows and which one is selected, or null while no menu shows. */
const menuRows = (driver) =>
  driver.executeScript(`
    const menu = document.querySelector(".slash-menu");
    if (!menu) return null;
    return [...menu.querySelectorAll(".slash-menu-item")].map((row) => (row.getAttribute("aria-selected") === "true" ? "*" : "") + row.textContent);
  `);

/** Opens the fixture and puts the caret into a new empty paragraph after its last one. */
async function openAtNewParagraph(name) {
  const profile = await makeProfile();
  profile.env.LANGUAGE = 'en';
  const docs = path.join(profile.dir, 'docs');
  const file = path.join(docs, name);
  await mkdir(docs, { recursive: true });
  await writeFile(file, FIXTURE);
  const app = await startIn(docs, profile, [name]);
  const { driver } = app;
  // The document's own pane, not a blank one shown before it.
  const paragraph = await driver.wait(
    until.elementLocated(By.xpath(`//section[@data-active and @data-ready]//p[starts-with(., "${LAST}")]`)),
    PAGE_LOAD_MS,
  );
  // Keys sent to the editor before the page has built its menu bar can be lost.
  await editorSettled(driver);
  await paragraph.click();
  await driver.actions().sendKeys(Key.END, Key.ENTER).perform();
  return { profile, file, app, driver };
}

test('a table chosen from the slash menu is inserted and saved in the file table style', async () => {
  const { profile, file, app, driver } = await openAtNewParagraph('table.md');
  try {
    await driver.actions().sendKeys('/').perform();
    await waitFor('the menu lists all fifteen insertions', async () => (await menuRows(driver))?.length === 15);
    const menu = await driver.findElement(By.css('.slash-menu'));
    assert.equal(await menu.getAttribute('role'), 'listbox');
    assert.equal(await menu.getAttribute('aria-label'), 'Insert');

    await driver.actions().sendKeys('ta').perform();
    await waitFor('the list is filtered', async () => {
      const rows = await menuRows(driver);
      return JSON.stringify(rows) === JSON.stringify(['*☑Task list', '▦Table', '❝Quote']) || rows;
    });
    await driver.actions().sendKeys('b').perform();
    await waitFor('only the table is left', async () => {
      const rows = await menuRows(driver);
      return JSON.stringify(rows) === JSON.stringify(['*▦Table']) || rows;
    });

    await driver.actions().sendKeys(Key.ENTER).perform();
    await waitFor('the menu is gone', async () => (await menuRows(driver)) === null);
    const shape = () =>
      driver.executeScript(`
        const table = document.querySelector(".editor-pane[data-active] .ProseMirror table");
        return table ? [...table.querySelectorAll("tr")].map((row) => row.querySelectorAll("th, td").length) : null;
      `);
    await waitFor('a 3 × 3 table is in the editor', async () => JSON.stringify(await shape()) === '[3,3,3]' || (await shape()));
    // Two tables now: the file's and the new one, with the caret in the new one's first cell.
    await driver.actions().sendKeys('zebra').perform();
    await waitFor('the word lands in the first cell of the new table', () =>
      driver.executeScript(`
        const tables = document.querySelectorAll(".editor-pane[data-active] .ProseMirror table");
        return tables.length === 2 && tables[1].querySelector("th").textContent === "zebra";
      `),
    );
    assert.ok(!(await editorText(driver)).includes('/tab'), 'the typed query is gone');

    await driver.wait(until.elementLocated(By.css('.app[data-menu="ready"]')), STEP_MS);
    pressKeys('ctrl+s', { toWindow: true });
    await waitFor('the save reaches the disk', async () => (await readFile(file, 'utf8')) !== FIXTURE);
    const saved = await readFile(file, 'utf8');
    assert.equal(
      saved,
      `${FIXTURE}\n|zebra|||\n|---|---|---|\n||||\n||||\n`,
      'the new table in the file style, every other byte as before',
    );
  } finally {
    await app.stop();
    await profile.remove();
  }
});

test('Escape closes the slash menu and leaves the slash typed', async () => {
  const { profile, app, driver } = await openAtNewParagraph('escape.md');
  try {
    await driver.actions().sendKeys('/').perform();
    await waitFor('the menu shows', async () => (await menuRows(driver))?.length === 15);
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitFor('the menu is gone', async () => (await menuRows(driver)) === null);
    await driver.actions().sendKeys('x').perform();
    await waitFor('typing goes on after the slash without a menu', async () => (await editorText(driver))?.endsWith(`${LAST}/x`) ?? false);
    assert.equal(await menuRows(driver), null);
  } finally {
    await app.stop();
    await profile.remove();
  }
});
