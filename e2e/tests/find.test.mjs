// Find and replace in the real window, with real keys through the X server,
// on a long CRLF file written by hand (emphasis with * and _, setext
// headings, escapes, a padded table, code): Ctrl+F finds a word that only
// the last screens hold and shows it highlighted; Replace All leaves no
// match, one Ctrl+Z brings them all back, and after Replace All and Ctrl+S
// the file differs from the original in the replaced words only. The same in
// source mode. Escape gives the focus back to the editor and takes the
// highlight away.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { pressKeys as press, withDocuments, typeText, waitFor as waitUntil } from '../lib/ui.mjs';

const PAGE_LOAD_MS = 30_000;
const STEP_MS = 20_000;

const waitFor = (what, check, ms = STEP_MS) => waitUntil(what, check, ms);
const pressKeys = (combo) => press(combo, { toWindow: true });

const ACTIVE = '.editor-pane[data-active]';
const EOL = '\r\n';

/** About 300 KB written the way people write: the word "quartz" in prose, headings, a table and code; "zephyr" once at the end. */
function handWritten() {
  const parts = ['A field notebook', '================', ''];
  for (let s = 1; s <= 60; s++) {
    parts.push(`Section ${s} on quartz`, '-------------------', '');
    for (let p = 1; p <= 12; p++) {
      const tail = ' The rest of the line keeps its words where the author put them.'.repeat(1 + ((s + p) % 3));
      if (p % 4 === 0) parts.push(`Note ${s}.${p}: a \\*starred\\* word, an escaped \\_ and quartz in _italic quartz_ here.${tail}`, '');
      else if (p % 4 === 1) parts.push(`Paragraph ${s}.${p} has *quartz* and __bold__ text, 3 \\< 4 and a\\-dash.${tail}`, '');
      else parts.push(`Paragraph ${s}.${p} has no match, only words.${tail}`, '');
    }
    if (s % 10 === 0) {
      parts.push('| Mineral | Hardness |', '| ------- | -------- |', '| quartz  | 7        |', '| talc    | 1        |', '');
      parts.push('```js', `const quartz${s} = "quartz";`, `console.log(quartz${s});`, '```', '');
    }
  }
  parts.push('The last paragraph names the zephyr once.', '');
  return parts.join(EOL);
}

const FIXTURE = handWritten();
const QUARTZ_COUNT = FIXTURE.split('quartz').length - 1;

const withApp = (files, args, run) => withDocuments(files, args, run, PAGE_LOAD_MS);

const countText = (driver) => driver.executeScript('return document.querySelector(".find-bar .find-count")?.textContent ?? null;');

const fieldValue = (driver, cls) => driver.executeScript(`return document.querySelector(".${cls}")?.value ?? null;`);

const barOpen = (driver) => driver.executeScript('return document.querySelector(".find-bar") !== null;');

/** Whether the focus is in the active pane's editor (either mode). */
const editorFocused = (driver) =>
  driver.executeScript(
    `const el = document.activeElement;
     return el !== null && el.closest(${JSON.stringify(ACTIVE)}) !== null && (el.closest('.ProseMirror') !== null || el.closest('.cm-editor') !== null);`,
  );

/** The current match's text and whether it lies within the scrolled view; null when none is drawn. */
const currentMatchInView = (driver) =>
  driver.executeScript(`
    const el = document.querySelector(${JSON.stringify(`${ACTIVE} .search-match-current`)});
    if (!el) return null;
    let scroller = el.parentElement;
    while (scroller && !/(auto|scroll)/.test(getComputedStyle(scroller).overflowY)) scroller = scroller.parentElement;
    const view = (scroller ?? document.documentElement).getBoundingClientRect();
    const rect = el.getBoundingClientRect();
    // Scrolled only as far as needed, its box may end a pixel past the edge: most of it shows.
    const shown = Math.min(rect.bottom, view.bottom) - Math.max(rect.top, view.top);
    const inView = rect.height > 0 && shown >= 0.75 * rect.height;
    return { text: el.textContent, inView, top: Math.round(rect.top), bottom: Math.round(rect.bottom), view: [Math.round(view.top), Math.round(view.bottom)] };`);

const highlightCount = (driver) =>
  driver.executeScript(`return document.querySelectorAll(${JSON.stringify(`${ACTIVE} .search-match`)}).length;`);

const tabDirty = (driver) =>
  driver.executeScript('return document.querySelector(".tab[data-active]")?.hasAttribute("data-dirty") ?? null;');

async function findFarWord(driver) {
  pressKeys('ctrl+f');
  await waitFor('the find bar opens with the focus in its field', () =>
    driver.executeScript(
      'const el = document.activeElement; return el?.classList.contains("find-query") || { bar: document.querySelector(".find-bar") !== null, focus: el?.className ?? null };',
    ),
  );
  typeText('zephyr');
  await waitFor('the query is typed', async () => (await fieldValue(driver, 'find-query')) === 'zephyr');
  await waitFor('one match is found', async () => (await countText(driver)) === '1 of 1' || (await countText(driver)));
  await waitFor('the match is highlighted in view', async () => {
    const seen = await currentMatchInView(driver);
    return (seen?.text === 'zephyr' && seen.inView) || seen;
  });
}

/** Replace All of "quartz" by "marble"; one Ctrl+Z in the editor brings every match back; Replace All again. */
async function replaceAllUndoReplaceAll(driver, focusEditor) {
  pressKeys('ctrl+alt+f');
  await waitFor('the replace row is shown', async () => (await driver.findElements(By.css('.find-replacement'))).length === 1);
  await driver.executeScript('document.querySelector(".find-query").select();');
  typeText('quartz');
  await waitFor('the query is typed', async () => (await fieldValue(driver, 'find-query')) === 'quartz');
  await waitFor('every occurrence is counted', async () => {
    const count = await countText(driver);
    return count === `1 of ${QUARTZ_COUNT}` || count;
  });
  await driver.findElement(By.css('.find-replacement')).click();
  typeText('marble');
  await waitFor('the replacement is typed', async () => (await fieldValue(driver, 'find-replacement')) === 'marble');
  await driver.findElement(By.css('.find-replace-all')).click();
  await waitFor('no match is left', async () => (await countText(driver)) === 'No results' || (await countText(driver)));
  assert.equal(await driver.findElement(By.css('.find-replace-all')).isEnabled(), false, 'Replace All is disabled without matches');

  await focusEditor();
  pressKeys('ctrl+z');
  await waitFor('one undo brings every match back', async () => {
    const count = await countText(driver);
    return count === `${QUARTZ_COUNT} matches` || /of (\d+)$/.exec(count ?? '')?.[1] === String(QUARTZ_COUNT) || count;
  });

  await driver.findElement(By.css('.find-replace-all')).click();
  await waitFor('no match is left again', async () => (await countText(driver)) === 'No results' || (await countText(driver)));
}

async function saveAndCompare(driver, file) {
  pressKeys('ctrl+s');
  const expected = FIXTURE.replaceAll('quartz', 'marble');
  await waitFor('the saved file has every occurrence replaced and nothing else', async () => {
    const text = await readFile(file, 'utf8');
    if (text === expected) return true;
    let at = 0;
    while (at < text.length && text[at] === expected[at]) at++;
    return { at, saved: text.slice(Math.max(0, at - 40), at + 40), expected: expected.slice(Math.max(0, at - 40), at + 40) };
  });
  await waitFor('the tab is clean', async () => (await tabDirty(driver)) === false);
}

async function escapeCloses(driver) {
  await driver.findElement(By.css('.find-query')).click();
  pressKeys('Escape');
  await waitFor('the bar closes', async () => (await barOpen(driver)) === false);
  await waitFor('the focus is back in the editor', () => editorFocused(driver));
  await waitFor('the highlight is gone', async () => (await highlightCount(driver)) === 0);
}

test('find and replace in the WYSIWYG editor: a far word, replace all, its undo, the save, Escape', async () => {
  await withApp({ 'notes.md': FIXTURE }, ['notes.md'], async (driver, docs) => {
    await driver.wait(until.elementLocated(By.css(`${ACTIVE}[data-ready] .ProseMirror`)), PAGE_LOAD_MS);
    await driver.findElement(By.css(`${ACTIVE} .ProseMirror p`)).click();

    await findFarWord(driver);
    await escapeCloses(driver);

    const focusEditor = () => driver.findElement(By.css(`${ACTIVE} .ProseMirror p`)).click();
    await replaceAllUndoReplaceAll(driver, focusEditor);
    await saveAndCompare(driver, path.join(docs, 'notes.md'));
    await escapeCloses(driver);
  });
});

test('find and replace in source mode: a far word, replace all, its undo, the save, Escape', async () => {
  await withApp({ 'notes.md': FIXTURE }, ['notes.md'], async (driver, docs) => {
    await driver.wait(until.elementLocated(By.css(`${ACTIVE}[data-ready] .ProseMirror`)), PAGE_LOAD_MS);
    await driver.findElement(By.css(`${ACTIVE} .ProseMirror p`)).click();
    pressKeys('ctrl+slash');
    await waitFor('the source editor has the focus', () =>
      driver.executeScript(
        `return document.querySelector(${JSON.stringify(`${ACTIVE} .cm-editor`)})?.classList.contains("cm-focused") ?? false;`,
      ),
    );

    await findFarWord(driver);
    await escapeCloses(driver);

    const focusEditor = () => driver.findElement(By.css(`${ACTIVE} .cm-content .cm-line`)).click();
    await replaceAllUndoReplaceAll(driver, focusEditor);
    await saveAndCompare(driver, path.join(docs, 'notes.md'));
    await escapeCloses(driver);
  });
});
