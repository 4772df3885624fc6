// Footnotes, the table of contents and task items in the real window: in a
// long document (only the blocks near the view rendered) a footnote reference
// jumps to its far definition and back, and a table-of-contents entry reveals
// a heading never rendered; a task box clicked and saved changes one byte.
import assert from 'node:assert/strict';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { makeProfile } from '../lib/driver.mjs';
import { editorText, pressKeys, startIn, waitFor } from '../lib/ui.mjs';

const PAGE_LOAD_MS = 30_000;

/** About 300 KB: a table of contents and a footnote reference at the top, the definition at the very end. */
function longDocument() {
  const parts = ['# Field notes', '[TOC]', 'The first sighting is described in a note.[^far] More text follows.'];
  for (let s = 1; s <= 60; s++) {
    parts.push(`## Section ${s}`);
    for (let p = 1; p <= 25; p++) parts.push(`Paragraph ${s}.${p}: ${'the notes go on about birds and weather '.repeat(5)}.`);
  }
  parts.push('[^far]: The far note about the first sighting.', 'The end.');
  return `${parts.join('\n\n')}\n`;
}

/** Page script: the active editor (`root`) and the element it scrolls in (`scroller`). */
const FIND_SCROLLER = `
    const root = document.querySelector('.editor-pane[data-active] .ProseMirror');
    let scroller = root.parentElement;
    while (scroller && !/(auto|scroll)/.test(getComputedStyle(scroller).overflowY)) scroller = scroller.parentElement;`;

/** Where the element matching `selector` (among the editor's) is: rendered, in the view, and the caret's block text. */
const placeOf = (driver, selector, text = null) =>
  driver.executeScript(
    `${FIND_SCROLLER}
    const [selector, text] = arguments;
    const el = [...root.querySelectorAll(selector)].find((e) => text === null || e.textContent.includes(text));
    const caret = window.getSelection().anchorNode;
    const caretBlock = caret ? (caret.nodeType === 1 ? caret : caret.parentElement).closest('p, h1, h2, h3, li') : null;
    if (!el) return { found: false, caret: caretBlock?.textContent ?? null };
    let block = el;
    while (block.parentElement !== root) block = block.parentElement;
    const rect = el.getBoundingClientRect();
    const view = scroller.getBoundingClientRect();
    return {
      found: true,
      rendered: getComputedStyle(block).display !== 'none',
      inView: rect.height > 0 && rect.top >= view.top && rect.bottom <= view.bottom,
      caret: caretBlock?.textContent ?? null,
    };`,
    selector,
    text,
  );

async function openLong(docs, profile, name, text) {
  await writeFile(path.join(docs, name), text);
  const app = await startIn(docs, profile, [name]);
  const { driver } = app;
  await driver.wait(until.elementLocated(By.css('.editor-pane[data-active][data-ready] .ProseMirror')), PAGE_LOAD_MS);
  await waitFor('the whole file is in the editor', async () => (await editorText(driver))?.includes('The end.') ?? false, PAGE_LOAD_MS);
  return app;
}

test('in a long document a footnote reference jumps to its far definition and back', async () => {
  const profile = await makeProfile();
  const docs = path.join(profile.dir, 'docs');
  await mkdir(docs, { recursive: true });
  try {
    const app = await openLong(docs, profile, 'notes.md', longDocument());
    const { driver } = app;
    try {
      const before = await placeOf(driver, '.footnote-def');
      assert.equal(before.rendered, false, JSON.stringify(before));

      const ref = await driver.findElement(By.css('.editor-pane[data-active] sup.footnote-ref'));
      assert.equal(await ref.getText(), '1');
      await ref.click();
      await waitFor('the definition is shown with the caret in it', async () => {
        const place = await placeOf(driver, '.footnote-def');
        return (place.rendered && place.inView && place.caret?.includes('The far note')) || place;
      });

      await driver.findElement(By.css('.editor-pane[data-active] .footnote-backref')).click();
      await waitFor('the reference is shown with the caret beside it', async () => {
        const place = await placeOf(driver, 'sup.footnote-ref');
        return (place.inView && place.caret?.includes('The first sighting')) || place;
      });
    } finally {
      await app.stop();
    }
  } finally {
    await profile.remove();
  }
});

test('a table-of-contents entry reveals a heading never rendered', async () => {
  const profile = await makeProfile();
  const docs = path.join(profile.dir, 'docs');
  await mkdir(docs, { recursive: true });
  try {
    const app = await openLong(docs, profile, 'notes.md', longDocument());
    const { driver } = app;
    try {
      // A hidden block's content is drawn when it is first rendered: the heading's text is not on the page.
      const before = await placeOf(driver, 'h2', 'Section 55');
      assert.equal(before.found, false, JSON.stringify(before));
      // The table of contents follows the loaded headings once a frame.
      let entries = [];
      await waitFor('the table of contents lists every heading', async () => {
        entries = await driver.findElements(By.css('.editor-pane[data-active] .toc-entry'));
        return entries.length === 61 || entries.length;
      });
      const texts = await Promise.all(entries.map((e) => e.getText()));
      await entries[texts.indexOf('Section 55')].click();
      await waitFor('the heading is shown with the caret in it', async () => {
        const place = await placeOf(driver, 'h2', 'Section 55');
        return (place.found && place.rendered && place.inView && place.caret === 'Section 55') || place;
      });
    } finally {
      await app.stop();
    }
  } finally {
    await profile.remove();
  }
});

test('clicking the third task box and saving changes one byte on disk', async () => {
  const profile = await makeProfile();
  const docs = path.join(profile.dir, 'docs');
  const file = path.join(docs, 'tasks.md');
  await mkdir(docs, { recursive: true });
  const original = '# Tasks\n\n* [X] one \\- done\n* [ ] two\n* [X] three *kept*   \nlazy line\n* [x] four\n\nAfter.\n';
  await writeFile(file, original);
  try {
    const app = await startIn(docs, profile, ['tasks.md']);
    const { driver } = app;
    try {
      await driver.wait(until.elementLocated(By.css('.editor-pane[data-active][data-ready] .ProseMirror')), PAGE_LOAD_MS);
      await driver.wait(until.elementLocated(By.css('.editor-pane[data-active] input.task-checkbox')), PAGE_LOAD_MS);
      // Ctrl+S is the menu's accelerator: the menu is built after the page shows the document.
      await driver.wait(until.elementLocated(By.css('.app[data-menu="ready"]')), PAGE_LOAD_MS);
      const boxes = await driver.findElements(By.css('.editor-pane[data-active] input.task-checkbox'));
      assert.equal(boxes.length, 4);
      await boxes[2].click();
      await waitFor('the box shows cleared', async () => {
        const now = await driver.findElements(By.css('.editor-pane[data-active] input.task-checkbox'));
        return (await now[2].isSelected()) === false;
      });
      pressKeys('ctrl+s');
      await waitFor('the save reaches the disk', async () => (await readFile(file, 'utf8')) !== original);
      const saved = await readFile(file, 'utf8');
      assert.equal(saved, original.replace('* [X] three', '* [ ] three'));
    } finally {
      await app.stop();
    }
  } finally {
    await profile.remove();
  }
});
