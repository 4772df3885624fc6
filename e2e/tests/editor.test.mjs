// The WYSIWYG editor in the real window: a long document (long enough to be
// shown in steps) opens, a word typed on the first screen lands in place,
// and the saved file holds the whole document with only that word added.
import assert from 'node:assert/strict';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { makeProfile } from '../lib/driver.mjs';
import { caretReaches, editorSettled, editorText, pressKeys as press, startIn, waitFor as waitUntil } from '../lib/ui.mjs';

const PAGE_LOAD_MS = 30_000;
const STEP_MS = 15_000;

const waitFor = (what, check, ms = STEP_MS) => waitUntil(what, check, ms);
const pressKeys = (combo) => press(combo, { toWindow: true });

// Kinds of blocks the writer reproduces as written, repeated until the file
// is well past what the editor shows before the first paint.
function section(i) {
  return [
    `## Section ${i}`,
    '',
    `Paragraph ${i} has *emphasis*, **strong** words, \`code\` and [a link](https://example.com/${i}).`,
    '',
    `- item ${i}.1`,
    `- item ${i}.2`,
    '',
    '```js',
    `const value${i} = ${i} * 2;`,
    '```',
    '',
    `1. first of ${i}`,
    `2. second of ${i}`,
    '',
    `> A quote in section ${i}.`,
    '',
  ].join('\n');
}

const FIXTURE = `# Long notes\n\nThe opening paragraph.\n\n${Array.from({ length: 600 }, (_, i) => section(i)).join('\n')}`;
const TARGET = 'Paragraph 2 has';
const WORD = 'zebra';
// The word goes right after "Paragraph 2 " (the caret is put there by a click and keys).
const EXPECTED = FIXTURE.replace(TARGET, `Paragraph 2 ${WORD} has`);

test('a long document opens, takes a typed word in place and saves whole', async () => {
  assert.ok(FIXTURE.length > 100_000);
  const profile = await makeProfile();
  profile.env.LANGUAGE = 'en';
  const docs = path.join(profile.dir, 'docs');
  const file = path.join(docs, 'long.md');
  await mkdir(docs, { recursive: true });
  await writeFile(file, FIXTURE);
  try {
    const app = await startIn(docs, profile, ['long.md']);
    const { driver } = app;
    try {
      await driver.wait(until.elementLocated(By.css('.editor-pane[data-active][data-ready] .ProseMirror')), PAGE_LOAD_MS);
      // The rest of the document arrives after the first paint.
      await waitFor(
        'the last section is in the editor',
        async () => (await editorText(driver))?.includes('A quote in section 599.') ?? false,
      );

      // The menu bar comes last at start and resizes the page, which moves the paragraph under a click.
      await editorSettled(driver);

      const paragraph = await driver.findElement(By.xpath(`//section[@data-active]//p[starts-with(., "${TARGET}")]`));
      // Scrolled into view first, and clicked once the editor has drawn and
      // measured what the scroll showed: a click while blocks below are
      // still being placed can land a line off.
      await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', paragraph);
      let top = null;
      await waitFor('the paragraph stays put', async () => {
        const now = await driver.executeScript('return Math.round(arguments[0].getBoundingClientRect().top)', paragraph);
        const still = now === top;
        top = now;
        return still;
      });
      await paragraph.click();
      // Each step waits for the caret it leads to before the next key goes:
      // a key the editor did not act on then shows as that step.
      await caretReaches(driver, TARGET, 'the click puts the caret in the paragraph', (c) => c.at >= 0 && c.at <= c.line, STEP_MS);
      await driver.actions().sendKeys('\uE011').perform();
      await caretReaches(driver, TARGET, 'Home takes the caret to the start of the paragraph', (c) => c.at === 0, STEP_MS);
      // Past "Paragraph 2 " (12 characters), then the word and a space.
      await driver
        .actions()
        .sendKeys(...Array(12).fill('\uE014'))
        .perform();
      await caretReaches(driver, TARGET, 'the caret is past "Paragraph 2 "', (c) => c.at === 12, STEP_MS);
      await driver.actions().sendKeys(`${WORD} `).perform();
      await waitFor('the word shows in its paragraph', async () => {
        const text = (await editorText(driver)) ?? '';
        return text.includes(`Paragraph 2 ${WORD} has`) || text.slice(text.indexOf(WORD) - 60, text.indexOf(WORD) + 20);
      });

      pressKeys('ctrl+s');
      await waitFor('the save reaches the disk', async () => (await readFile(file, 'utf8')) !== FIXTURE);
      const saved = await readFile(file, 'utf8');
      assert.equal(saved.length, EXPECTED.length, 'the whole document is saved');
      assert.equal(saved, EXPECTED, 'only the typed word differs from the original');
    } finally {
      await app.stop();
    }
  } finally {
    await profile.remove();
  }
});
