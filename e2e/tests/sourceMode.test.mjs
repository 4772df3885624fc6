// Source mode, plain-text files and the split view in the real window, with
// real key presses and a real mouse through the X server: Ctrl+/ there and
// back with a word typed on each side saves the file with exactly those two
// words and its CRLF line breaks; a .txt file edits as text and ignores
// Ctrl+/; two documents open side by side from the tab menu, and the split
// closes when its divider is dragged to an edge or the window gets narrow.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import {
  editorSettled,
  pickFromContextMenu,
  pressKeys as press,
  screenPoint,
  withDocuments,
  typeText,
  waitFor as waitUntil,
  windowId,
} from '../lib/ui.mjs';

const PAGE_LOAD_MS = 30_000;
const STEP_MS = 15_000;

const waitFor = (what, check, ms = STEP_MS) => waitUntil(what, check, ms);
const pressKeys = (combo) => press(combo, { toWindow: true });

const CRLF_FIXTURE = [
  '# Source mode',
  '',
  'Paragraph one.',
  '',
  'Paragraph two, *styled* here.',
  '',
  'Paragraph three.',
  '',
  'Paragraph four.',
  '',
  'Paragraph five, __strong__ here.',
  '',
  '* an item',
  '',
].join('\r\n');

const ACTIVE = '.editor-pane[data-active]';

const paneMode = (driver) => driver.executeScript(`return document.querySelector(${JSON.stringify(ACTIVE)})?.dataset.mode ?? null;`);

const tabDirty = (driver, title) =>
  driver.executeScript(
    'const tab = [...document.querySelectorAll(".tab")].find((t) => t.querySelector(".tab-title")?.textContent === arguments[0]); return tab ? tab.hasAttribute("data-dirty") : null;',
    title,
  );

/** The text of the top-level WYSIWYG block holding the caret in the active pane, or null. */
const caretBlock = (driver) =>
  driver.executeScript(`
    const root = document.querySelector(${JSON.stringify(`${ACTIVE} .editor-root:not([hidden]) .ProseMirror`)});
    const sel = window.getSelection();
    if (!root || !sel || sel.rangeCount === 0) return null;
    let node = sel.anchorNode;
    while (node && node.parentNode !== root) node = node.parentNode;
    return node ? node.textContent : null;`);

/** Whether the shown source editor has the focus. */
const sourceFocused = (driver) =>
  driver.executeScript(
    `return document.querySelector(${JSON.stringify(`${ACTIVE} .source-root:not([hidden]) .cm-editor`)})?.classList.contains("cm-focused") ?? false;`,
  );

/** Clicks the WYSIWYG paragraph whose text starts with `start`, then puts the caret at its end. */
async function caretAtEnd(driver, start) {
  const block = await driver.findElement(
    By.xpath(`//section[@data-active]//div[contains(@class,"editor-root")]//p[starts-with(normalize-space(.), "${start}")]`),
  );
  await block.click();
  pressKeys('End');
}

const withApp = (files, args, run) => withDocuments(files, args, run, PAGE_LOAD_MS);

test('Ctrl+/ there and back with a word typed on each side saves exactly those words, CRLF throughout', async () => {
  await withApp({ 'crlf.md': CRLF_FIXTURE }, ['crlf.md'], async (driver, docs) => {
    const file = path.join(docs, 'crlf.md');
    await driver.wait(until.elementLocated(By.css(`${ACTIVE}[data-ready] .ProseMirror`)), PAGE_LOAD_MS);

    // Into source mode from paragraph 2; the source caret starts on its line.
    await caretAtEnd(driver, 'Paragraph two');
    await waitFor(
      'the caret is in paragraph 2',
      async () => (await caretBlock(driver))?.startsWith('Paragraph two') || (await caretBlock(driver)),
    );
    pressKeys('ctrl+slash');
    await waitFor('the source editor shows the text', async () => (await paneMode(driver)) === 'source' && (await sourceFocused(driver)));
    const hiddenWysiwyg = await driver.executeScript(`return document.querySelector(${JSON.stringify(`${ACTIVE} .editor-root`)}).hidden;`);
    assert.equal(hiddenWysiwyg, true, 'the WYSIWYG editor is hidden, kept for the way back');
    pressKeys('End');
    typeText(' alpha');
    await waitFor('the source edit dirties the tab', async () => (await tabDirty(driver, 'crlf.md')) === true);

    // Back: the rebuilt WYSIWYG editor has the word and the caret in paragraph 2.
    pressKeys('ctrl+slash');
    await waitFor('the WYSIWYG editor is back with the word', async () => {
      if ((await paneMode(driver)) !== 'wysiwyg') return 'still in source mode';
      const block = await caretBlock(driver);
      return block === 'Paragraph two, styled here. alpha' || block;
    });
    const hasRange = await driver.executeScript(
      'const s = window.getSelection(); return s !== null && s.rangeCount > 0 && !s.isCollapsed;',
    );
    assert.equal(hasRange, false, 'Ctrl+/ selected nothing');

    // A word in paragraph 5, in the WYSIWYG editor, and a save.
    await caretAtEnd(driver, 'Paragraph five');
    typeText(' omega');
    pressKeys('ctrl+s');
    const expected = CRLF_FIXTURE.replace('styled* here.', 'styled* here. alpha').replace('__strong__ here.', '__strong__ here. omega');
    await waitFor('the save reaches the disk', async () => (await readFile(file, 'utf8')) === expected || (await readFile(file, 'utf8')));
    await waitFor('the tab is clean', async () => (await tabDirty(driver, 'crlf.md')) === false);
    assert.equal((await readFile(file, 'utf8')).replaceAll('\r\n', '').includes('\n'), false, 'every line break is CRLF');
  });
});

test('a .txt file edits and saves as text, and Ctrl+/ leaves it so', async () => {
  await withApp({ 'list.txt': 'milk\r\neggs\r\n' }, ['list.txt'], async (driver, docs) => {
    const file = path.join(docs, 'list.txt');
    const content = await driver.wait(until.elementLocated(By.css(`${ACTIVE} .source-root.plain-text .cm-content`)), PAGE_LOAD_MS);
    assert.equal(await driver.executeScript(`return document.querySelector(${JSON.stringify(`${ACTIVE} .editor-root`)});`), null);
    await content.click();
    pressKeys('ctrl+End');
    typeText('bread');
    await waitFor('the edit dirties the tab', async () => (await tabDirty(driver, 'list.txt')) === true);

    pressKeys('ctrl+slash');
    pressKeys('ctrl+s');
    await waitFor(
      'the save reaches the disk',
      async () => (await readFile(file, 'utf8')) === 'milk\r\neggs\r\nbread' || (await readFile(file, 'utf8')),
    );
    assert.equal(await paneMode(driver), 'plain');
    assert.equal(await driver.executeScript(`return document.querySelector(${JSON.stringify(`${ACTIVE} .editor-root`)});`), null);
  });
});

test('two documents side by side from the tab menu; the divider at the right edge and a narrow window close the split', async () => {
  await withApp({ 'a.md': 'Left document.\n', 'b.md': 'Right document.\n' }, ['a.md', 'b.md'], async (driver) => {
    // The tab menu and the divider are worked with the real mouse: only once the menu bar has resized the page.
    await editorSettled(driver);
    const tab = (title) => driver.findElement(By.xpath(`//div[@role="tab"][.//span[@class="tab-title" and text()="${title}"]]`));
    const split = () =>
      driver.executeScript(`
        const pane = (side) => document.querySelector('.editor-pane[data-side="' + side + '"]');
        const left = pane("left"), right = pane("right");
        return document.querySelector(".editor-stack[data-split]") && left && right
          ? { left: left.querySelector(".ProseMirror")?.textContent, right: right.querySelector(".ProseMirror")?.textContent }
          : null;`);
    const activeText = () =>
      driver.executeScript(`return document.querySelector(${JSON.stringify(`${ACTIVE} .ProseMirror`)})?.textContent ?? null;`);

    // b.md is active: Open in Split View puts it on the right of a.md.
    await pickFromContextMenu(driver, await tab('b.md'), 1);
    await waitFor(
      'the split opens',
      async () => JSON.stringify(await split()) === JSON.stringify({ left: 'Left document.', right: 'Right document.' }),
    );

    // Typing on the right dirties only the right document.
    await driver.findElement(By.css('.editor-pane[data-side="right"] .ProseMirror p')).click();
    pressKeys('End');
    typeText(' typed');
    await waitFor('the right document takes the words', async () => (await activeText()) === 'Right document. typed');
    await waitFor('the right tab is dirty', async () => (await tabDirty(driver, 'b.md')) === true);
    assert.equal(await tabDirty(driver, 'a.md'), false);

    // The divider dragged to the right edge closes the split; the left document stays.
    const divider = await driver.findElement(By.css('.split-divider'));
    const from = await divider.getRect();
    const stack = await driver.findElement(By.css('.editor-stack')).getRect();
    const main = windowId();
    const start = await screenPoint(driver, from.x + from.width / 2, from.y + from.height / 2, main);
    const end = await screenPoint(driver, stack.x + stack.width - 20, from.y + from.height / 2, main);
    execFileSync('xdotool', ['mousemove', '--sync', String(start.x), String(start.y), 'mousedown', '1']);
    execFileSync('xdotool', ['mousemove', '--sync', String(Math.round((start.x + end.x) / 2)), String(end.y)]);
    execFileSync('xdotool', ['mousemove', '--sync', String(end.x), String(end.y)]);
    await waitFor('the divider shows that letting go closes', () =>
      driver.executeScript('return document.querySelector(".split-divider")?.hasAttribute("data-closing") ?? false;'),
    );
    execFileSync('xdotool', ['mouseup', '1']);
    await waitFor(
      'the split closes with the left document active',
      async () => (await split()) === null && (await activeText()) === 'Left document.',
    );

    // Opened again, then the window narrowed below two panes' width.
    await pickFromContextMenu(driver, await tab('b.md'), 1);
    await waitFor('the split opens again', async () => (await split()) !== null);
    execFileSync('xdotool', ['windowsize', '--sync', main, '640', '600']);
    await waitFor('the narrow window closes the split', async () => (await split()) === null);
  });
});
