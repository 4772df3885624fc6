// Pictures and files arriving while a document shows its source, in the real
// window with real input: a PNG on the X clipboard pasted with Ctrl+V after
// Ctrl+/ is stored beside the document byte for byte and its link written
// into the source text where the caret was, and Ctrl+S saves it; a PNG and a
// zip dragged from another program and dropped on the source text land at
// the drop point, the picture as an image and the zip as a link below it.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { test } from 'node:test';
import { setTimeout as delay } from 'node:timers/promises';
import { By, until } from 'selenium-webdriver';
import { appBinary, makeProfile } from '../lib/driver.mjs';
import { noisePng } from '../lib/png.mjs';
import { dragByHand, editorSettled, pressKeys as press, screenPoint, startIn, waitFor } from '../lib/ui.mjs';

const STEP_MS = 20_000;
const ACTIVE = '.editor-pane[data-active]';
/** The drag source program built with the tests, beside the program's own build. */
const dragSource = process.env.QUELNOR_DRAG_SOURCE ?? path.resolve(path.dirname(appBinary), '..', 'tests', 'e2e_tools', 'drag_source');

const pressKeys = (combo) => press(combo, { toWindow: true });

/** The files in the document's assets folder. */
const assetsOf = (folder) => (existsSync(path.join(folder, 'assets')) ? readdirSync(path.join(folder, 'assets')).sort() : []);

/** The lines of the shown source editor, as drawn. */
const sourceLines = (driver) =>
  driver.executeScript(
    `return [...document.querySelectorAll(${JSON.stringify(`${ACTIVE} .source-root:not([hidden]) .cm-line`)})].map((l) => l.textContent);`,
  );

/** Opens `name` (written with `text` into a fresh folder), switches it to source mode with Ctrl+/ and runs `run`. */
async function inSourceMode(name, text, run, { before } = {}) {
  const profile = await makeProfile();
  profile.env.LANGUAGE = 'en';
  const docs = path.join(profile.dir, 'docs');
  await mkdir(docs, { recursive: true });
  const doc = path.join(docs, name);
  await writeFile(doc, text);
  const extra = await before?.(profile);
  try {
    const app = await startIn(docs, profile, [doc]);
    try {
      const { driver } = app;
      // The drop aims at a letter: only once the menu bar has resized the page.
      await editorSettled(driver);
      await driver.findElement(By.css(`${ACTIVE} .ProseMirror`)).click();
      pressKeys('ctrl+slash');
      await driver.wait(until.elementLocated(By.css(`${ACTIVE}[data-mode="source"] .source-root:not([hidden]) .cm-content`)), STEP_MS);
      await run(driver, docs, doc);
    } finally {
      await app.stop();
    }
  } finally {
    extra?.stop();
    await profile.remove();
  }
}

/** The shown source line that reads `text`. */
const sourceLine = (driver, text) =>
  driver.wait(
    until.elementLocated(
      By.xpath(`//section[@data-active]//div[contains(@class,"source-root")]//div[contains(@class,"cm-line")][.="${text}"]`),
    ),
    STEP_MS,
  );

test(
  'a PNG pasted from the X clipboard in source mode is stored beside the document and its link written at the caret',
  { timeout: 120_000 },
  async () => {
    const original = '# Note\n\nfirst line\n\nsecond line\n';
    // 300 × 300 is some 270 KB, more than one X request carries.
    const png = noisePng(300, 300, 6);
    await inSourceMode(
      'note.md',
      original,
      async (driver, docs, doc) => {
        await (await sourceLine(driver, 'first line')).click();
        pressKeys('End');
        pressKeys('ctrl+v');

        let name;
        await waitFor(
          'the picture is stored in assets/ beside the document',
          () => {
            [name] = assetsOf(docs);
            return name !== undefined || assetsOf(docs);
          },
          STEP_MS,
        );
        assert.match(name, /^note-\d{14}\.png$/);
        assert.deepEqual(assetsOf(docs), [name], 'one file, stored once');
        assert.ok(readFileSync(path.join(docs, 'assets', name)).equals(png), 'the stored file is the clipboard’s PNG, byte for byte');
        const link = `![](assets/${name})`;
        await waitFor('the source text holds the link below the caret’s line', async () => {
          const lines = await sourceLines(driver);
          return JSON.stringify(lines) === JSON.stringify(['# Note', '', 'first line', link, '', 'second line', '']) || lines;
        });

        pressKeys('ctrl+s');
        const expected = original.replace('first line', `first line\n${link}`);
        await waitFor('Ctrl+S saves the source text', () => readFileSync(doc, 'utf8') === expected || readFileSync(doc, 'utf8'), STEP_MS);
        await waitFor('the tab is clean', () => driver.executeScript('return !document.querySelector(".tab[data-dirty]");'));
      },
      {
        before: async (profile) => {
          const picture = path.join(profile.dir, 'picture.png');
          await writeFile(picture, png);
          // The clipboard's owner for this test: it answers until it is stopped.
          const clip = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-t', 'image/png', '-i', picture], { stdio: 'ignore' });
          return { stop: () => clip.kill() };
        },
      },
    );
  },
);

test('a PNG and a zip dropped on the source text land at the drop point, stored beside the document', { timeout: 120_000 }, async () => {
  assert.ok(existsSync(dragSource), `the drag source program is built with the tests (${dragSource})`);
  const png = noisePng(64, 64, 6);
  const zip = Buffer.concat([Buffer.from('PK\x05\x06', 'latin1'), Buffer.alloc(18)]);
  const said = [];
  const original = '# Drop\n\none\n\ntwo three\n';
  await inSourceMode(
    'drop.md',
    original,
    async (driver, docs, doc) => {
      await waitFor('the drag source is on screen', () => said.includes('ready') || said);
      // Onto "two three" just before "three": that letter's left edge, half-way down its line.
      const line = await sourceLine(driver, 'two three');
      const target = await driver.executeScript(
        `const walker = document.createTreeWalker(arguments[0], NodeFilter.SHOW_TEXT);
         const text = walker.nextNode();
         const range = document.createRange();
         range.setStart(text, 4);
         range.setEnd(text, 5);
         const r = range.getBoundingClientRect();
         return { x: r.left + 1, y: r.top + r.height / 2 };`,
        line,
      );
      const to = await screenPoint(driver, target.x, target.y);
      // From the drag source's window, right of the program's.
      await dragByHand({ x: 1430, y: 170 }, to);
      await waitFor('the drag ends on the window', () => said.includes('dropped') || said);

      let picture;
      await waitFor(
        'both files are stored in assets/',
        () => {
          const stored = assetsOf(docs);
          picture = stored.find((n) => n.endsWith('.png'));
          return (stored.length === 2 && picture !== undefined && stored.includes('data.zip')) || stored;
        },
        STEP_MS,
      );
      assert.match(picture, /^drop-\d{14}\.png$/);
      assert.ok(readFileSync(path.join(docs, 'assets', picture)).equals(png), 'the picture is stored byte for byte');
      assert.ok(readFileSync(path.join(docs, 'assets', 'data.zip')).equals(zip), 'the zip is stored byte for byte');
      const expected = original.replace('two three', `two \n![](assets/${picture})\n[data.zip](assets/data.zip)\nthree`);
      await waitFor('the source text holds the picture at the drop point and the link below it', async () => {
        const lines = await sourceLines(driver);
        return lines.join('\n') === expected || lines;
      });
      // Nothing more arrives later: the page itself took no part in the drop.
      await delay(1_000);
      assert.equal((await sourceLines(driver)).join('\n'), expected, 'inserted once, no file:// text of the page’s own');

      pressKeys('ctrl+s');
      await waitFor('Ctrl+S saves the source text', () => readFileSync(doc, 'utf8') === expected || readFileSync(doc, 'utf8'), STEP_MS);
    },
    {
      before: async (profile) => {
        const outside = path.join(profile.dir, 'downloads');
        await mkdir(outside, { recursive: true });
        await writeFile(path.join(outside, 'photo.png'), png);
        await writeFile(path.join(outside, 'data.zip'), zip);
        // Right of the program's window (1240 px wide at the screen's left edge).
        const source = spawn(dragSource, ['1350', '120', path.join(outside, 'photo.png'), path.join(outside, 'data.zip')], {
          stdio: ['ignore', 'pipe', 'inherit'],
        });
        createInterface({ input: source.stdout }).on('line', (l) => said.push(l));
        return { stop: () => source.kill() };
      },
    },
  );
});
