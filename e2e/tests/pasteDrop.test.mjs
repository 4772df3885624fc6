// Pictures and files arriving from other programs, in the real window with
// real input: a PNG on the X clipboard pasted with Ctrl+V is stored beside
// the document under its name and the time, byte for byte, shown, and saved
// as a reference where the caret was; a PNG and a zip dragged from another
// program's window and dropped on the text land at the drop point, the
// picture as an image and the zip as a link, both stored beside the
// document, and the page inserts no file:// link of its own.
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
import { dragByHand, editorSettled, pressKeys, screenPoint, startIn, waitFor } from '../lib/ui.mjs';

const PAGE_LOAD_MS = 30_000;
const STEP_MS = 20_000;
/** The drag source program built with the tests, beside the program's own build. */
const dragSource = process.env.QUELNOR_DRAG_SOURCE ?? path.resolve(path.dirname(appBinary), '..', 'tests', 'e2e_tools', 'drag_source');

/** The files in the document's assets folder. */
const assetsOf = (folder) => (existsSync(path.join(folder, 'assets')) ? readdirSync(path.join(folder, 'assets')).sort() : []);

/** The active editor's pictures that have loaded: their src and natural width. */
const loadedImages = (driver) =>
  driver.executeScript(
    `return [...document.querySelectorAll('.editor-pane[data-active] .ProseMirror img[src]')]
       .map((img) => ({ src: img.getAttribute('src'), width: img.naturalWidth }))`,
  );

/** Places the caret at the end of the active editor's paragraph that reads `text`. */
async function caretAfter(driver, text) {
  const paragraph = await driver.wait(
    until.elementLocated(By.xpath(`//*[contains(@class,"editor-pane")][@data-active]//p[.="${text}"]`)),
    PAGE_LOAD_MS,
  );
  await paragraph.click();
  pressKeys('End');
}

test(
  'a PNG pasted from the X clipboard is stored beside the document, shown, and saved where the caret was',
  { timeout: 120_000 },
  async () => {
    const profile = await makeProfile();
    profile.env.LANGUAGE = 'en';
    const docs = path.join(profile.dir, 'docs');
    await mkdir(docs, { recursive: true });
    const doc = path.join(docs, 'note.md');
    const original = '# Note\n\nfirst line\n\n*second* line  \nwith a break\n';
    await writeFile(doc, original);
    const picture = path.join(profile.dir, 'picture.png');
    // 300 × 300 is some 270 KB, more than one X request carries.
    const png = noisePng(300, 300, 6);
    await writeFile(picture, png);
    // The clipboard's owner for this test: it answers until it is stopped.
    const clip = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-t', 'image/png', '-i', picture], { stdio: 'ignore' });
    try {
      const app = await startIn(docs, profile, [doc]);
      try {
        const { driver } = app;
        await driver.wait(until.elementLocated(By.css('.editor-pane[data-active][data-ready] .ProseMirror')), PAGE_LOAD_MS);
        await caretAfter(driver, 'first line');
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
        await waitFor('the picture shows in the editor', async () => {
          const images = await loadedImages(driver);
          return (images.length === 1 && images[0].width === 300) || images;
        });

        pressKeys('ctrl+s');
        const expected = original.replace('first line', `first line![](assets/${name})`);
        await waitFor(
          'Ctrl+S writes the reference where the caret was',
          () => readFileSync(doc, 'utf8') === expected || readFileSync(doc, 'utf8'),
          STEP_MS,
        );
      } finally {
        await app.stop();
      }
    } finally {
      clip.kill();
      await profile.remove();
    }
  },
);

test('a PNG and a zip dropped from another program land at the drop point, stored beside the document', { timeout: 120_000 }, async () => {
  assert.ok(existsSync(dragSource), `the drag source program is built with the tests (${dragSource})`);
  const profile = await makeProfile();
  profile.env.LANGUAGE = 'en';
  const docs = path.join(profile.dir, 'docs');
  const outside = path.join(profile.dir, 'downloads');
  await mkdir(docs, { recursive: true });
  await mkdir(outside, { recursive: true });
  const doc = path.join(docs, 'drop.md');
  const original = '# Drop\n\none\n\ntwo three\n';
  await writeFile(doc, original);
  const png = noisePng(64, 64, 6);
  const zip = Buffer.concat([Buffer.from('PK\x05\x06', 'latin1'), Buffer.alloc(18)]);
  await writeFile(path.join(outside, 'photo.png'), png);
  await writeFile(path.join(outside, 'data.zip'), zip);

  const app = await startIn(docs, profile, [doc]);
  // Right of the program's window (1240 px wide at the screen's left edge).
  const source = spawn(dragSource, ['1350', '120', path.join(outside, 'photo.png'), path.join(outside, 'data.zip')], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const said = [];
  createInterface({ input: source.stdout }).on('line', (line) => said.push(line));
  try {
    const { driver } = app;
    await editorSettled(driver);
    await waitFor('the drag source is on screen', () => said.includes('ready') || said);
    await caretAfter(driver, 'one');

    // Onto "two three" just before "three": that letter's left edge, half-way down its line.
    const target = await driver.executeScript(
      `const p = [...document.querySelectorAll('.editor-pane[data-active] .ProseMirror p')].find((e) => e.textContent === 'two three');
       const range = document.createRange();
       range.setStart(p.firstChild, 4);
       range.setEnd(p.firstChild, 5);
       const r = range.getBoundingClientRect();
       return { x: r.left + 1, y: r.top + r.height / 2 };`,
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
    await waitFor('the picture shows in the editor', async () => {
      const images = await loadedImages(driver);
      return (images.length === 1 && images[0].width === 64) || images;
    });
    // Nothing more arrives later: the page itself took no part in the drop.
    await delay(1_000);
    const html = await driver.executeScript("return document.querySelector('.editor-pane[data-active] .ProseMirror').innerHTML");
    assert.ok(!html.includes('file:'), 'no file:// link in the editor');
    assert.equal((await loadedImages(driver)).length, 1, 'one picture, inserted once');
    assert.equal(await driver.executeScript("return document.querySelectorAll('.editor-pane[data-active] .ProseMirror a').length"), 1);

    pressKeys('ctrl+s');
    // The picture at the drop point, the zip right after it (at the selection the picture left).
    const expected = original.replace('two three', `two ![](assets/${picture})[data.zip](assets/data.zip)three`);
    await waitFor(
      'Ctrl+S writes both where they were dropped',
      () => readFileSync(doc, 'utf8') === expected || readFileSync(doc, 'utf8'),
      STEP_MS,
    );
  } finally {
    source.kill();
    await app.stop();
    await profile.remove();
  }
});
