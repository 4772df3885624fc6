// The folder tree in the real window: Open Folder… lists a folder's documents
// and sub-folders in order without the clutter beside them; the native
// context menu, driven by real right-clicks and keys, creates and names a
// file, renames the folder of an open document and moves a file to the
// profile's Trash; a file written from outside shows up unasked; and the
// folder, its expanded sub-folder and the sidebar's width survive a restart.
import assert from 'node:assert/strict';
import { access, mkdir, readdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { By, Key, until } from 'selenium-webdriver';
import { answerDialogs, makeProfile, startApp } from '../lib/driver.mjs';
import { editorText, pickFromContextMenu, pressKeys, typeText, waitFor, windowSettled } from '../lib/ui.mjs';

const PAGE_LOAD_MS = 30_000;
// Generous: the watcher reports a change within a fraction of that.
const OUTSIDE_MS = 5_000;

// Items of the tree's context menus, counted from 1 without separators.
const NEW_FILE = 1;
const RENAME = 3;
const TRASH = 6;

// The sidebar's width after two steps of the arrow keys from the default.
const WIDENED = 280 + 2 * 16;

const exists = (file) =>
  access(file).then(
    () => true,
    () => false,
  );

async function started(profile) {
  const app = await startApp({ profile });
  // The menu's accelerators work once it is installed, and the tree's menus
  // open under the real mouse only once the menu bar has resized the page.
  await windowSettled(app.driver);
  return app;
}

/** The tree's rows from top to bottom. */
const treeRows = (driver) =>
  driver.executeScript(`return [...document.querySelectorAll('.tree-row')].map((row) => ({
    path: row.dataset.path,
    kind: row.dataset.kind,
    name: row.querySelector('.tree-name')?.textContent ?? null,
    expanded: row.getAttribute('aria-expanded'),
  }));`);

/** The open tabs: their titles, paths and whether they carry the deleted mark. */
const tabs = (driver) =>
  driver.executeScript(`return [...document.querySelectorAll('.tab')].map((tab) => ({
    title: tab.querySelector('.tab-title').textContent,
    path: tab.title,
    deleted: tab.querySelector('.tab-deleted') !== null,
  }));`);

/** The folder's name in the tree header and its title, the folder's full path. */
const treeHeader = (driver) =>
  driver.executeScript(`const name = document.querySelector('.tree-header .tree-root-name'); return [name.textContent, name.title];`);

/** The questions answered from the scripted answers, as [answer, title], from the app's log. */
const askedQuestions = (output) =>
  output
    .split('\n')
    .map((line) => line.match(/\[dialog\] scripted answer (.*) to title (".*") message ".*"$/))
    .filter(Boolean)
    .map(([, answer, title]) => [JSON.parse(answer), JSON.parse(title)]);

const row = (driver, entry) => driver.findElement(By.css(`.tree-row[data-path="${entry}"]`));

/** Clicks into the active editor's paragraph starting with `start`, moves to its end and types `words`. */
async function typeAtEnd(driver, start, words) {
  const paragraph = await driver.findElement(By.xpath(`//section[@data-active]//p[starts-with(., "${start}")]`));
  await paragraph.click();
  pressKeys('End');
  typeText(words);
  await waitFor(`"${words.trim()}" shows`, async () => (await editorText(driver))?.includes(words.trim()) ?? false);
}

test('the folder tree lists, creates, renames, trashes and follows the disk, and comes back after a restart', async () => {
  const profile = await makeProfile();
  profile.env.LANGUAGE = 'en';
  // Inside the profile, so that the Trash used is the profile's own.
  const docs = path.join(profile.dir, 'docs');
  const drafts = path.join(docs, 'drafts');
  const chapters = path.join(docs, 'chapters');
  const outside = path.join(chapters, 'from outside.md');
  await mkdir(drafts, { recursive: true });
  await mkdir(path.join(docs, 'archive'));
  await mkdir(path.join(docs, '.git'));
  await mkdir(path.join(docs, 'node_modules'));
  await writeFile(path.join(docs, '.git', 'HEAD.md'), 'ref\n');
  await writeFile(path.join(docs, '.hidden.md'), 'hidden\n');
  await writeFile(path.join(docs, 'cover.png'), 'not a document');
  await writeFile(path.join(docs, 'NOTES.MD'), '# Notes\n');
  await writeFile(path.join(docs, 'a.Txt'), 'a\n');
  await writeFile(path.join(docs, 'Chapter 10.md'), 'Chapter ten begins here.\n');
  await writeFile(path.join(docs, 'Chapter 2.md'), 'Chapter two begins here.\n');
  await writeFile(path.join(drafts, 'draft.md'), 'The draft begins here.\n');
  const answers = await answerDialogs(profile, [docs]);
  const trash = path.join(profile.env.XDG_DATA_HOME, 'Trash');
  try {
    let app = await started(profile);
    try {
      const { driver } = app;

      // Open Folder… from the File menu's accelerator, answered by the script.
      pressKeys('ctrl+shift+o');
      await driver.wait(until.elementLocated(By.css('.tree-row')), PAGE_LOAD_MS);
      assert.deepEqual(await treeHeader(driver), ['docs', docs]);
      const listed = await treeRows(driver);
      const firstFile = listed.findIndex((r) => r.kind === 'file');
      assert.deepEqual(
        listed.slice(0, firstFile).map((r) => r.name),
        ['archive', 'drafts'],
        'the sub-folders come first',
      );
      const files = listed.slice(firstFile).map((r) => r.name);
      assert.ok(
        listed.slice(firstFile).every((r) => r.kind === 'file'),
        'no folder among the files',
      );
      // Letter case does not count, numbers count as numbers, also under the C locale the tests run in.
      assert.deepEqual(files, ['a.Txt', 'Chapter 2.md', 'Chapter 10.md', 'NOTES.MD']);

      // New File from the empty area below the rows: the popup opens where the pointer is.
      // Halfway between the last row and the bottom, clear of the one-time hint at the foot of the sidebar.
      const tree = await driver.findElement(By.css('.tree'));
      const treeRect = await tree.getRect();
      const rows = await driver.findElements(By.css('.tree-row'));
      const lastRow = await rows[rows.length - 1].getRect();
      const below = (lastRow.y + lastRow.height + treeRect.y + treeRect.height) / 2;
      const { menu, pointer } = await pickFromContextMenu(driver, tree, NEW_FILE, {
        x: 0,
        y: Math.round(below - (treeRect.y + treeRect.height / 2)),
      });
      assert.deepEqual([menu.x, menu.y], [pointer.x, pointer.y], 'the menu opens at the pointer');

      const untitled = path.join(docs, 'Untitled.md');
      const field = await driver.wait(until.elementLocated(By.css('input.tree-rename')), PAGE_LOAD_MS);
      assert.equal(await readFile(untitled, 'utf8'), '');
      await waitFor('the new file opens in a tab', async () =>
        (await tabs(driver)).some((t) => t.path === untitled && t.title === 'Untitled.md'),
      );
      assert.deepEqual(
        await driver.executeScript(
          'const f = arguments[0]; return [f.value, f.selectionStart, f.selectionEnd, document.activeElement === f];',
          field,
        ),
        ['Untitled.md', 0, 'Untitled'.length, true],
        '"Untitled" is selected in the focused name field',
      );
      await driver.executeScript(
        `window.__shiftDowns = 0; addEventListener('keydown', (e) => (window.__shiftDowns += e.key === 'Shift'), true);`,
      );
      typeText('Plan');
      pressKeys('Return');
      const plan = path.join(docs, 'Plan.md');
      await waitFor('Plan.md replaces Untitled.md', async () => (await exists(plan)) && !(await exists(untitled)));
      // A key the page leaves alone is handed back to the window once, not again and again.
      assert.equal(await driver.executeScript('return window.__shiftDowns'), 1, 'Shift went down once, for the "P"');
      await waitFor('the tab and the recent files name Plan.md', async () => {
        const recent = JSON.parse(await driver.executeScript('return localStorage.getItem("quelnor.recentFiles")'));
        const names = (await tabs(driver)).map((t) => [t.title, t.path]);
        return (
          (recent.includes(plan) && !recent.includes(untitled) && names.some(([t, p]) => t === 'Plan.md' && p === plan)) || {
            recent,
            names,
          }
        );
      });
      assert.equal((await driver.findElements(By.css('input.tree-rename'))).length, 0, 'the name field is gone');
      // The new document has the focus for its first words.
      typeText('Buy paper');
      await waitFor('the words show', async () => (await editorText(driver))?.includes('Buy paper') ?? false);
      pressKeys('ctrl+s');
      await waitFor('Plan.md holds the words', async () => (await readFile(plan, 'utf8')).includes('Buy paper'));

      // Renaming the folder of an open document: the tab follows it.
      await row(driver, drafts).click();
      const draft = path.join(drafts, 'draft.md');
      await driver.wait(until.elementLocated(By.css(`.tree-row[data-path="${draft}"]`)), PAGE_LOAD_MS).click();
      await waitFor('draft.md is in the editor', async () => (await editorText(driver))?.includes('The draft begins') ?? false);
      await pickFromContextMenu(driver, await row(driver, drafts), RENAME);
      const folderField = await driver.wait(until.elementLocated(By.css('input.tree-rename')), PAGE_LOAD_MS);
      assert.deepEqual(
        await driver.executeScript('const f = arguments[0]; return [f.value, f.selectionStart, f.selectionEnd];', folderField),
        ['drafts', 0, 'drafts'.length],
      );
      typeText('chapters');
      pressKeys('Return');
      const moved = path.join(chapters, 'draft.md');
      await waitFor('the tab follows the folder', async () => (await tabs(driver)).some((t) => t.path === moved && t.title === 'draft.md'));
      assert.deepEqual(await readdir(chapters), ['draft.md']);
      assert.equal(await exists(drafts), false);
      await typeAtEnd(driver, 'The draft', ' Revised.');
      pressKeys('ctrl+s');
      await waitFor('the edit reaches the renamed folder', async () => (await readFile(moved, 'utf8')).includes('Revised.'));
      assert.equal(await exists(drafts), false, 'the old folder does not come back');
      assert.deepEqual(
        (await tabs(driver)).filter((t) => t.deleted),
        [],
        'no tab is marked deleted',
      );
      assert.deepEqual(
        (await treeRows(driver)).filter((r) => r.kind === 'dir').map((r) => [r.name, r.expanded]),
        [
          ['archive', 'false'],
          ['chapters', 'true'],
        ],
      );

      // Move to Trash… on an open file, confirmed by the script.
      const ten = path.join(docs, 'Chapter 10.md');
      await row(driver, ten).click();
      await waitFor('Chapter 10 is in the editor', async () => (await editorText(driver))?.includes('Chapter ten') ?? false);
      await writeFile(answers, JSON.stringify(['Move to Trash']));
      await pickFromContextMenu(driver, await row(driver, ten), TRASH);
      await waitFor('the file goes to the Trash', async () => !(await exists(ten)));
      // The app's log arrives through a pipe, possibly after the file has gone.
      await waitFor('the question shows in the log', async () => askedQuestions(app.output()).length > 0);
      assert.deepEqual(askedQuestions(app.output()), [['Move to Trash', 'Move “Chapter 10.md” to the Trash?']]);
      assert.deepEqual(await readdir(path.join(trash, 'files')), ['Chapter 10.md']);
      const info = await readFile(path.join(trash, 'info', 'Chapter 10.md.trashinfo'), 'utf8');
      assert.equal(decodeURIComponent(info.match(/^Path=(.*)$/m)?.[1] ?? ''), ten);
      await waitFor('its tab closes and its row goes', async () => {
        const open = (await tabs(driver)).map((t) => t.path);
        const listed = (await treeRows(driver)).map((r) => r.path);
        return (!open.includes(ten) && !listed.includes(ten)) || { open, listed };
      });

      // A file written by another program shows without any action in the window.
      await writeFile(outside, 'Written elsewhere.\n');
      await waitFor(
        'the new file shows in the tree',
        async () => (await treeRows(driver)).some((r) => r.path === outside && r.name === 'from outside.md'),
        OUTSIDE_MS,
      );

      // Two steps wider with the keyboard.
      const handle = await driver.findElement(By.css('.sidebar-resizer'));
      await handle.sendKeys(Key.ARROW_RIGHT, Key.ARROW_RIGHT);
      assert.equal((await driver.findElement(By.css('.sidebar')).getRect()).width, WIDENED);
      assert.equal(await driver.executeScript('return localStorage.getItem("quelnor.sidebar.width")'), String(WIDENED));
    } finally {
      await app.stop();
    }

    // The same profile again: the folder, its open sub-folder and the width come back.
    app = await started(profile);
    try {
      const { driver } = app;
      await driver.wait(until.elementLocated(By.css(`.tree-row[data-path="${outside}"]`)), PAGE_LOAD_MS);
      assert.deepEqual(await treeHeader(driver), ['docs', docs]);
      const rows = await treeRows(driver);
      assert.deepEqual(
        rows.filter((r) => r.kind === 'dir').map((r) => [r.name, r.expanded]),
        [
          ['archive', 'false'],
          ['chapters', 'true'],
        ],
      );
      assert.deepEqual(
        rows.filter((r) => path.dirname(r.path) === chapters).map((r) => r.name),
        ['draft.md', 'from outside.md'],
      );
      assert.deepEqual(
        rows
          .filter((r) => path.dirname(r.path) === docs && r.kind === 'file')
          .map((r) => r.name)
          .sort(),
        ['Chapter 2.md', 'NOTES.MD', 'Plan.md', 'a.Txt'],
      );
      assert.equal((await driver.findElement(By.css('.sidebar')).getRect()).width, WIDENED);
    } finally {
      await app.stop();
    }
  } finally {
    await profile.remove();
  }
});
