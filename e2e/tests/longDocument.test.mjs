// A long document in the real window: only the blocks near the view are
// rendered, yet wherever the reader goes the window shows text (no empty
// stretch), the caret reaches both ends, and a save writes exactly the typed
// words into the file, every other byte as it was.
import assert from 'node:assert/strict';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { makeProfile } from '../lib/driver.mjs';
import { caretReaches, editorText, pressKeys, startIn, waitFor } from '../lib/ui.mjs';

const PAGE_LOAD_MS = 30_000;

/** About 400 KB: sections of paragraphs, lists and code, each block's text unique. */
function longDocument() {
  const parts = [];
  for (let s = 1; s <= 100; s++) {
    parts.push(`## Section ${s}`);
    for (let p = 1; p <= 25; p++) {
      const words = `section ${s} paragraph ${p} keeps its words where the author put them`.repeat(p === 1 ? 1 : 2 + ((s * p) % 4));
      parts.push(`Paragraph ${s}.${p}: ${words}.`);
      if (p % 8 === 0) parts.push(`- item ${s}.${p}.a\n- item ${s}.${p}.b`);
      if (p % 11 === 0) parts.push('```js\n' + `const s${s}p${p} = ${s * p};\nconsole.log(s${s}p${p});` + '\n```');
    }
  }
  return `# A long notebook\n\n${parts.join('\n\n')}\n\nThe very last line.\n`;
}

/** Page script: the active editor (`root`) and the element it scrolls in (`scroller`). */
const FIND_SCROLLER = `
    const root = document.querySelector('.editor-pane[data-active] .ProseMirror');
    let scroller = root.parentElement;
    while (scroller && !/(auto|scroll)/.test(getComputedStyle(scroller).overflowY)) scroller = scroller.parentElement;`;

/**
 * Rendered and all top-level blocks, and the tallest stretch of the view that
 * no rendered block covers (the space between two blocks is a few lines at most).
 */
const windowState = (driver) =>
  driver.executeScript(`
    ${FIND_SCROLLER}
    const blocks = [...root.children];
    const rendered = blocks.filter((b) => getComputedStyle(b).display !== 'none');
    const view = scroller.getBoundingClientRect();
    const content = root.getBoundingClientRect();
    const top = Math.max(view.top, content.top);
    const bottom = Math.min(view.bottom, content.bottom);
    let covered = top;
    let emptiest = 0;
    for (const rect of rendered.map((b) => b.getBoundingClientRect()).sort((a, b) => a.top - b.top)) {
      if (rect.bottom <= covered || rect.top >= bottom) continue;
      emptiest = Math.max(emptiest, rect.top - covered);
      covered = Math.max(covered, rect.bottom);
    }
    emptiest = Math.max(emptiest, bottom - covered);
    return { total: blocks.length, rendered: rendered.length, emptiest: Math.round(emptiest), viewHeight: Math.round(view.height) };
  `);

/** No stretch of the view taller than this is left without text. */
const MAX_EMPTY_PX = 80;

const scrollTo = (driver, fraction) =>
  driver.executeScript(`
    ${FIND_SCROLLER}
    scroller.scrollTop = ${fraction} * (scroller.scrollHeight - scroller.clientHeight);
  `);

test('a long document renders only the blocks near the view and saves exactly what was typed', async () => {
  const profile = await makeProfile();
  const docs = path.join(profile.dir, 'docs');
  const file = path.join(docs, 'notebook.md');
  await mkdir(docs, { recursive: true });
  const original = longDocument();
  assert.ok(original.length > 300_000);
  await writeFile(file, original);
  try {
    const app = await startIn(docs, profile, ['notebook.md']);
    const { driver } = app;
    try {
      await driver.wait(until.elementLocated(By.css('.editor-pane[data-active][data-ready] .ProseMirror')), PAGE_LOAD_MS);
      // Ctrl+S is the menu's accelerator: the menu is built after the page shows the document.
      await driver.wait(until.elementLocated(By.css('.app[data-menu="ready"]')), PAGE_LOAD_MS);
      await waitFor(
        'the whole file is in the editor',
        async () => (await editorText(driver))?.includes('The very last line.') ?? false,
        PAGE_LOAD_MS,
      );

      const start = await windowState(driver);
      assert.ok(start.total > 1500, `${start.total} blocks`);
      assert.ok(start.rendered < start.total / 10, `${start.rendered} of ${start.total} blocks rendered`);
      assert.ok(start.emptiest < MAX_EMPTY_PX, JSON.stringify(start));

      // Wherever the reader scrolls, the view is full of text.
      for (const fraction of [0.5, 0.25, 0.9, 0.1]) {
        await scrollTo(driver, fraction);
        await waitFor(`text fills the view at ${fraction}`, async () => {
          const state = await windowState(driver);
          return state.emptiest < MAX_EMPTY_PX && state.rendered < state.total / 5 ? true : state;
        });
      }

      // Typing at the top, then at the very end after Ctrl+End.
      await scrollTo(driver, 0);
      const first = await driver.findElement(By.xpath('//section[@data-active]//p[starts-with(., "Paragraph 1.1:")]'));
      await driver.wait(until.elementIsVisible(first), 10_000);
      await driver.findElement(By.xpath('//section[@data-active]//p[starts-with(., "Paragraph 1.1:")]')).click();
      // Each key waits for the caret the one before leads to: the editor
      // places blocks after a click or a jump, and a key sent meanwhile went
      // where the caret was before (keys through the X server and WebDriver's
      // travel apart, so neither waits for the other).
      await caretReaches(driver, 'Paragraph 1.1:', 'the click puts the caret in the paragraph', (c) => c.at >= 0 && c.at <= c.line);
      await driver.actions().sendKeys('\uE010').perform(); // End
      await caretReaches(driver, 'Paragraph 1.1:', 'End takes the caret to the end of the paragraph', (c) => c.at === c.line);
      await driver.actions().sendKeys(' Kestrel').perform();
      await waitFor('the first word shows', async () => {
        const text = (await editorText(driver)) ?? '';
        const at = text.indexOf('Kestrel');
        return text.includes('them. Kestrel') || (at < 0 ? 'no word' : text.slice(Math.max(0, at - 80), at + 20));
      });
      pressKeys('ctrl+End');
      await caretReaches(driver, 'The very last line.', 'Ctrl+End takes the caret to the end of the document', (c) => c.at === c.line);
      await driver.actions().sendKeys(' Heron').perform();
      await waitFor('the second word shows', async () => (await editorText(driver))?.includes('The very last line. Heron') ?? false);
      const end = await windowState(driver);
      assert.ok(end.emptiest < MAX_EMPTY_PX, JSON.stringify(end));
      assert.ok(end.rendered < end.total / 10, `${end.rendered} of ${end.total} blocks rendered at the end`);

      pressKeys('ctrl+s');
      const expected = original
        .replace(/(Paragraph 1\.1: [^\n]*\.)\n/, '$1 Kestrel\n')
        .replace('The very last line.\n', 'The very last line. Heron\n');
      await waitFor('the save reaches the disk', async () => (await readFile(file, 'utf8')) !== original);
      assert.equal(await readFile(file, 'utf8'), expected);
    } finally {
      await app.stop();
    }
  } finally {
    await profile.remove();
  }
});
