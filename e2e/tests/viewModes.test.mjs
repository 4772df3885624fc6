// Focus mode, typewriter mode, the drawn caret and a click below the end in
// the real window: F8 dims every block but the caret's (and lights those
// with matches while the find bar has a query), End on the second line of a
// wrapped paragraph draws the caret at that line's end, F9 keeps the typed
// line in the middle while a click does not scroll, a click below a final
// table adds a paragraph after it, and the save writes only the typed words.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { setTimeout as delay } from 'node:timers/promises';
import { By, until } from 'selenium-webdriver';
import { makeProfile } from '../lib/driver.mjs';
import { editorSettled, editorText, pressKeys as press, screenPoint, startIn, typeText, waitFor as waitUntil } from '../lib/ui.mjs';

const STEP_MS = 15_000;

const waitFor = (what, check, ms = STEP_MS) => waitUntil(what, check, ms);
const pressKeys = (combo) => press(combo, { toWindow: true });

const WRAPPED = `The wrapped paragraph ${'runs on across the page and keeps going so that it takes several lines '.repeat(6)}until it ends.`;
const FILLERS = Array.from({ length: 40 }, (_, i) => `Filler paragraph ${i + 1} keeps the document long enough to scroll.`);
const FIXTURE = [
  '# View modes',
  'Opening paragraph about pears.',
  'The apple paragraph holds one apple.',
  WRAPPED,
  ...FILLERS,
  'Another apple near the end.',
  'The closing line of prose.',
  '| a | b |\n|---|---|\n| 1 | 2 |',
]
  .join('\n\n')
  .concat('\n');

/** Page script: the active editor (`root`) and the element it scrolls in (`scroller`). */
const FIND = `
  const root = document.querySelector('.editor-pane[data-active] .ProseMirror');
  let scroller = root.parentElement;
  while (scroller && !/(auto|scroll)/.test(getComputedStyle(scroller).overflowY)) scroller = scroller.parentElement;
  const block = (prefix) => [...root.children].find((el) => el.textContent.startsWith(prefix));`;

/** The computed opacity of the top-level blocks starting with each prefix. */
const opacities = (driver, prefixes) =>
  driver.executeScript(
    `${FIND} return arguments[0].map((p) => { const b = block(p); return b ? getComputedStyle(b).opacity : 'missing'; });`,
    prefixes,
  );

/** Clicks page point (x, y) with the real mouse. */
async function clickAt(driver, x, y) {
  const point = await screenPoint(driver, x, y);
  execFileSync('xdotool', ['mousemove', '--sync', String(point.x), String(point.y), 'click', '1']);
}

/** Scrolls the block starting with `prefix` to the middle (or the bottom) of the view and waits until it stays put. */
async function settle(driver, prefix, where = 'center') {
  // A block far from the view is not drawn (display: none) and cannot be
  // scrolled to itself: scroll near its place until the editor draws it.
  await waitFor(`"${prefix}" is drawn`, () =>
    driver.executeScript(
      `${FIND} const b = block(arguments[0]);
       if (b.style.display !== 'none') return true;
       scroller.scrollTop = (scroller.scrollHeight * [...root.children].indexOf(b)) / root.children.length;
       return false;`,
      prefix,
    ),
  );
  await driver.executeScript(`${FIND} block(arguments[0]).scrollIntoView({ block: arguments[1] });`, prefix, where);
  let top = null;
  await waitFor(`"${prefix}" stays put`, async () => {
    const now = await driver.executeScript(`${FIND} return Math.round(block(arguments[0]).getBoundingClientRect().top);`, prefix);
    const still = now === top;
    top = now;
    return still;
  });
}

/** Whether the caret is in the block starting with `prefix`. */
const caretIn = (driver, prefix) =>
  driver.executeScript(
    `${FIND} const sel = getSelection(); return sel.rangeCount > 0 && block(arguments[0]).contains(sel.anchorNode);`,
    prefix,
  );

/**
 * Clicks the end of the text of the block starting with `prefix`, scrolled
 * to the middle (or the bottom) first, and waits for the caret to land
 * there; a click the window did not take is made again.
 */
async function clickEndOf(driver, prefix, where = 'center') {
  for (let attempt = 1; ; attempt++) {
    await settle(driver, prefix, where);
    const at = await driver.executeScript(
      `${FIND}
       const range = document.createRange();
       range.selectNodeContents(block(arguments[0]));
       const rects = [...range.getClientRects()].filter((r) => r.width > 0 && r.height > 0);
       const last = rects[rects.length - 1];
       return { x: last.right - 2, y: (last.top + last.bottom) / 2 };`,
      prefix,
    );
    await clickAt(driver, at.x, at.y);
    try {
      await waitUntil(`the caret lands in "${prefix}"`, () => caretIn(driver, prefix), 2_000);
      return;
    } catch (err) {
      if (attempt === 3) throw err;
    }
  }
}

/** The lines of the wrapped paragraph: for each, its top, bottom, first character's left and last character's right. */
const wrappedLines = (driver) =>
  driver.executeScript(`${FIND}
    const text = block('The wrapped paragraph').firstChild;
    const lines = [];
    const range = document.createRange();
    for (let i = 0; i < text.length; i++) {
      range.setStart(text, i);
      range.setEnd(text, i + 1);
      const r = range.getBoundingClientRect();
      if (r.height === 0) continue;
      const line = lines[lines.length - 1];
      if (!line || r.top >= line.bottom - 2) lines.push({ top: r.top, bottom: r.bottom, left: r.left, right: r.right });
      else line.right = Math.max(line.right, r.right);
    }
    return lines;`);

/** The drawn caret's box, or null while it is not on. */
const drawnCaret = (driver) =>
  driver.executeScript(`
    const caret = document.querySelector('.editor-pane[data-active] .qel-caret[data-on="true"]');
    if (!caret) return null;
    const r = caret.getBoundingClientRect();
    return { left: r.left, top: r.top, height: r.height, drawn: document.querySelector('.editor-pane[data-active] .ProseMirror').classList.contains('caret-drawn') };`);

test('focus and typewriter mode, the drawn caret and a click below the end', async () => {
  const profile = await makeProfile();
  profile.env.LANGUAGE = 'en';
  const docs = path.join(profile.dir, 'docs');
  const file = path.join(docs, 'modes.md');
  await mkdir(docs, { recursive: true });
  await writeFile(file, FIXTURE);
  try {
    const app = await startIn(docs, profile, ['modes.md']);
    const { driver } = app;
    try {
      // The blocks are clicked with the real mouse: only once the menu bar has resized the page.
      await editorSettled(driver);
      await waitFor('the table is in the editor', async () => (await editorText(driver))?.includes('The closing line of prose.') ?? false);

      // Focus mode: the caret's block stays bright, the others are dimmed.
      await clickEndOf(driver, 'Opening paragraph');
      pressKeys('F8');
      const blocks = ['Opening paragraph', 'The apple paragraph', 'Filler paragraph 1 ', 'Another apple'];
      await waitFor('focus mode dims the other blocks', async () => {
        const now = await opacities(driver, blocks);
        return JSON.stringify(now) === JSON.stringify(['1', '0.35', '0.35', '0.35']) || now;
      });

      // A query in the find bar lights the blocks with matches, the editor focused again.
      pressKeys('ctrl+f');
      await driver.wait(until.elementLocated(By.css('.find-bar .find-query')), STEP_MS);
      typeText('apple');
      await waitFor('the matches are highlighted', async () => (await driver.findElements(By.css('.search-match'))).length >= 3);
      await clickEndOf(driver, 'Opening paragraph');
      await waitFor('blocks with matches are lit', async () => {
        const now = await opacities(driver, blocks);
        return JSON.stringify(now) === JSON.stringify(['1', '1', '0.35', '1']) || now;
      });
      pressKeys('ctrl+f');
      pressKeys('Escape');
      await waitFor('the find bar closes', async () => (await driver.findElements(By.css('.find-bar'))).length === 0);
      await clickEndOf(driver, 'Opening paragraph');
      pressKeys('F8');
      await waitFor('focus mode is off', async () => {
        const now = await opacities(driver, blocks);
        return now.every((o) => o === '1') || now;
      });

      // End on the second line of the wrapped paragraph: the caret is drawn at that line's end.
      await settle(driver, 'The wrapped paragraph');
      const lines = await wrappedLines(driver);
      assert.ok(lines.length >= 4, `the paragraph wraps (${lines.length} lines)`);
      const second = lines[1];
      // A line's last character can hang past the view's edge (a space at the wrap): the caret stays inside.
      const inside = await driver.executeScript(
        `${FIND} return scroller.getBoundingClientRect().left + scroller.clientLeft + scroller.clientWidth - 2;`,
      );
      const endLeft = Math.min(second.right - 1, inside);
      await clickAt(driver, (second.left + second.right) / 2, (second.top + second.bottom) / 2);
      pressKeys('End');
      await waitFor('the caret is drawn at the end of the second line', async () => {
        const caret = await drawnCaret(driver);
        const ok = caret !== null && caret.drawn && Math.abs(caret.left - endLeft) <= 2 && Math.abs(caret.top - second.top) <= 2;
        return ok || { caret, want: { left: endLeft, top: second.top } };
      });
      // A click at the start of the third line draws it there.
      const third = lines[2];
      await clickAt(driver, third.left + 1, (third.top + third.bottom) / 2);
      await waitFor('the caret is drawn at the start of the third line', async () => {
        const caret = await drawnCaret(driver);
        const ok = caret !== null && Math.abs(caret.left - third.left) <= 2 && Math.abs(caret.top - third.top) <= 2;
        return ok || { caret, want: { left: third.left, top: third.top } };
      });

      // Typewriter mode: the typed line stays in the middle of the view.
      pressKeys('F9');
      await waitFor('typewriter mode is on', async () => (await driver.findElements(By.css('.ProseMirror.typewriter-mode'))).length === 1);
      const middleOffset = () =>
        driver.executeScript(`${FIND}
          const line = block('The closing line').getBoundingClientRect();
          const view = scroller.getBoundingClientRect();
          return Math.round((line.top + line.bottom) / 2 - (view.top + scroller.clientHeight / 2));`);
      // Clicked at the bottom of the view, the line stays there until typed on.
      await clickEndOf(driver, 'The closing line', 'end');
      await delay(500);
      assert.ok((await middleOffset()) > 100, 'the clicked line stays at the bottom');
      typeText(' and more');
      await waitFor('the typed line is in the middle', async () => {
        const text = (await editorText(driver)) ?? '';
        const off = await middleOffset();
        return (text.includes('prose. and more') && Math.abs(off) <= 3) || off;
      });
      // A click elsewhere does not scroll.
      const scrollTop = () => driver.executeScript(`${FIND} return scroller.scrollTop;`);
      let seen = null;
      await waitFor('the smooth scroll ends', async () => {
        await delay(200);
        const now = await scrollTop();
        const still = now === seen;
        seen = now;
        return still;
      });
      const before = await scrollTop();
      const filler = await driver.executeScript(
        `${FIND}
         const view = scroller.getBoundingClientRect();
         const el = [...root.children].find((b) => { const r = b.getBoundingClientRect(); return b.textContent.startsWith('Filler') && r.top > view.top + 20; });
         const r = el.getBoundingClientRect();
         return { x: r.left + 30, y: (r.top + r.bottom) / 2 };`,
      );
      await clickAt(driver, filler.x, filler.y);
      await delay(700);
      assert.equal(await scrollTop(), before, 'a click does not scroll');

      // A click below the final table adds a paragraph after it. Aimed once
      // the view stays put at the bottom: the editor places the blocks it was
      // scrolled to after the scroll, which moves the table.
      let below = null;
      await waitFor('the table at the bottom of the view stays put', async () => {
        const now = await driver.executeScript(`${FIND}
          scroller.scrollTop = scroller.scrollHeight;
          const table = root.lastElementChild.getBoundingClientRect();
          return { x: table.left + 20, y: table.bottom + 60, blocks: root.children.length, last: root.lastElementChild.tagName, top: scroller.scrollTop };`);
        const still = JSON.stringify(now) === JSON.stringify(below);
        below = now;
        return still || now;
      });
      assert.notEqual(below.last, 'P');
      await clickAt(driver, below.x, below.y);
      await waitFor('an empty paragraph follows the table', async () => {
        const now = await driver.executeScript(`${FIND}
          const last = root.lastElementChild;
          const sel = getSelection();
          return { blocks: root.children.length, tag: last.tagName, text: last.textContent, inIt: sel.rangeCount > 0 && last.contains(sel.anchorNode) };`);
        return (now.blocks === below.blocks + 1 && now.tag === 'P' && now.text === '' && now.inIt) || now;
      });

      // A word typed elsewhere: the save writes it and the line typed above, nothing more.
      pressKeys('F9');
      // Leaving typewriter mode drops its room below the end, which moves the view: wait for it first.
      await waitFor('typewriter mode is off', async () => (await driver.findElements(By.css('.ProseMirror.typewriter-mode'))).length === 0);
      await clickEndOf(driver, 'Opening paragraph');
      typeText(' Kestrel');
      await waitFor('the word shows', async () => {
        const text = (await editorText(driver)) ?? '';
        const at = text.indexOf('Kestrel');
        return text.includes('pears. Kestrel') || (at < 0 ? 'no word' : text.slice(Math.max(0, at - 60), at + 20));
      });
      pressKeys('ctrl+s');
      const expected = FIXTURE.replace('about pears.', 'about pears. Kestrel').replace('of prose.', 'of prose. and more');
      await waitFor('the save reaches the disk', async () => (await readFile(file, 'utf8')) !== FIXTURE);
      assert.equal(await readFile(file, 'utf8'), expected);
    } finally {
      await app.stop();
    }
  } finally {
    await profile.remove();
  }
});
