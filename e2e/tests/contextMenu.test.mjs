// Right clicks with the real mouse (xdotool) under a window manager: a word,
// an image and the source editor get the program's own menu at the pointer,
// a tab gets its native menu, and the engine's own context menu never shows.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { setTimeout as delay } from 'node:timers/promises';
import { By } from 'selenium-webdriver';
import { startWindowManager } from '../lib/desktop.mjs';
import { noisePng } from '../lib/png.mjs';
import {
  editorSettled,
  ipcCall,
  pickFromContextMenu,
  popupMenus,
  pressKeys,
  screenPoint,
  waitFor,
  windowId,
  withDocuments as withProgram,
} from '../lib/ui.mjs';

const ACTIVE = '.editor-pane[data-active]';

let wm;
before(async () => {
  wm = await startWindowManager();
});
after(async () => {
  await wm?.stop();
});

/**
 * The program with `files`, once the active document's editor is ready and
 * the window has its size: a right click before finds no editor to ask, and
 * the page's menus close when the window is resized (as the menu bar fills in
 * at start).
 */
const withDocuments = (files, args, run) =>
  withProgram(files, args, async (driver, docs) => {
    await editorSettled(driver);
    await run(driver, docs);
  });

const xdotool = (...args) => execFileSync('xdotool', args.map(String));

/** Moves the real pointer to page point (x, y) and clicks `button` there; resolves with the page point. */
async function clickAt(driver, x, y, button = 1, repeat = 1) {
  const at = await screenPoint(driver, x, y);
  xdotool('mousemove', '--sync', at.x, at.y);
  await delay(80);
  xdotool('click', '--repeat', repeat, '--delay', 60, button);
  return { x, y };
}

/** The box of the first text occurrence of `word` in the active WYSIWYG editor. */
const wordBox = (driver, word) =>
  driver.executeScript(
    `const [selector, word] = arguments;
     const root = document.querySelector(selector);
     const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
     for (let node = walker.nextNode(); node; node = walker.nextNode()) {
       const at = node.data.indexOf(word);
       if (at < 0) continue;
       const range = document.createRange();
       range.setStart(node, at);
       range.setEnd(node, at + word.length);
       const r = range.getBoundingClientRect();
       return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
     }
     return null;`,
    `${ACTIVE} .ProseMirror`,
    word,
  );

/** The open in-page menus: per level, its box and its rows' labels and centres. */
const openMenus = (driver) =>
  driver.executeScript(`return [...document.querySelectorAll('.ctx-menu')].map((menu) => {
    const r = menu.getBoundingClientRect();
    return {
      level: Number(menu.dataset.level),
      label: menu.getAttribute('aria-label'),
      left: r.left, top: r.top,
      visible: getComputedStyle(menu).visibility === 'visible',
      rows: [...menu.querySelectorAll('.ctx-item')].map((row) => {
        const b = row.getBoundingClientRect();
        return { label: row.querySelector('.ctx-label').textContent, disabled: row.classList.contains('disabled'),
                 x: b.left + b.width / 2, y: b.top + b.height / 2 };
      }),
    };
  });`);

/** Waits for the program's in-page menu and checks that no native popup (the engine's menu) came with it. */
async function pageMenuAt(driver, point, main) {
  let menus;
  await waitFor('the in-page menu opens', async () => {
    menus = await openMenus(driver);
    return (menus.length === 1 && menus[0].visible) || menus;
  });
  const [menu] = menus;
  // Drawn at the pointer (the window is large enough not to shift it).
  assert.ok(Math.abs(menu.left - point.x) <= 1 && Math.abs(menu.top - point.y) <= 1, JSON.stringify({ menu, point }));
  // The engine's menu would be a popup window of its own; give it time to show.
  await delay(400);
  assert.deepEqual(popupMenus(main), [], 'no native context menu is shown');
  return menu;
}

const rowOf = (menu, label) => {
  const row = menu.rows.find((r) => r.label === label);
  assert.ok(row, `${label} in ${JSON.stringify(menu.rows.map((r) => r.label))}`);
  return row;
};

test('a word selected and right-clicked gets the menu at the pointer; Format › Bold bolds it and Ctrl+S writes only that', async () => {
  const text = 'Notes\n=====\n\nThe quick brown fox.\n\n* one\n* two\n';
  await withDocuments({ 'notes.md': text }, ['notes.md'], async (driver, docs) => {
    const main = windowId();
    await waitFor('the editor shows the text', async () => (await wordBox(driver, 'quick')) !== null);
    const word = await wordBox(driver, 'quick');
    // A double click selects the word; the right click inside the selection keeps it.
    await clickAt(driver, word.x, word.y, 1, 2);
    await waitFor('the word is selected', async () => (await driver.executeScript('return String(window.getSelection())')) === 'quick');
    const point = await clickAt(driver, word.x, word.y, 3);
    const menu = await pageMenuAt(driver, point, main);
    assert.equal(menu.label, 'Edit');
    assert.ok(!menu.rows.some((r) => r.label === 'Ask AI'), 'no entries of parts the program lacks');

    // Hovering Format opens its submenu (a click on the row would close it again); Bold is clicked there.
    const format = rowOf(menu, 'Format');
    const onFormat = await screenPoint(driver, format.x, format.y);
    xdotool('mousemove', '--sync', onFormat.x, onFormat.y);
    let sub;
    await waitFor('the Format submenu opens', async () => {
      sub = (await openMenus(driver)).find((m) => m.level === 1 && m.visible);
      return sub !== undefined;
    });
    const bold = rowOf(sub, 'Bold');
    const at = await screenPoint(driver, bold.x, bold.y);
    // Along the Format row first, then down into the submenu, as a hand moves.
    const formatAt = await screenPoint(driver, bold.x, format.y);
    xdotool('mousemove', '--sync', formatAt.x, formatAt.y);
    await delay(80);
    xdotool('mousemove', '--sync', at.x, at.y);
    await delay(80);
    xdotool('click', 1);
    await waitFor('the menu closes', async () => (await openMenus(driver)).length === 0);
    await waitFor(
      'the word is bold',
      async () =>
        (await driver.executeScript(`return document.querySelector('${ACTIVE} .ProseMirror strong')?.textContent ?? null`)) === 'quick',
    );

    pressKeys('ctrl+s');
    const file = path.join(docs, 'notes.md');
    const expected = text.replace('quick', '**quick**');
    await waitFor(
      'the save writes the bold word',
      async () => (await readFile(file, 'utf8')) === expected || (await readFile(file, 'utf8')),
    );
    assert.deepEqual(await readFile(file), Buffer.from(expected, 'utf8'));
  });
});

test('a right-clicked image offers View larger, which opens the viewer; Escape closes it', async () => {
  const files = { 'pic.md': 'Look:\n\n![a dot](dot.png)\n', 'dot.png': noisePng(240, 160) };
  await withDocuments(files, ['pic.md'], async (driver) => {
    const main = windowId();
    let box;
    await waitFor('the image shows', async () => {
      box = await driver.executeScript(
        `const img = document.querySelector('${ACTIVE} .ProseMirror img.image-img');
         if (!img || !img.complete || img.naturalWidth === 0) return img ? img.outerHTML : document.querySelector('${ACTIVE} .ProseMirror')?.innerHTML ?? 'no editor';
         const r = img.getBoundingClientRect();
         return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`,
      );
      return typeof box === 'object' || box;
    });
    const point = await clickAt(driver, box.x, box.y, 3);
    const menu = await pageMenuAt(driver, point, main);
    const view = rowOf(menu, 'View larger');
    assert.equal(view.disabled, false);
    await clickAt(driver, view.x, view.y, 1);
    await waitFor('the viewer opens', async () => (await driver.findElements(By.css('.viewer[role="dialog"]'))).length === 1);
    pressKeys('Escape');
    await waitFor('Escape closes the viewer', async () => (await driver.findElements(By.css('.viewer[role="dialog"]'))).length === 0);
  });
});

test('a link, a table cell and a code block each get their menu at the pointer, and Copy Link Address copies the address', async () => {
  const text =
    'Go to [the site](https://example.org/a) now.\n\n| alpha | beta |\n|---|---|\n| gamma | delta |\n\n```js\nlet answer = 42;\n```\n';
  await withDocuments({ 'mixed.md': text }, ['mixed.md'], async (driver) => {
    const main = windowId();
    await waitFor('the editor shows the text', async () => (await wordBox(driver, 'answer')) !== null);
    const close = async () => {
      xdotool('key', 'Escape');
      await waitFor('the menu closes', async () => (await openMenus(driver)).length === 0);
    };

    const link = await wordBox(driver, 'the site');
    const onLink = await pageMenuAt(driver, await clickAt(driver, link.x, link.y, 3), main);
    assert.equal(onLink.label, 'Edit');
    assert.deepEqual(
      onLink.rows.slice(0, 4).map((r) => r.label),
      ['Open Link', 'Copy Link Address', 'Edit Link…', 'Remove Link'],
    );
    const copy = rowOf(onLink, 'Copy Link Address');
    await clickAt(driver, copy.x, copy.y, 1);
    await waitFor('the address is on the clipboard', async () => {
      const copied = await ipcCall(driver, 'read_clipboard_text');
      return copied.ok === 'https://example.org/a' || copied;
    });

    const cell = await wordBox(driver, 'delta');
    const inTable = await pageMenuAt(driver, await clickAt(driver, cell.x, cell.y, 3), main);
    assert.equal(inTable.label, 'Table');
    await close();

    const code = await wordBox(driver, 'answer');
    const inCode = await pageMenuAt(driver, await clickAt(driver, code.x, code.y, 3), main);
    assert.equal(inCode.label, 'Edit');
    assert.ok(!inCode.rows.some((r) => r.label === 'Open Link'), JSON.stringify(inCode.rows));
    assert.ok(inCode.rows.some((r) => r.label === 'Select All'));
    await close();
  });
});

test('the source editor gets its text menu; Select All from it selects the whole text', async () => {
  const text = 'First line.\n\nSecond line.\n';
  await withDocuments({ 'src.md': text }, ['src.md'], async (driver) => {
    const main = windowId();
    await waitFor('the editor is ready', async () => (await wordBox(driver, 'Second')) !== null);
    pressKeys('ctrl+slash');
    let line;
    await waitFor('the source editor shows', async () => {
      line = await driver.executeScript(
        `const el = [...document.querySelectorAll('${ACTIVE} .source-root .cm-line')].find((l) => l.textContent === 'Second line.');
         if (!el) return null;
         const r = el.getBoundingClientRect();
         return r.width > 0 ? { x: r.left + 20, y: r.top + r.height / 2 } : null;`,
      );
      return line !== null;
    });
    const point = await clickAt(driver, line.x, line.y, 3);
    const menu = await pageMenuAt(driver, point, main);
    assert.deepEqual(
      menu.rows.map((r) => [r.label, r.disabled]),
      [
        ['Cut', true],
        ['Copy', true],
        ['Paste', false],
        ['Select All', false],
      ],
    );
    const all = rowOf(menu, 'Select All');
    await clickAt(driver, all.x, all.y, 1);
    await waitFor('the whole text is selected', async () => {
      const selected = await driver.executeScript('return String(window.getSelection())');
      return selected.trim() === text.trim() || selected;
    });
  });
});

test("a right-clicked tab gets its menu, a text field the system's; where the page offers nothing no menu shows", async () => {
  await withDocuments({ 'a.md': 'A\n', 'b.md': 'B\n' }, ['a.md', 'b.md'], async (driver) => {
    const main = windowId();
    await waitFor('both tabs show', async () => (await driver.findElements(By.css('.tab'))).length === 2);
    // Nothing to offer on the tab bar's empty space: neither the program's menu nor the engine's.
    const empty = await driver.executeScript(`const last = [...document.querySelectorAll('.tab')].at(-1).getBoundingClientRect();
      const next = document.querySelector('.tab-new').getBoundingClientRect();
      const right = next.left > last.right + 20 ? next.left : document.querySelector('.tab-bar').getBoundingClientRect().right;
      return { x: (last.right + right) / 2, y: last.top + last.height / 2 };`);
    await clickAt(driver, empty.x, empty.y, 3);
    await delay(600);
    assert.deepEqual(popupMenus(main), [], 'no native menu on empty space');
    assert.deepEqual(await openMenus(driver), []);

    // A plain text field keeps the system's text menu: a native popup, closed by Escape.
    pressKeys('ctrl+f');
    let field;
    await waitFor('the find bar opens', async () => {
      field = await driver.executeScript(`const el = document.querySelector('.find-query');
        if (!el) return null;
        const r = el.getBoundingClientRect();
        return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`);
      return field !== null;
    });
    await clickAt(driver, field.x, field.y, 3);
    await waitFor('the text field shows the system menu', () => popupMenus(main).length === 1 || popupMenus(main));
    assert.deepEqual(await openMenus(driver), []);
    await delay(250);
    xdotool('key', 'Escape');
    await waitFor('the system menu closes', () => popupMenus(main).length === 0);

    // The tab's menu: its first item opens the split.
    const tab = (await driver.findElements(By.css('.tab')))[1];
    await pickFromContextMenu(driver, tab, 1);
    await waitFor('Open in Split View from the tab menu opens the split', async () =>
      driver.executeScript('return document.querySelector(".editor-stack")?.dataset.split ?? null').then((s) => s === 'true'),
    );
  });
});
