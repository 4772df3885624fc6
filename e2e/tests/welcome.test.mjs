// The welcome document: opened by the first launch only, with its picture
// copied into an untitled folder; never unsaved, so closing it asks nothing;
// Help → Welcome to Quelnor brings the open one forward or a fresh copy of
// the text; Save As makes it an ordinary document; a file named at the first
// launch stays the active tab.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { setTimeout as delay } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';
import { By, until } from 'selenium-webdriver';
import { answerDialogs, makeProfile } from '../lib/driver.mjs';
import { editorText, popupMenus, pressKeys, startIn, typeText, waitFor, windowId } from '../lib/ui.mjs';

const PAGE_LOAD_MS = 30_000;
const STEP_MS = 15_000;
const TITLE = 'Welcome to Quelnor';
// A paragraph without the picture to click into: the editor's middle can be the
// picture, whose click selects it and puts the keys in its source field.
const TEXT = '.editor-pane[data-active] .ProseMirror > p:not(:has(.image-node))';
const PICTURE = fileURLToPath(new URL('../../web/src/welcome/quelnor-welcome.webp', import.meta.url));

/** The tabs in order: title, and whether active and marked unsaved. */
const tabs = (driver) =>
  driver.executeScript(
    `return [...document.querySelectorAll('.tab')].map((t) => ({
       title: t.querySelector('.tab-title').textContent,
       active: t.hasAttribute('data-active'),
       dirty: t.hasAttribute('data-dirty'),
     }));`,
  );

/** The questions the program asked, from its log of scripted answers. */
const questions = (output) => output.split('\n').filter((line) => line.includes('[dialog] scripted answer') && line.includes(' message '));

/**
 * A profile in English whose dialogs are answered from a file (an empty list
 * answers nothing, so an unexpected question cannot hang the run).
 */
async function englishProfile(options) {
  const profile = await makeProfile(options);
  profile.env.LANGUAGE = 'en';
  const answers = await answerDialogs(profile, []);
  const docs = path.join(profile.dir, 'docs');
  await mkdir(docs, { recursive: true });
  return { profile, answers, docs };
}

async function launch(profile, docs, args = []) {
  const app = await startIn(docs, profile, args);
  await app.driver.wait(until.elementLocated(By.css('.app[data-menu="ready"]')), PAGE_LOAD_MS);
  return app;
}

/** Help → Welcome to Quelnor from the menu bar with real keys: F10 opens the first menu, Left wraps to Help. */
async function chooseHelpWelcome() {
  const main = windowId();
  pressKeys('F10');
  await waitFor('the menu bar opens', () => popupMenus(main).length > 0 || 'no menu');
  // A menu's window shows before it takes the keyboard.
  await delay(250);
  execFileSync('xdotool', ['key', 'Left']);
  await delay(250);
  execFileSync('xdotool', ['key', 'Down']);
  execFileSync('xdotool', ['key', 'Return']);
  await waitFor('the menu closes', () => popupMenus(main).length === 0);
}

/** The active editor's shown picture, once it has loaded: its source and width. */
async function loadedPicture(driver) {
  let seen;
  await waitFor(
    'the picture is shown',
    async () => {
      seen = await driver.executeScript(
        `const img = document.querySelector('.editor-pane[data-active] .ProseMirror img.image-img');
         return img ? { src: img.getAttribute('src'), width: img.complete ? img.naturalWidth : 0 } : null;`,
      );
      return (seen !== null && seen.width > 0) || seen;
    },
    STEP_MS,
  );
  return seen;
}

/** The active document's Markdown, its picture's untitled folder (new at each opening) left out. */
const markdownOf = async (driver) =>
  (await driver.executeScript('return window.__quelnorAi.snapshot()?.text ?? null;'))?.replace(
    /!\[\]\([^)]*\/quelnor-welcome\.webp\)/,
    '![](…/quelnor-welcome.webp)',
  );

const activeEditorReady = (driver) =>
  driver.wait(until.elementLocated(By.css('.editor-pane[data-active][data-ready] .ProseMirror')), STEP_MS);

test(
  'the first launch opens the welcome with its picture; closing it asks nothing; the next launch opens none',
  { timeout: 180_000 },
  async () => {
    const { profile, docs } = await englishProfile({ firstLaunch: true });
    const untitledBase = path.join(profile.env.XDG_CACHE_HOME, 'com.vardel.quelnor', 'untitled');
    try {
      const app = await launch(profile, docs);
      try {
        const { driver } = app;
        await waitFor('one welcome tab', async () => {
          const list = await tabs(driver);
          return (list.length === 1 && list[0].title === TITLE && list[0].active) || list;
        });
        await activeEditorReady(driver);
        const picture = await loadedPicture(driver);
        assert.match(picture.src, /^qelimg:\/\/localhost\//);
        const [folder] = readdirSync(untitledBase);
        const stored = path.join(untitledBase, folder, 'quelnor-welcome.webp');
        assert.equal(decodeURIComponent(picture.src.slice('qelimg://localhost/'.length)), stored);
        assert.deepEqual(await readFile(stored), await readFile(PICTURE), 'the stored picture is the built-in one');
        assert.equal(await driver.executeScript('return localStorage.getItem("quelnor.welcomeShown")'), '1');

        // An edit leaves no unsaved mark, and closing asks nothing.
        await driver.findElement(By.css(TEXT)).click();
        pressKeys('ctrl+End');
        typeText(' Edited');
        await waitFor('the edit shows', async () => (await editorText(driver)).includes('Edited'));
        assert.deepEqual(
          (await tabs(driver)).map((t) => t.dirty),
          [false],
        );
        pressKeys('ctrl+w');
        await waitFor('the welcome tab closes', async () => {
          const list = await tabs(driver);
          return (list.length === 1 && list[0].title === 'Untitled') || list;
        });
        assert.deepEqual(questions(app.output()), [], 'closing the welcome asks nothing');
        await waitFor('its untitled folder goes with it', async () => !existsSync(path.join(untitledBase, folder)));
      } finally {
        await app.stop();
      }

      const again = await launch(profile, docs);
      try {
        await delay(1000);
        assert.deepEqual(
          (await tabs(again.driver)).map((t) => t.title),
          ['Untitled'],
          'the next launch opens no welcome',
        );
      } finally {
        await again.stop();
      }
    } finally {
      await profile.remove();
    }
  },
);

test('Help → Welcome brings the open one forward, and after an edit and a close the original text', { timeout: 180_000 }, async () => {
  const { profile, docs } = await englishProfile();
  try {
    const app = await launch(profile, docs);
    try {
      const { driver } = app;
      assert.deepEqual(
        (await tabs(driver)).map((t) => t.title),
        ['Untitled'],
      );
      await chooseHelpWelcome();
      await waitFor('the welcome opens in front', async () => {
        const list = await tabs(driver);
        return (
          JSON.stringify(list.map((t) => [t.title, t.active])) ===
            JSON.stringify([
              ['Untitled', false],
              [TITLE, true],
            ]) || list
        );
      });
      await activeEditorReady(driver);
      const original = await markdownOf(driver);
      assert.ok(original.startsWith(`# ${TITLE}\n\n![](…/quelnor-welcome.webp)\n\n`), original);
      await loadedPicture(driver);

      // In the background it is brought forward, not opened twice.
      await driver.findElement(By.css('.tab:not([data-active])')).click();
      await waitFor('the untitled tab is active', async () => (await tabs(driver))[0].active);
      await chooseHelpWelcome();
      await waitFor('the open welcome comes forward', async () => {
        const list = await tabs(driver);
        return (list.length === 2 && list[1].active) || list;
      });

      await driver.findElement(By.css(TEXT)).click();
      pressKeys('ctrl+Home');
      typeText('Changed ');
      await waitFor('the edit shows', async () => (await editorText(driver)).startsWith('Changed '));
      pressKeys('ctrl+w');
      await waitFor('the welcome closes', async () => (await tabs(driver)).length === 1);
      assert.deepEqual(questions(app.output()), [], 'closing the edited welcome asks nothing');

      await chooseHelpWelcome();
      await waitFor('the welcome opens again', async () => {
        const list = await tabs(driver);
        return (list.length === 2 && list[1].title === TITLE && list[1].active) || list;
      });
      await activeEditorReady(driver);
      await waitFor('it shows the original text', async () => (await markdownOf(driver)) === original || markdownOf(driver));
      await loadedPicture(driver);
    } finally {
      await app.stop();
    }
  } finally {
    await profile.remove();
  }
});

test(
  'Save As makes the welcome an ordinary document: its picture moves beside it, edits mark it, closing asks',
  { timeout: 180_000 },
  async () => {
    const { profile, answers, docs } = await englishProfile();
    try {
      const app = await launch(profile, docs);
      try {
        const { driver } = app;
        await chooseHelpWelcome();
        await waitFor('the welcome is active', async () => (await tabs(driver)).some((t) => t.title === TITLE && t.active));
        await activeEditorReady(driver);
        await loadedPicture(driver);
        // Edited first: the edit is saved, and the saved document starts clean.
        await driver.findElement(By.css(TEXT)).click();
        pressKeys('ctrl+End');
        typeText(' Kept');
        await waitFor('the edit shows', async () => (await editorText(driver)).includes('Kept'));

        const target = path.join(docs, 'Welcome.md');
        await writeFile(answers, JSON.stringify([target]));
        pressKeys('ctrl+shift+s');
        await waitFor('the document is written', async () => existsSync(target), STEP_MS);
        const saved = await readFile(target, 'utf8');
        assert.ok(saved.startsWith(`# ${TITLE}\n\n![](assets/quelnor-welcome.webp)\n\n`), saved.slice(0, 200));
        assert.match(saved, / Kept\n$/);
        assert.deepEqual(await readFile(path.join(docs, 'assets', 'quelnor-welcome.webp')), await readFile(PICTURE));
        await waitFor('the tab takes the file name', async () => (await tabs(driver)).some((t) => t.title === 'Welcome.md' && t.active));
        assert.equal((await tabs(driver)).find((t) => t.active).dirty, false, 'saved, the document starts clean');

        pressKeys('ctrl+End');
        typeText(' More');
        await waitFor('the edit marks the tab unsaved', async () => (await tabs(driver)).find((t) => t.active)?.dirty === true);
        pressKeys('ctrl+w');
        await waitFor('closing asks', async () => questions(app.output()).length === 1 || app.output().slice(-500));
        // The question was answered with nothing, which keeps the tab.
        await delay(300);
        assert.ok((await tabs(driver)).some((t) => t.title === 'Welcome.md'));
      } finally {
        await app.stop();
      }
    } finally {
      await profile.remove();
    }
  },
);

test('a first launch with a file leaves the file active and the welcome behind it', { timeout: 120_000 }, async () => {
  const { profile, docs } = await englishProfile({ firstLaunch: true });
  await writeFile(path.join(docs, 'notes.md'), '# Notes\n\nMine.\n');
  try {
    const app = await launch(profile, docs, ['notes.md']);
    try {
      const { driver } = app;
      await waitFor('the file and the welcome are open', async () => {
        const list = await tabs(driver);
        return (list.length === 2 && list.some((t) => t.title === TITLE)) || list;
      });
      // Both arrive on their own time: give a late one the chance to take the front.
      await delay(1000);
      const list = await tabs(driver);
      assert.deepEqual(
        list.filter((t) => t.active).map((t) => t.title),
        ['notes.md'],
      );
      assert.ok(!list.some((t) => t.title === 'Untitled'), 'no empty document besides');
    } finally {
      await app.stop();
    }
  } finally {
    await profile.remove();
  }
});
