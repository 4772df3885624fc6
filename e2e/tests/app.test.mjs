// One document's whole road in the real window, on a fresh data folder:
// opened from the command line, edited in the middle, saved with the key,
// changed by another program, then the program quit with the key and started
// again with its preferences intact.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { makeProfile, startApp } from '../lib/driver.mjs';
import { editorSettled, editorText, ipcCall as call, pressKeys, startIn, waitFor } from '../lib/ui.mjs';

const PAGE_LOAD_MS = 30_000;
const STEP_MS = 10_000;

// Written the way people write by hand: a setext title, starred bullets,
// underscores for strong text, a trailing-space line break. A save that
// rewrote the whole file in a default style would change these lines.
const ORIGINAL = [
  'Field notes',
  '===========',
  '',
  'First paragraph, with __strong__ words and a line  ',
  'broken by two trailing spaces.',
  '',
  'Second paragraph in the middle.',
  '',
  '* one',
  '* two',
  '',
  'Last paragraph.',
  '',
].join('\n');
const ADDED = ' A sentence typed here.';
const EDITED = ORIGINAL.replace('Second paragraph in the middle.', `Second paragraph in the middle.${ADDED}`);
const ELSEWHERE = EDITED.replace('Last paragraph.', 'Last paragraph, rewritten by another program.');

function windowGone() {
  try {
    execFileSync('xdotool', ['search', '--name', 'Quelnor$'], { stdio: 'ignore' });
    return false;
  } catch {
    return true;
  }
}

const windowTitle = async (driver) => (await call(driver, 'plugin:window|title')).ok;

test('a document opened from the command line is edited, saved, followed and the preferences outlive a quit', async () => {
  const profile = await makeProfile();
  profile.env.LANGUAGE = 'en';
  const docs = path.join(profile.dir, 'docs');
  const notes = path.join(docs, 'notes.md');
  await mkdir(docs, { recursive: true });
  await writeFile(notes, ORIGINAL);
  try {
    const first = await startIn(docs, profile, ['notes.md']);
    try {
      await session(first.driver, notes);
    } finally {
      await first.stop();
    }

    const second = await startApp({ profile });
    try {
      const { driver } = second;
      await driver.wait(until.elementLocated(By.id('app-title')), PAGE_LOAD_MS);
      const stored = await driver.executeScript(
        'return [localStorage.getItem("quelnor.recentFiles"), document.documentElement.getAttribute("data-theme")];',
      );
      assert.deepEqual(stored, [JSON.stringify([notes]), 'dark']);
    } finally {
      await second.stop();
    }
  } finally {
    await profile.remove();
  }
});

async function session(driver, notes) {
  await driver.wait(until.elementLocated(By.css('.tab[data-active]')), PAGE_LOAD_MS);
  await waitFor(
    'the file opens in the only tab, which is active',
    async () => {
      const tabs = await driver.executeScript(
        'return [...document.querySelectorAll(".tab")].map((t) => [t.textContent, t.hasAttribute("data-active")]);',
      );
      return (tabs.length === 1 && tabs[0][0].startsWith('notes.md') && tabs[0][1]) || tabs;
    },
    PAGE_LOAD_MS,
  );
  await driver.wait(until.elementLocated(By.css('.editor-pane[data-active][data-ready] .ProseMirror')), STEP_MS);
  await waitFor('the window is titled after the document', async () => (await windowTitle(driver)) === 'notes.md — Quelnor');

  // Type at the end of the middle paragraph, once the page has built its menu
  // bar: keys sent to the editor before that can be lost.
  await editorSettled(driver);
  const middle = await driver.findElement(By.xpath('//section[@data-active]//p[contains(., "Second paragraph in the middle.")]'));
  await middle.click();
  await driver.actions().sendKeys('\uE010', ADDED).perform(); // End, then the sentence
  await waitFor('the sentence shows', async () => (await editorText(driver))?.includes(ADDED.trim()));
  await waitFor('the title marks unsaved changes', async () => (await windowTitle(driver)) === '• notes.md — Quelnor');

  pressKeys('ctrl+s');
  await waitFor('the save reaches the disk', async () => (await readFile(notes, 'utf8')) !== ORIGINAL);
  assert.deepEqual(await readFile(notes), Buffer.from(EDITED), 'only the edited paragraph differs from the original');
  await waitFor('the title loses its mark', async () => (await windowTitle(driver)) === 'notes.md — Quelnor');

  // Another program rewrites the file; the clean tab takes the new text.
  await writeFile(notes, ELSEWHERE);
  await waitFor('the tab follows the disk', async () =>
    (await editorText(driver))?.includes('Last paragraph, rewritten by another program.'),
  );
  assert.equal((await driver.findElements(By.css('.external-bar'))).length, 0);
  assert.equal((await driver.findElements(By.css('.tab[data-dirty]'))).length, 0);
  assert.equal(await windowTitle(driver), 'notes.md — Quelnor');
  assert.equal(await readFile(notes, 'utf8'), ELSEWHERE, 'following a change writes nothing');

  // A preference of the page's own, to find again after the restart.
  await driver.executeScript('localStorage.setItem("quelnor.appearance", "dark");');

  // Ctrl+Q once only asks for a second press; the second quits.
  pressKeys('ctrl+q');
  await waitFor('the quit hint shows', async () => {
    const texts = await driver.executeScript('return [...document.querySelectorAll(".toast-message")].map((t) => t.textContent);');
    return texts.includes('Press Ctrl+Q again to quit Quelnor') || texts;
  });
  assert.equal(windowGone(), false);
  pressKeys('ctrl+q');
  await waitFor('the program ends', async () => windowGone());
}
