// Cut and paste asked for through edit_action, in the real window: a word
// selected in the editor is cut by the web view itself, pasted where the
// caret was moved to, and the saved file shows the move.
import assert from 'node:assert/strict';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { makeProfile } from '../lib/driver.mjs';
import { editorText, ipcCall, pressKeys as press, startIn, waitFor as waitUntil } from '../lib/ui.mjs';

const PAGE_LOAD_MS = 30_000;
const STEP_MS = 15_000;

const waitFor = (what, check, ms = STEP_MS) => waitUntil(what, check, ms);
const pressKeys = (combo) => press(combo, { toWindow: true });

const FIXTURE = 'Take the zebra from here.\n\nPut it after\n';
const WORD = 'zebra';

/** The paragraph of the active editor whose text starts with `start`. */
const paragraph = (driver, start) => driver.findElement(By.xpath(`//section[@data-active]//p[starts-with(., "${start}")]`));

/** Selects `word` inside the editor's first paragraph holding it, the way a drag of the mouse would. */
const selectWord = (driver, word) =>
  driver.executeScript(
    `const word = arguments[0];
     const pane = document.querySelector('.editor-pane[data-active] .ProseMirror');
     const walker = document.createTreeWalker(pane, NodeFilter.SHOW_TEXT);
     for (let node = walker.nextNode(); node; node = walker.nextNode()) {
       const at = node.data.indexOf(word);
       if (at < 0) continue;
       const range = document.createRange();
       range.setStart(node, at);
       range.setEnd(node, at + word.length);
       const selection = window.getSelection();
       selection.removeAllRanges();
       selection.addRange(range);
       return selection.toString();
     }
     return null;`,
    word,
  );

test('edit_action cuts the selected word and pastes it at the caret', async () => {
  const profile = await makeProfile();
  profile.env.LANGUAGE = 'en';
  const docs = path.join(profile.dir, 'docs');
  const file = path.join(docs, 'notes.md');
  await mkdir(docs, { recursive: true });
  await writeFile(file, FIXTURE);
  try {
    const app = await startIn(docs, profile, ['notes.md']);
    const { driver } = app;
    try {
      await driver.wait(until.elementLocated(By.css('.editor-pane[data-active][data-ready] .ProseMirror')), PAGE_LOAD_MS);
      await driver.wait(until.elementLocated(By.css('.app[data-menu="ready"]')), STEP_MS);

      // The editor has the focus, then the word is selected in it.
      await (await paragraph(driver, 'Take the')).click();
      assert.equal(await selectWord(driver, WORD), WORD);
      await waitFor('the editor holds the selection', async () =>
        driver.executeScript('return window.getSelection().toString();').then((s) => s === WORD),
      );

      assert.deepEqual(await ipcCall(driver, 'edit_action', { action: 'cut' }), { ok: null });
      await waitFor('the word is cut', async () => {
        const text = await editorText(driver);
        return (text?.includes('Take the  from here.') && !text.includes(WORD)) || text;
      });

      // The caret goes to the end of the second paragraph.
      await (await paragraph(driver, 'Put it')).click();
      pressKeys('End');
      assert.deepEqual(await ipcCall(driver, 'edit_action', { action: 'paste' }), { ok: null });
      await waitFor('the word is pasted at the caret', async () => {
        const text = await editorText(driver);
        return text?.includes(`Put it after${WORD}`) || text;
      });

      // An action outside the three is refused and changes nothing.
      assert.deepEqual(await ipcCall(driver, 'edit_action', { action: 'Copy' }), { err: { code: 'unsupported' } });

      pressKeys('ctrl+s');
      await waitFor('the save reaches the disk', async () => (await readFile(file, 'utf8')) !== FIXTURE);
      const saved = await readFile(file, 'utf8');
      assert.equal(saved, `Take the  from here.\n\nPut it after${WORD}\n`);
    } finally {
      await app.stop();
    }
  } finally {
    await profile.remove();
  }
});
