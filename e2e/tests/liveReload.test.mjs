// Following the disk in the real window: another editor saves over a file
// that is open in a clean tab the way many editors do (a new file renamed over
// the old one). The tab shows the new text without being told, lights only the
// paragraph that changed, and stays clean.
import assert from 'node:assert/strict';
import { mkdir, readFile, rename, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { makeProfile } from '../lib/driver.mjs';
import { editorText, startIn, waitFor as waitUntil } from '../lib/ui.mjs';

const PAGE_LOAD_MS = 30_000;
const STEP_MS = 10_000;
// Generous bound for the new text to show; the time taken is only reported.
const SHOW_MS = 3_000;

const PARAGRAPHS = [
  'The first paragraph stays as it was.',
  'The second paragraph stays as well.',
  'The third paragraph is the one that changes.',
  'The fourth paragraph stays too.',
  'The fifth and last paragraph stays.',
];
const CHANGED = 'The third paragraph was rewritten by another editor.';
const ORIGINAL = `# Several paragraphs\n\n${PARAGRAPHS.join('\n\n')}\n`;
const REPLACED = ORIGINAL.replace(PARAGRAPHS[2], CHANGED);

// Polled often: the new text's arrival is what this test reports.
const waitFor = (what, check, ms = STEP_MS) => waitUntil(what, check, ms, 50);

// The highlight fades after a moment, so the page keeps its own record: every
// block that carried the class at any time, and when the new text appeared.
const WATCH_HIGHLIGHT = `
  const [changed] = arguments;
  const root = document.querySelector('.editor-pane[data-active] .ProseMirror');
  const seen = window.__highlightSeen = { blocks: [], shownAt: null };
  const look = () => {
    for (const el of root.querySelectorAll('.external-change')) {
      const entry = el.tagName + ':' + el.textContent;
      if (!seen.blocks.includes(entry)) seen.blocks.push(entry);
    }
    if (seen.shownAt === null && root.textContent.includes(changed)) seen.shownAt = Date.now();
  };
  new MutationObserver(look).observe(root, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ['class'] });
`;

test('a file renamed over an open clean document shows in place, with only the changed paragraph highlighted', async (t) => {
  const profile = await makeProfile();
  profile.env.LANGUAGE = 'en';
  const docs = path.join(profile.dir, 'docs');
  const file = path.join(docs, 'paragraphs.md');
  await mkdir(docs, { recursive: true });
  await writeFile(file, ORIGINAL);
  try {
    const app = await startIn(docs, profile, ['paragraphs.md']);
    const { driver } = app;
    try {
      await driver.wait(until.elementLocated(By.css('.editor-pane[data-active][data-ready] .ProseMirror')), PAGE_LOAD_MS);
      await waitFor('the file is in the editor', async () => (await editorText(driver))?.includes(PARAGRAPHS[4]) ?? false);
      assert.equal((await driver.findElements(By.css('.tab[data-dirty]'))).length, 0, 'the tab starts clean');
      await driver.executeScript(WATCH_HIGHLIGHT, CHANGED);

      // Save the way many editors do: a new file beside the old, renamed over it.
      const temp = path.join(docs, '.paragraphs.md.swp');
      await writeFile(temp, REPLACED);
      const renamedAt = Date.now();
      await rename(temp, file);

      await waitFor('the new paragraph shows', async () => (await editorText(driver))?.includes(CHANGED) ?? false, SHOW_MS);
      // The record is complete once the highlight has come and faded again.
      await waitFor('the highlight comes and fades', () =>
        driver.executeScript(
          `return window.__highlightSeen.blocks.length > 0 &&
             document.querySelector('.editor-pane[data-active] .ProseMirror .external-change') === null;`,
        ),
      );
      const seen = await driver.executeScript('return window.__highlightSeen;');
      t.diagnostic(`new text shown ${seen.shownAt === null ? '?' : seen.shownAt - renamedAt} ms after the rename`);

      const text = await editorText(driver);
      assert.ok(!text.includes(PARAGRAPHS[2]), 'the old paragraph is gone');
      for (const kept of [PARAGRAPHS[0], PARAGRAPHS[1], PARAGRAPHS[3], PARAGRAPHS[4]]) assert.ok(text.includes(kept), kept);
      assert.deepEqual(seen.blocks, [`P:${CHANGED}`], 'only the changed paragraph was highlighted');

      assert.equal((await driver.findElements(By.css('.tab[data-dirty]'))).length, 0, 'the tab stays clean');
      assert.equal((await driver.findElements(By.css('.external-bar'))).length, 0, 'nothing is held back');
      assert.equal(await readFile(file, 'utf8'), REPLACED, 'following the change writes nothing');
    } finally {
      await app.stop();
    }
  } finally {
    await profile.remove();
  }
});
