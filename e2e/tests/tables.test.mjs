// Keys in tables in the real window, pressed through the X server: typing in
// a cell, Tab to the next one and Ctrl+Enter for a new row change only that
// table in the saved file; Ctrl+A takes the cell, then the document; a typed
// "| a | b |" line and Enter become a table with the caret in its body.
// A column edge dragged with the mouse changes the column's width and never
// the file, and the width comes back when the file is opened again, also
// after a restart. Shrinking a table over filled cells from the table bar's
// size grid asks first, and "Cancel" leaves table, tab and file as they were.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdir, readFile, stat, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { setTimeout as delay } from 'node:timers/promises';
import { By, until } from 'selenium-webdriver';
import { launchAgain, makeProfile } from '../lib/driver.mjs';
import {
  dragByHand,
  editorSettled,
  popupMenus,
  pressKeys as press,
  screenPoint,
  startIn,
  typeText,
  waitFor as waitUntil,
  windowId,
} from '../lib/ui.mjs';

const PAGE_LOAD_MS = 30_000;
const STEP_MS = 15_000;
// Long enough for a save or a resize that was going to happen to have happened.
const SETTLE_MS = 1_500;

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

/** The file's bytes and modification time: what any write would change. */
async function fileState(file) {
  const [bytes, info] = await Promise.all([readFile(file), stat(file)]);
  return { bytes, mtimeMs: info.mtimeMs };
}

/** The page rectangle of the first element matching `selector`, or null. */
const rectOf = (driver, selector) =>
  driver.executeScript(
    `const el = document.querySelector(arguments[0]);
     if (!el) return null;
     const r = el.getBoundingClientRect();
     return { x: r.x, y: r.y, width: r.width, height: r.height };`,
    selector,
  );

/** The drawn widths of the cells of the first row of the active pane's table. */
const columnWidths = (driver) =>
  driver.executeScript(
    'return [...document.querySelectorAll(arguments[0])].map((c) => c.getBoundingClientRect().width);',
    `${PANE} table tr:first-child > *`,
  );

/** Widths equal to within the pixel that rounding them for storage may cost. */
const sameWidths = (a, b) => a.length === b.length && a.every((w, i) => Math.abs(w - b[i]) <= 1);

/** The texts of the active pane's table, row by row. */
const tableCells = (driver) =>
  driver.executeScript(
    'return [...document.querySelector(arguments[0]).rows].map((r) => [...r.cells].map((c) => c.textContent));',
    `${PANE} table`,
  );

/** Moves the real mouse to page point (`x`, `y`) of the window. */
async function mouseTo(driver, x, y) {
  const at = await screenPoint(driver, x, y);
  execFileSync('xdotool', ['mousemove', '--sync', String(at.x), String(at.y)]);
}

/** Clicks with the real mouse in the middle of page rectangle `rect`. */
async function clickIn(driver, rect) {
  await mouseTo(driver, rect.x + rect.width / 2, rect.y + rect.height / 2);
  execFileSync('xdotool', ['click', '1']);
}

/** Waits for the table in the editor, and for the menu bar to have resized the page the mouse aims at. */
async function editorReady(driver) {
  await editorSettled(driver);
  await driver.wait(until.elementLocated(By.css(`${PANE} table`)), STEP_MS);
}

const WIDTHS_FIXTURE = [
  'Widths.',
  '',
  '| Name | Qty | Note |',
  '| ---- | --- | ---- |',
  '| Apples | 3 | red |',
  '| Pears | 5 | green |',
  '',
  'End.',
  '',
].join('\n');
const DRAG_PX = 80;

test('a column edge dragged by hand widens the column without touching the file, and the width comes back', async () => {
  const profile = await makeProfile();
  profile.env.LANGUAGE = 'en';
  const docs = path.join(profile.dir, 'docs');
  const file = path.join(docs, 'widths.md');
  await mkdir(docs, { recursive: true });
  await writeFile(file, WIDTHS_FIXTURE);
  const original = await fileState(file);
  try {
    let dragged;
    let app = await startIn(docs, profile, ['widths.md']);
    try {
      const { driver } = app;
      await editorReady(driver);
      const before = await columnWidths(driver);
      assert.equal(before.length, 3);

      // Pressed 2 px inside the first header cell's right edge (where the edge can be taken) and moved right.
      const header = await rectOf(driver, `${PANE} th`);
      const from = await screenPoint(driver, header.x + header.width - 2, header.y + header.height / 2);
      await dragByHand(from, { x: from.x + DRAG_PX, y: from.y });
      dragged = [before[0] + DRAG_PX, ...before.slice(1)];
      await waitFor('the first column is wider by the drag and the others keep their widths', async () => {
        const now = await columnWidths(driver);
        return sameWidths(now, dragged) || now;
      });
      assert.equal(await tabDirty(driver), false, 'a width is no edit of the document');

      pressKeys('ctrl+s');
      await delay(SETTLE_MS);
      assert.deepEqual(await fileState(file), original, 'Ctrl+S on the clean tab writes nothing');
      assert.equal(await tabDirty(driver), false);

      // Closed, then opened again as `quelnor widths.md` from a terminal does: in the running program.
      pressKeys('ctrl+w');
      const hasTab = () =>
        driver.executeScript('return [...document.querySelectorAll(".tab .tab-title")].some((t) => t.textContent === "widths.md");');
      await waitFor('the tab is closed', async () => (await hasTab()) === false);
      const again = await launchAgain(profile, [file]);
      assert.equal(again.code, 0, again.stderr);
      await waitFor('the file is open again', hasTab);
      await editorReady(driver);
      await waitFor('the width is back in the reopened tab', async () => {
        const now = await columnWidths(driver);
        return sameWidths(now, dragged) || now;
      });
    } finally {
      await app.stop();
    }

    // A restart with the same file: the width is still there.
    app = await startIn(docs, profile, ['widths.md']);
    try {
      const { driver } = app;
      await editorReady(driver);
      await waitFor('the width is back after a restart', async () => {
        const now = await columnWidths(driver);
        return sameWidths(now, dragged) || now;
      });
      assert.equal(await tabDirty(driver), false);
    } finally {
      await app.stop();
    }
    assert.deepEqual(await fileState(file), original, 'the file never changed');
  } finally {
    await profile.remove();
  }
});

const SHRINK_FIXTURE = [
  'Shrink.',
  '',
  '| Fruit  | Qty | Colour |',
  '| ------ | --- | ------ |',
  '| Apples | 3   | red    |',
  '| Pears  | 5   | green  |',
  '| Plums  | 7   | blue   |',
  '',
  'End.',
  '',
].join('\n');

test('shrinking a table over filled cells from the table bar asks first, and Cancel changes nothing', async () => {
  const profile = await makeProfile();
  profile.env.LANGUAGE = 'en';
  const docs = path.join(profile.dir, 'docs');
  const file = path.join(docs, 'shrink.md');
  await mkdir(docs, { recursive: true });
  await writeFile(file, SHRINK_FIXTURE);
  const original = await fileState(file);
  try {
    const app = await startIn(docs, profile, ['shrink.md']);
    try {
      const { driver } = app;
      await editorReady(driver);
      const table = [
        ['Fruit', 'Qty', 'Colour'],
        ['Apples', '3', 'red'],
        ['Pears', '5', 'green'],
        ['Plums', '7', 'blue'],
      ];
      assert.deepEqual(await tableCells(driver), table);

      // A click in a cell puts the caret there, and the table bar shows above the table.
      const apples = await driver.executeScript(
        `const cell = [...document.querySelectorAll(arguments[0])].find((c) => c.textContent === "Apples");
         const r = cell.getBoundingClientRect();
         return { x: r.x, y: r.y, width: r.width, height: r.height };`,
        `${PANE} td`,
      );
      await clickIn(driver, apples);
      const BAR = '.editor-pane[data-active] .table-bar';
      await waitFor('the table bar shows above the table', async () =>
        driver.executeScript(
          'const bar = document.querySelector(arguments[0]); return bar !== null && bar.offsetHeight > 0 && bar.style.visibility !== "hidden";',
          BAR,
        ),
      );

      // Resize Table opens the size grid; hovering a cell chooses its size, a click picks it.
      await clickIn(driver, await rectOf(driver, `${BAR} .tb-btn-dropdown`));
      await waitFor('the size grid opens', async () => (await rectOf(driver, `${BAR} .tb-grid`)) !== null);
      // Three rows by two columns: the Plums row and the Colour column would go, six filled cells.
      const smaller = await rectOf(driver, `${BAR} .tb-grid-cell[aria-label="3 × 2"]`);
      await mouseTo(driver, smaller.x + smaller.width / 2, smaller.y + smaller.height / 2);
      await waitFor('hovering chooses 3 × 2', async () =>
        driver.executeScript('return document.querySelector(arguments[0])?.textContent === "3 × 2";', `${BAR} .tb-grid-label`),
      );
      const main = windowId();
      execFileSync('xdotool', ['click', '1']);

      // The app's warning opens in a window of its own; its button row is Cancel on the left half, Delete on the right.
      let dialog;
      await waitFor('the warning dialog opens', () => {
        [dialog] = popupMenus(main);
        return dialog !== undefined || 'no dialog window';
      });
      const cancel = { x: Math.round(dialog.x + dialog.width / 4), y: dialog.y + dialog.height - 18 };
      execFileSync('xdotool', ['mousemove', '--sync', String(cancel.x), String(cancel.y), 'click', '1']);
      await waitFor('the dialog closes', () => popupMenus(main).length === 0 || 'still open');

      await delay(SETTLE_MS);
      assert.deepEqual(await tableCells(driver), table, 'the table keeps its rows, columns and text');
      assert.equal(await tabDirty(driver), false, 'the document is unchanged');
      pressKeys('ctrl+s');
      await delay(SETTLE_MS);
      assert.deepEqual(await fileState(file), original, 'the file is unchanged');
    } finally {
      await app.stop();
    }
  } finally {
    await profile.remove();
  }
});
