// The formatting toolbar in the real window, clicked with the mouse through
// the X server as a user does: Bold on a selected word writes the document's
// own bold and keeps the focus in the editor, and the link panel sets a link
// on the selection and gives the focus back; checked in the saved Markdown.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { editorSettled, pressKeys as press, screenPoint, typeText, waitFor as waitUntil, withDocuments } from '../lib/ui.mjs';

const STEP_MS = 15_000;
const PANE = '.editor-pane[data-active] .ProseMirror';

const waitFor = (what, check) => waitUntil(what, check, STEP_MS);
const pressKeys = (combo) => press(combo, { toWindow: true });

/** Clicks the toolbar button labelled `label` with the real mouse. */
async function clickButton(driver, label) {
  const box = await driver.executeScript(
    `const r = document.querySelector('.toolbar [aria-label="' + arguments[0] + '"]').getBoundingClientRect();
     return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`,
    label,
  );
  const at = await screenPoint(driver, box.x, box.y);
  execFileSync('xdotool', ['mousemove', '--sync', String(at.x), String(at.y), 'click', '1']);
}

/** Selects the word `word` of the paragraph starting with `start`, with real keys. */
async function selectWord(driver, start, word) {
  const block = await driver.findElement(By.xpath(`//section[@data-active]//p[starts-with(normalize-space(.), "${start}")]`));
  await block.click();
  pressKeys('Home');
  const offset = (await block.getText()).indexOf(word);
  for (let i = 0; i < offset; i++) pressKeys('Right');
  for (let i = 0; i < word.length; i++) pressKeys('shift+Right');
  await waitFor(`"${word}" is selected`, async () => (await driver.executeScript('return String(window.getSelection());')) === word);
}

const editorFocused = (driver) =>
  driver.executeScript(`return document.activeElement === document.querySelector(${JSON.stringify(PANE)});`);

test('toolbar clicks format the selection in the saved Markdown and leave the focus in the editor', async () => {
  const text = 'Plain words here.\n\nLink this place.\n';
  await withDocuments({ 'note.md': text }, ['note.md'], async (driver, docs) => {
    const file = path.join(docs, 'note.md');
    // The buttons are clicked with the real mouse: only once the menu bar has resized the page.
    await editorSettled(driver);
    await driver.wait(until.elementLocated(By.css('.toolbar [aria-label="Bold"]')), STEP_MS);

    await selectWord(driver, 'Plain words', 'words');
    await clickButton(driver, 'Bold');
    await waitFor('the word turns bold', () =>
      driver.executeScript(
        `return [...document.querySelectorAll(${JSON.stringify(PANE + ' strong')})].some((el) => el.textContent === 'words');`,
      ),
    );
    await waitFor('Bold shows pressed', () =>
      driver.executeScript(`return document.querySelector('.toolbar [aria-label="Bold"]').getAttribute('aria-pressed') === 'true';`),
    );
    assert.equal(await editorFocused(driver), true, 'the click leaves the focus in the editor');
    pressKeys('ctrl+s');
    let expected = text.replace('Plain words', 'Plain **words**');
    await waitFor('the bold word is saved', async () => (await readFile(file, 'utf8')) === expected);

    await selectWord(driver, 'Link this', 'place');
    await clickButton(driver, 'Link');
    await waitFor('the link panel has the focus', () =>
      driver.executeScript(`return document.activeElement?.classList.contains('tb-link-input') ?? false;`),
    );
    typeText('https://example.com/a');
    pressKeys('Return');
    await waitFor(
      'the link panel closes and the editor has the focus again',
      async () =>
        (await driver.executeScript(`return document.querySelector('.tb-link-input') === null;`)) && (await editorFocused(driver)),
    );
    pressKeys('ctrl+s');
    expected = expected.replace('this place', 'this [place](https://example.com/a)');
    await waitFor('the link is saved', async () => (await readFile(file, 'utf8')) === expected);
  });
});
