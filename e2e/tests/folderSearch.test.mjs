// The folder search in the real window: a word typed with real keys lists
// its hits per document (a sub-folder's first, nothing from .git or
// node_modules); a click on the third of three identical lines selects that
// very occurrence in the focused editor; the arrow keys walk the list with
// the focus staying there; a word typed into an open document shows in the
// results as unsaved while the file on disk stays as it was; and Escape
// hands the focus back to the editor.
import assert from 'node:assert/strict';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { answerDialogs, makeProfile, startApp } from '../lib/driver.mjs';
import { editorText, pressKeys, typeText, waitFor } from '../lib/ui.mjs';

const PAGE_LOAD_MS = 30_000;
// Generous: the search runs 250 ms after typing stops and a refresh 500 ms after an edit.
const SEARCH_MS = 10_000;

const WORD = 'lantern';
const LINE = `The ${WORD} is lit.`;

/** The results as the list shows them: per file its name, hit count, folder part, unsaved mark, hit rows and their full lines. */
const groups = (driver) =>
  driver.executeScript(`return [...document.querySelectorAll('.folder-search-group')].map((group) => {
    const file = group.querySelector('.folder-search-file');
    const text = (css) => file.querySelector(css)?.textContent ?? null;
    return {
      name: text('.folder-search-name'),
      count: Number(text('.folder-search-count')),
      folder: text('.folder-search-folder'),
      unsaved: text('.folder-search-unsaved'),
      hits: [...group.querySelectorAll('.folder-search-hit')].map((hit) => hit.textContent),
      titles: [...group.querySelectorAll('.folder-search-hit')].map((hit) => hit.title),
    };
  });`);

const summary = (driver) => driver.executeScript(`return document.querySelector('.folder-search-summary')?.textContent ?? null;`);

/** Where the focus is: the row's class and text, or whether it is inside the editor. */
const focus = (driver) =>
  driver.executeScript(`const el = document.activeElement;
    return {
      row: el?.classList.contains('folder-search-row') ? (el.classList.contains('folder-search-file') ? 'file' : 'hit') : null,
      text: el?.classList.contains('folder-search-row') ? el.textContent : null,
      inEditor: el?.closest('.editor-pane[data-active] .ProseMirror') !== null && el !== null,
    };`);

/**
 * The window's selection in the active editor: its text, the index of the
 * paragraph holding it among the editor's paragraphs, and the find bar's count.
 */
const selection = (driver) =>
  driver.executeScript(`const sel = window.getSelection();
    const editor = document.querySelector('.editor-pane[data-active] .ProseMirror');
    const node = sel.rangeCount ? sel.getRangeAt(0).commonAncestorContainer : null;
    const el = node?.nodeType === 1 ? node : node?.parentElement;
    const paragraph = el?.closest('p') ?? null;
    return {
      text: sel.toString(),
      paragraph: paragraph && editor?.contains(paragraph) ? [...editor.querySelectorAll('p')].indexOf(paragraph) : -1,
      focused: editor !== null && editor.contains(document.activeElement),
      count: document.querySelector('.find-bar .find-count')?.textContent ?? null,
      query: document.querySelector('.find-bar .find-query')?.value ?? null,
    };`);

test('the folder search finds, opens the chosen occurrence, walks with the keys and follows unsaved edits', async () => {
  const profile = await makeProfile();
  profile.env.LANGUAGE = 'en';
  const docs = path.join(profile.dir, 'docs');
  const sub = path.join(docs, 'places', 'harbour');
  const triple = path.join(docs, 'triple.md');
  const deeper = path.join(sub, 'deeper.md');
  await mkdir(sub, { recursive: true });
  await mkdir(path.join(docs, '.git'));
  await mkdir(path.join(docs, 'node_modules', 'pkg'), { recursive: true });
  const deeperText = `# Harbour\n\nA ${WORD} hangs by the door.\n`;
  await writeFile(deeper, deeperText);
  await writeFile(path.join(docs, 'alpha.md'), `# Alpha\n\nNo light here.\n\nStill no ${WORD}, and one more ${WORD}.\n`);
  await writeFile(triple, `${LINE}\n\n${LINE}\n\n${LINE}\n`);
  await writeFile(path.join(docs, 'other.md'), 'Nothing to find.\n');
  await writeFile(path.join(docs, '.git', 'notes.md'), `${WORD}\n`);
  await writeFile(path.join(docs, 'node_modules', 'pkg', 'README.md'), `${WORD}\n`);
  await answerDialogs(profile, [docs]);
  try {
    const app = await startApp({ profile });
    try {
      const { driver } = app;
      await driver.wait(until.elementLocated(By.css('.app[data-menu="ready"]')), PAGE_LOAD_MS);
      pressKeys('ctrl+shift+o');
      await driver.wait(until.elementLocated(By.css('.tree-row')), PAGE_LOAD_MS);

      // The header's button shows the field with the focus; the word is typed with real keys.
      await driver.findElement(By.css('.folder-search-open')).click();
      const field = await driver.wait(until.elementLocated(By.css('.folder-search-input')), PAGE_LOAD_MS);
      await waitFor('the field has the focus', () => driver.executeScript('return document.activeElement === arguments[0]', field));
      typeText(WORD);
      await waitFor(
        'the summary counts the hits',
        async () => (await summary(driver)) === '6 results in 3 files' || summary(driver),
        SEARCH_MS,
      );
      assert.equal(await field.getAttribute('value'), WORD);
      assert.equal(await driver.findElement(By.css('.tree-body')).isDisplayed(), false, 'the results take the tree’s place');
      const listed = await groups(driver);
      assert.deepEqual(
        listed.map(({ name, count, folder, unsaved, hits }) => [name, count, folder, unsaved, hits.length]),
        [
          ['deeper.md', 1, 'places / harbour', null, 1],
          ['alpha.md', 2, null, null, 2],
          ['triple.md', 3, null, null, 3],
        ],
        'the sub-folder’s document first, nothing from .git or node_modules',
      );
      assert.deepEqual(listed[2].hits, [LINE, LINE, LINE]);
      assert.deepEqual(
        await driver.executeScript(
          `return [...document.querySelectorAll('.folder-search-hit mark.folder-search-mark')].map((m) => m.textContent);`,
        ),
        Array(6).fill(WORD),
      );

      // The third of three identical lines: exactly that occurrence is selected, in the focused editor.
      const tripleHits = await driver.findElements(
        By.xpath(
          '//li[.//span[@class="folder-search-name" and .="triple.md"]]//button[contains(concat(" ", @class, " "), " folder-search-hit ")]',
        ),
      );
      assert.equal(tripleHits.length, 3);
      await tripleHits[2].click();
      await waitFor(
        'the third occurrence is selected in the focused editor',
        async () => {
          const now = await selection(driver);
          return (now.text === WORD && now.paragraph === 2 && now.focused && now.count === '3 of 3' && now.query === WORD) || now;
        },
        SEARCH_MS,
      );
      assert.equal(await tripleHits[2].getAttribute('data-current'), 'true');
      assert.equal(await editorText(driver), `${LINE}${LINE}${LINE}`);

      // The keys: Down from the field to the first row, onto a hit (which opens) with the focus kept in the list.
      await field.click();
      pressKeys('Down');
      await waitFor('the first row has the focus', async () => {
        const now = await focus(driver);
        return (now.row === 'file' && now.text.includes('deeper.md')) || now;
      });
      pressKeys('Down');
      await waitFor('the hit of deeper.md opens with the focus in the list', async () => {
        const [now, text, count] = await Promise.all([
          focus(driver),
          editorText(driver),
          driver.executeScript(`return document.querySelector('.find-bar .find-count')?.textContent ?? null;`),
        ]);
        return (
          (now.row === 'hit' && now.text.includes('hangs by the door') && text?.includes('hangs by the door') && count === '1 of 1') || {
            now,
            text,
            count,
          }
        );
      });
      assert.equal(
        await driver.executeScript(`return document.activeElement.dataset.current ?? null;`),
        'true',
        'the hit moved onto is the selected one',
      );
      pressKeys('Down');
      await waitFor('the next file row has the focus', async () => {
        const now = await focus(driver);
        return (now.row === 'file' && now.text.includes('alpha.md')) || now;
      });
      pressKeys('Down');
      await waitFor('the first hit of alpha.md opens with the focus in the list', async () => {
        const [now, text] = await Promise.all([focus(driver), editorText(driver)]);
        return (now.row === 'hit' && text?.includes('Still no') && !now.inEditor) || { now, text };
      });
      pressKeys('Up');
      pressKeys('Left');
      await waitFor('Left folds alpha.md', async () => {
        const alpha = (await groups(driver)).find((g) => g.name === 'alpha.md');
        const now = await focus(driver);
        return (alpha.hits.length === 0 && now.row === 'file' && now.text.includes('alpha.md')) || { alpha, now };
      });
      pressKeys('Right');
      await waitFor('Right unfolds it', async () => (await groups(driver)).find((g) => g.name === 'alpha.md').hits.length === 2);
      pressKeys('Up');
      pressKeys('Up');
      await waitFor('back on the first row', async () => {
        const now = await focus(driver);
        return (now.row === 'file' && now.text.includes('deeper.md')) || now;
      });

      // Escape in the list closes the search and puts the focus back into the editor.
      pressKeys('Escape');
      await waitFor('the search closes and the editor has the focus', async () => {
        const [now, fields] = await Promise.all([focus(driver), driver.findElements(By.css('.folder-search-input'))]);
        return (now.inEditor && fields.length === 0) || { now, fields: fields.length };
      });
      assert.equal(await driver.findElement(By.css('.tree-body')).isDisplayed(), true, 'the tree is back');
      // Up went back over the hit of deeper.md, which opened it again.
      assert.match(await editorText(driver), /hangs by the door/);

      // Reopened, the search keeps its word; a word typed into deeper.md (open, below the root) shows as unsaved.
      await driver.findElement(By.css('.folder-search-open')).click();
      await waitFor('the results come back', async () => (await summary(driver)) === '6 results in 3 files' || summary(driver), SEARCH_MS);
      const paragraph = await driver.findElement(By.xpath(`//section[@data-active]//p[starts-with(., "A ${WORD} hangs")]`));
      await paragraph.click();
      pressKeys('End');
      typeText(` Another ${WORD} glows.`);
      // With plain spaces: one typed after a highlighted match must not become a non-breaking space.
      await waitFor('the words show in the editor', async () => (await editorText(driver))?.includes(`Another ${WORD} glows.`) ?? false);
      await waitFor(
        'the group of deeper.md reads unsaved with the new hit',
        async () => {
          const deeperGroup = (await groups(driver)).find((g) => g.name === 'deeper.md');
          return (
            (deeperGroup?.unsaved === '(unsaved)' &&
              deeperGroup.count === 2 &&
              deeperGroup.hits.length === 2 &&
              deeperGroup.titles[1]?.endsWith(`Another ${WORD} glows.`)) ||
            deeperGroup
          );
        },
        SEARCH_MS,
      );
      assert.equal(await summary(driver), '7 results in 3 files');
      assert.equal(await readFile(deeper, 'utf8'), deeperText, 'the file on disk is untouched');
      assert.equal((await focus(driver)).inEditor, true, 'the refresh leaves the focus in the editor');

      // Escape in the field, too, hands the focus back to the editor.
      await driver.findElement(By.css('.folder-search-input')).click();
      await waitFor('the field has the focus', async () =>
        driver.executeScript(`return document.activeElement?.classList.contains('folder-search-input')`),
      );
      pressKeys('Escape');
      await waitFor('the search closes and the editor has the focus', async () => {
        const [now, fields] = await Promise.all([focus(driver), driver.findElements(By.css('.folder-search-input'))]);
        return (now.inEditor && fields.length === 0) || { now, fields: fields.length };
      });
      assert.equal(await readFile(deeper, 'utf8'), deeperText, 'still untouched');
    } finally {
      await app.stop();
    }
  } finally {
    await profile.remove();
  }
});
