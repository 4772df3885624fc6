// A picture pasted into a document that was never saved: it is kept in the
// document's private folder in the cache, under the untitled name and the
// time, and shown from there. Save As into another folder copies it into
// assets/ beside the new file and writes the reference to that copy; quitting
// removes the private folder.
import assert from 'node:assert/strict';
import { existsSync, readdirSync } from 'node:fs';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { deflateSync } from 'node:zlib';
import { test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { answerDialogs, makeProfile } from '../lib/driver.mjs';
import { ipcCall, pressKeys, startIn, typeText, waitFor } from '../lib/ui.mjs';

const PAGE_LOAD_MS = 30_000;
const STEP_MS = 15_000;
const NAME = /^Untitled-\d{14}\.png$/;

/** A small valid PNG: `size` × `size` pixels of one colour. */
function png(size) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc(body), body.length + 4);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header[8] = 8; // bit depth
  header[9] = 2; // RGB
  const row = Buffer.concat([Buffer.from([0]), Buffer.alloc(size * 3, 0x5a)]);
  const pixels = deflateSync(Buffer.concat(Array.from({ length: size }, () => row)));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', pixels),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

/**
 * Pastes the bytes as a PNG file into the active editor, the way a paste
 * event with an image file on the clipboard arrives there.
 */
function pasteImage(driver, bytes) {
  return driver.executeScript(
    `const [b64] = arguments;
     const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
     const data = new DataTransfer();
     data.items.add(new File([bytes], 'clipboard.png', { type: 'image/png' }));
     const editor = document.querySelector('.editor-pane[data-active] .ProseMirror');
     editor.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));`,
    bytes.toString('base64'),
  );
}

/** The files of each untitled folder: {id: [names]}. */
function untitledFolders(base) {
  if (!existsSync(base)) return {};
  return Object.fromEntries(readdirSync(base).map((id) => [id, readdirSync(path.join(base, id))]));
}

test('a picture pasted into an untitled document travels into assets/ on Save As', { timeout: 180_000 }, async () => {
  const profile = await makeProfile();
  profile.env.LANGUAGE = 'en';
  // An empty list closes any dialog without a choice, so an unexpected question cannot hang the run.
  const answers = await answerDialogs(profile, []);
  const start = path.join(profile.dir, 'start');
  const elsewhere = path.join(profile.dir, 'elsewhere');
  await mkdir(start, { recursive: true });
  await mkdir(elsewhere, { recursive: true });
  const untitledBase = path.join(profile.env.XDG_CACHE_HOME, 'com.vardel.quelnor', 'untitled');
  const picture = png(24);

  try {
    const app = await startIn(start, profile, []);
    try {
      const { driver } = app;
      await driver.wait(until.elementLocated(By.css('.app[data-menu="ready"]')), PAGE_LOAD_MS);

      // File → New, then a line of text and the picture after it.
      const tabsBefore = (await driver.findElements(By.css('.tab'))).length;
      pressKeys('ctrl+n');
      await waitFor('a new tab', async () => (await driver.findElements(By.css('.tab'))).length === tabsBefore + 1);
      await driver.wait(until.elementLocated(By.css('.editor-pane[data-active][data-ready] .ProseMirror')), STEP_MS);
      await driver.findElement(By.css('.editor-pane[data-active] .ProseMirror')).click();
      typeText('Trip');
      await waitFor(
        'the text shows',
        async () => (await driver.findElement(By.css('.editor-pane[data-active] .ProseMirror')).getText()) === 'Trip',
      );
      await pasteImage(driver, picture);

      let id;
      let name;
      await waitFor(
        'the picture lands in an untitled folder',
        async () => {
          const folders = untitledFolders(untitledBase);
          const entries = Object.entries(folders);
          if (entries.length !== 1 || entries[0][1].length !== 1) return folders;
          [[id, [name]]] = entries;
          return true;
        },
        STEP_MS,
      );
      assert.match(name, NAME);
      const stored = path.join(untitledBase, id, name);
      assert.deepEqual(await readFile(stored), picture, 'the stored file is the pasted bytes');

      // The editor shows it from there.
      await waitFor(
        'the picture is shown',
        () =>
          driver.executeScript(
            `const img = document.querySelector('.editor-pane[data-active] .ProseMirror img');
             return img ? img.complete && img.naturalWidth === 24 || [img.getAttribute('src'), img.naturalWidth] : 'no img';`,
          ),
        STEP_MS,
      );

      // Save As into another folder.
      const target = path.join(elsewhere, 'Trip.md');
      await writeFile(answers, JSON.stringify([target]));
      pressKeys('ctrl+shift+s');
      await waitFor('the document is written', async () => existsSync(target), STEP_MS);
      const copy = path.join(elsewhere, 'assets', name);
      assert.deepEqual(await readFile(copy), picture, 'the copy in assets/ is the pasted bytes');
      const saved = await readFile(target, 'utf8');
      assert.equal(saved, `Trip![](assets/${name})\n`);
      const title = async () => (await ipcCall(driver, 'plugin:window|title')).ok;
      await waitFor('the window is titled after the saved file', async () => (await title()) === 'Trip.md — Quelnor' || title());
      assert.ok(existsSync(stored), 'the untitled folder stays while the document is open');

      // Quitting removes the untitled folder: the quit key twice.
      pressKeys('ctrl+q');
      await waitFor('the quit hint shows', async () => {
        const texts = await driver.executeScript('return [...document.querySelectorAll(".toast-message")].map((t) => t.textContent);');
        return texts.includes('Press Ctrl+Q again to quit Quelnor') || texts;
      });
      pressKeys('ctrl+q');
      await waitFor('the untitled folder is removed', async () => !existsSync(path.join(untitledBase, id)), STEP_MS);
    } finally {
      await app.stop();
    }
  } finally {
    await profile.remove();
  }
});
