// The AI tools' access in the real window: a tool that read the document
// replaces a few words of one paragraph under the revision it read. Only that
// paragraph lights up, the tab becomes unsaved, a save writes every other byte
// as it was (CR LF breaks and the byte-order mark included), one undo and a
// save give back the original file, and an edit under an old revision changes
// nothing.
import assert from 'node:assert/strict';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { makeProfile } from '../lib/driver.mjs';
import { editorText, pressKeys, startIn, waitFor } from '../lib/ui.mjs';

const PAGE_LOAD_MS = 30_000;
const BOM = '\uFEFF';

// Mixed styles the editor would write otherwise: a verbatim save must keep them.
const ORIGINAL = [
  '# Field notes',
  '',
  'Some *emphasis* and __strong__ text.',
  '',
  '+ plus item',
  '+ another',
  '',
  'The heron waited by the cold river.',
  '',
  '| a  |  b |',
  '|:---|---:|',
  '| 1  |  2 |',
  '',
  'Setext title',
  '------------',
  '',
  '1) first',
  '2) second',
  '',
].join('\r\n');
const OLD_WORDS = 'heron waited';
const NEW_WORDS = 'kingfisher dived';
const EDITED = ORIGINAL.replace(OLD_WORDS, NEW_WORDS);

const tabDirty = async (driver) => (await driver.findElements(By.css('.tab[data-active][data-dirty]'))).length === 1;

// Every block that carried the highlight at any time.
const WATCH_HIGHLIGHT = `
  const root = document.querySelector('.editor-pane[data-active] .ProseMirror');
  const seen = window.__highlightSeen = [];
  const look = () => {
    for (const el of root.querySelectorAll('.external-change')) {
      const entry = el.tagName + ':' + el.textContent;
      if (!seen.includes(entry)) seen.push(entry);
    }
  };
  new MutationObserver(look).observe(root, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ['class'] });
`;

test('an AI edit under its revision changes one paragraph, saves byte for byte and undoes in one step', async () => {
  const profile = await makeProfile();
  profile.env.LANGUAGE = 'en';
  const docs = path.join(profile.dir, 'docs');
  const file = path.join(docs, 'notes.md');
  await mkdir(docs, { recursive: true });
  await writeFile(file, BOM + ORIGINAL);
  try {
    const app = await startIn(docs, profile, ['notes.md']);
    const { driver } = app;
    try {
      await driver.wait(until.elementLocated(By.css('.editor-pane[data-active][data-ready] .ProseMirror')), PAGE_LOAD_MS);
      await waitFor('the file is in the editor', async () => (await editorText(driver))?.includes('heron') ?? false);
      await driver.wait(until.elementLocated(By.css('.app[data-menu="ready"]')), PAGE_LOAD_MS);

      const snapshot = await driver.executeScript('return window.__quelnorAi.snapshot();');
      assert.equal(snapshot.text, ORIGINAL, 'the snapshot is the file without its mark, CR LF kept');
      const at = snapshot.text.indexOf(OLD_WORDS);
      const next = snapshot.text.slice(0, at) + NEW_WORDS + snapshot.text.slice(at + OLD_WORDS.length);

      await driver.executeScript(WATCH_HIGHLIGHT);
      const answer = await driver.executeScript(
        'return window.__quelnorAi.applyAiEdit(arguments[0], arguments[1]);',
        next,
        snapshot.revision,
      );
      assert.equal(answer.changed, 1, JSON.stringify(answer));
      await waitFor('the new words show', async () => (await editorText(driver))?.includes(NEW_WORDS) ?? false);
      await waitFor('the tab is marked unsaved', () => tabDirty(driver));
      const seen = await driver.executeScript('return window.__highlightSeen;');
      assert.deepEqual(seen, [`P:${EDITED.split('\r\n')[7]}`], 'only the changed paragraph is highlighted');
      const after = await driver.executeScript('return window.__quelnorAi.snapshot();');
      assert.equal(after.text, EDITED, 'a fresh snapshot gives the applied text');

      pressKeys('ctrl+s');
      await waitFor('the save reaches the disk', async () => (await readFile(file, 'utf8')) !== BOM + ORIGINAL);
      assert.deepEqual(await readFile(file), Buffer.from(BOM + EDITED), 'only the words changed, mark and CR LF kept');
      await waitFor('the tab is clean again', async () => !(await tabDirty(driver)));

      await driver.findElement(By.xpath('//section[@data-active]//h1')).click();
      pressKeys('ctrl+z');
      await waitFor('the old words are back', async () => (await editorText(driver))?.includes(OLD_WORDS) ?? false);
      pressKeys('ctrl+s');
      await waitFor('the undone save reaches the disk', async () => (await readFile(file, 'utf8')) === BOM + ORIGINAL);
      assert.deepEqual(await readFile(file), Buffer.from(BOM + ORIGINAL), 'the original bytes');

      // The edited text's revision is no longer the document's.
      const stale = await driver.executeScript(
        'return window.__quelnorAi.applyAiEdit(arguments[0], arguments[1]);',
        EDITED,
        after.revision,
      );
      assert.deepEqual(stale, { error: 'stale-revision' });
      assert.ok((await editorText(driver)).includes(OLD_WORDS), 'a stale edit changes nothing');
      assert.equal(await tabDirty(driver), false, 'and leaves the tab clean');
    } finally {
      await app.stop();
    }
  } finally {
    await profile.remove();
  }
});
