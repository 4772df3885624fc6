// Code blocks in the real window: a block in a language whose grammar is
// fetched on first use shows highlighted once the grammar is in, without an
// edit; the copy button puts the block's text on the X clipboard; typing in a
// block and saving with Ctrl+S changes the file only where typed.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { makeProfile } from '../lib/driver.mjs';
import { pressKeys as press, startIn, typeText, waitFor as waitUntil } from '../lib/ui.mjs';

const PAGE_LOAD_MS = 30_000;
const STEP_MS = 15_000;

const waitFor = (what, check, ms = STEP_MS) => waitUntil(what, check, ms);
const pressKeys = (combo) => press(combo, { toWindow: true });

const HASKELL = 'main :: IO ()\nmain = putStrLn "hello"';
const PYTHON = 'def area(r):\n    return 3.14 * r * r';
const FIXTURE = ['Intro paragraph.', '', '```haskell', HASKELL, '```', '', '```python', PYTHON, '```', '', 'Last.', ''].join('\n');

const PANE = '.editor-pane[data-active] .ProseMirror';

const tabDirty = (driver) =>
  driver.executeScript('const tab = document.querySelector(".tab[data-active]"); return tab ? tab.hasAttribute("data-dirty") : null;');

/** The highlighted pieces of the code block in `language`, as "text:class". */
const highlighted = (driver, language) =>
  driver.executeScript(
    `const block = document.querySelector(arguments[0] + ' .code-block[data-language="' + arguments[1] + '"]');
     if (!block) return null;
     return [...block.querySelectorAll('code [class*="hljs-"]')].map((el) => el.textContent + ':' + el.className);`,
    PANE,
    language,
  );

/** What the X clipboard holds as text, or null. */
function clipboardText() {
  try {
    return execFileSync('xclip', ['-selection', 'clipboard', '-o'], { stdio: ['ignore', 'pipe', 'pipe'], timeout: 5_000 }).toString('utf8');
  } catch {
    return null;
  }
}

test('code blocks: on-demand highlighting, the copy button and saving only what was typed', async () => {
  const profile = await makeProfile();
  profile.env.LANGUAGE = 'en';
  const docs = path.join(profile.dir, 'docs');
  const file = path.join(docs, 'code.md');
  await mkdir(docs, { recursive: true });
  await writeFile(file, FIXTURE);
  try {
    const app = await startIn(docs, profile, ['code.md']);
    const { driver } = app;
    try {
      await driver.wait(until.elementLocated(By.css('.editor-pane[data-active][data-ready] .ProseMirror')), PAGE_LOAD_MS);
      await driver.wait(until.elementLocated(By.css('.app[data-menu="ready"]')), STEP_MS);

      // Python is built in; Haskell's grammar is a chunk of its own that arrives by itself.
      await waitFor('the python block is highlighted', async () => (await highlighted(driver, 'python'))?.includes('def:hljs-keyword'));
      await waitFor('the haskell block is highlighted once its grammar is in', async () =>
        (await highlighted(driver, 'haskell'))?.includes('"hello":hljs-string'),
      );
      assert.equal(await tabDirty(driver), false, 'highlighting changes nothing');
      assert.equal(
        await driver.executeScript(
          `return document.querySelector(arguments[0] + ' .code-block[data-language="haskell"] .code-lang').textContent;`,
          PANE,
        ),
        'haskell',
      );

      // The copy button: the block's text on the X clipboard, and "Copied" for a while.
      const copy = await driver.findElement(By.css(`${PANE} .code-block[data-language="python"] .code-copy`));
      await driver.actions().move({ origin: copy }).perform();
      await copy.click();
      await waitFor('the code is on the X clipboard', () => clipboardText() === PYTHON);
      await waitFor('the button says it copied', async () =>
        driver.executeScript(
          `const block = document.querySelector(arguments[0] + ' .code-block[data-language="python"]');
           return block.querySelector('.code-copy').classList.contains('copied') && block.querySelector('.code-copy-status').textContent === 'Copied';`,
          PANE,
        ),
      );

      // Typing at the end of the python block's first line, then Ctrl+S.
      const at = await driver.executeScript(
        `const code = document.querySelector(arguments[0] + ' .code-block[data-language="python"] code');
         const walker = document.createTreeWalker(code, NodeFilter.SHOW_TEXT);
         const text = walker.nextNode();
         const range = document.createRange();
         range.setStart(text, 0);
         range.setEnd(text, 1);
         const r = range.getBoundingClientRect();
         return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`,
        PANE,
      );
      await driver.actions().move({ x: at.x, y: at.y, origin: 'viewport' }).click().perform();
      pressKeys('End');
      typeText('  # typed');
      await waitFor('the typed text is in the block', async () =>
        driver.executeScript(
          `return document.querySelector(arguments[0] + ' .code-block[data-language="python"] code').textContent.includes('# typed');`,
          PANE,
        ),
      );
      const expected = FIXTURE.replace('def area(r):', 'def area(r):  # typed');
      pressKeys('ctrl+s');
      await waitFor('the save reaches the disk', async () => (await readFile(file, 'utf8')) === expected);
      await waitFor('the tab is clean after saving', async () => (await tabDirty(driver)) === false);
      await waitFor('the typed comment is highlighted', async () =>
        (await highlighted(driver, 'python'))?.includes('# typed:hljs-comment'),
      );
    } finally {
      await app.stop();
    }
  } finally {
    await profile.remove();
  }
});
