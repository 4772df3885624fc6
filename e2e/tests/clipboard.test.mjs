// Links, copy and paste in the real window, with real keys and the real X
// clipboard: Ctrl+click opens a web address through the profile's handler
// for https (a plain click opens nothing) and a wiki link in a tab; Copy as
// Markdown gives two untouched paragraphs' own source; Ctrl+C of formatted
// text offers HTML; a selected picture is copied as its file and pasted back
// as the same node without a new asset; another program's HTML pastes as
// Markdown in the file's style, leaving the rest of the file as it was; and
// Paste as Plain Text pastes once.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { chmod, mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { setTimeout as delay } from 'node:timers/promises';
import { makeProfile } from '../lib/driver.mjs';
import { noisePng } from '../lib/png.mjs';
import { editorSettled, editorText, pressKeys, screenPoint, startIn, waitFor as waitUntil } from '../lib/ui.mjs';

const STEP_MS = 15_000;
/** How long a second, unwanted effect is given to show up. */
const SETTLE_MS = 1_000;

const waitFor = (what, check, ms = STEP_MS) => waitUntil(what, check, ms);

const PANE = '.editor-pane[data-active] .ProseMirror';

const xdotool = (...args) => execFileSync('xdotool', args.map(String));

/** What the X clipboard holds as `target` (the text, by default), or null when it has nothing of that kind. */
function clipboard(target, encoding = 'utf8') {
  try {
    const out = execFileSync('xclip', ['-selection', 'clipboard', '-o', ...(target ? ['-t', target] : [])], {
      stdio: ['ignore', 'pipe', 'pipe'],
      timeout: 5_000,
    });
    return encoding ? out.toString(encoding) : out;
  } catch {
    return null;
  }
}

/**
 * Makes another program (xclip) the clipboard's owner, offering `data` as
 * `target` (text by default), and resolves once it holds the clipboard: it
 * then offers only that target, where the program offers several. Stop the
 * child when done; it answers until then or until another owner takes over.
 */
async function ownClipboard(data, target, children) {
  const child = spawn('xclip', ['-quiet', '-selection', 'clipboard', ...(target ? ['-t', target] : []), '-i'], {
    stdio: ['pipe', 'ignore', 'ignore'],
  });
  children.push(child);
  child.stdin.end(data);
  const offers = `TARGETS\n${target ?? 'UTF8_STRING'}`;
  await waitFor(
    `xclip holds the clipboard with ${target ?? 'text'}`,
    () => clipboard('TARGETS')?.trim() === offers || clipboard('TARGETS'),
  );
}

/** The page point (client coordinates) at the middle of the first occurrence of `text` in the active editor's text. */
function textPoint(driver, text) {
  return driver.executeScript(
    `const [pane, text] = arguments;
     const root = document.querySelector(pane);
     const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
     for (let node = walker.nextNode(); node; node = walker.nextNode()) {
       const at = node.data.indexOf(text);
       if (at < 0) continue;
       const range = document.createRange();
       range.setStart(node, at);
       range.setEnd(node, at + text.length);
       const r = range.getBoundingClientRect();
       return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
     }
     return null;`,
    PANE,
    text,
  );
}

/** The page point at the middle of the first element matching `css` in the active editor. */
const elementPoint = (driver, css) =>
  driver.executeScript(
    `const el = document.querySelector(arguments[0]);
     if (!el) return null;
     const r = el.getBoundingClientRect();
     return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`,
    `${PANE} ${css}`,
  );

/** Moves the real pointer to page point `at` and clicks `count` times, holding Control when asked. */
async function clickAt(driver, at, { ctrl = false, count = 1 } = {}) {
  assert.ok(at, 'the thing to click is in the editor');
  const to = await screenPoint(driver, at.x, at.y);
  // `mousemove --sync` waits for the pointer to move, which it never does when it is there already.
  const here = xdotool('getmouselocation', '--shell').toString();
  if (!here.includes(`X=${to.x}\n`) || !here.includes(`Y=${to.y}\n`)) xdotool('mousemove', '--sync', to.x, to.y);
  if (ctrl) xdotool('keydown', 'Control_L');
  try {
    xdotool('click', '--repeat', count, '--delay', 80, 1);
  } finally {
    if (ctrl) xdotool('keyup', 'Control_L');
  }
}

/** Places the caret at the end of the active editor's paragraph that reads `text`, with the real mouse and End. */
async function caretAtEndOf(driver, text) {
  await clickAt(driver, await textPoint(driver, text));
  pressKeys('End');
}

const activeTabPath = (driver) =>
  driver.executeScript('const tab = document.querySelector(".tab[data-active]"); return tab ? tab.getAttribute("title") : null;');

const tabCount = (driver) => driver.executeScript('return document.querySelectorAll(".tab").length;');

const selectedText = (driver) => driver.executeScript('return window.getSelection().toString();');

/** The active editor's picture nodes: their src and whether they have loaded. */
const pictures = (driver) =>
  driver.executeScript(
    `return [...document.querySelectorAll(arguments[0])].map((img) => ({ src: img.getAttribute('src'), loaded: img.naturalWidth > 0 }));`,
    `${PANE} .image-node img`,
  );

/** Starts the program on `file` in `folder` and waits until its editor and menus are ready. */
async function openIn(folder, profile, file) {
  const app = await startIn(folder, profile, [file]);
  try {
    // The tests click with the real mouse: only once the menu bar has resized the page.
    await editorSettled(app.driver);
  } catch (err) {
    await app.stop();
    throw err;
  }
  return app;
}

/** A profile whose https handler is a recorder appending each address it is handed to `log`. */
async function profileWithRecorder() {
  const profile = await makeProfile();
  profile.env.LANGUAGE = 'en';
  const log = path.join(profile.dir, 'opened.txt');
  const recorder = path.join(profile.dir, 'recorder.sh');
  await writeFile(recorder, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`);
  await chmod(recorder, 0o755);
  const applications = path.join(profile.env.XDG_DATA_HOME, 'applications');
  await mkdir(applications, { recursive: true });
  await writeFile(
    path.join(applications, 'recorder.desktop'),
    `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${recorder} %u\nMimeType=x-scheme-handler/https;\nNoDisplay=true\n`,
  );
  await writeFile(
    path.join(profile.env.XDG_CONFIG_HOME, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/https=recorder.desktop\n',
  );
  const opened = () => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean) : []);
  return { profile, opened };
}

test('Ctrl+click opens a web address through the https handler once and a wiki link in a tab; a plain click opens nothing', async () => {
  const { profile, opened } = await profileWithRecorder();
  const docs = path.join(profile.dir, 'docs');
  await mkdir(docs, { recursive: true });
  const doc = path.join(docs, 'links.md');
  await writeFile(doc, 'Visit the [site](https://example.com/x) today.\n\nSee [[Other Note]] too.\n');
  await writeFile(path.join(docs, 'Other Note.md'), '# Other\n\nThe other note.\n');
  try {
    const app = await openIn(docs, profile, doc);
    const { driver } = app;
    try {
      // A plain click only places the caret.
      await clickAt(driver, await textPoint(driver, 'site'));
      await delay(SETTLE_MS);
      assert.deepEqual(opened(), [], 'a plain click opens nothing');

      await clickAt(driver, await textPoint(driver, 'site'), { ctrl: true });
      await waitFor('the https handler is handed the address', () => opened().length > 0 || opened());
      await delay(SETTLE_MS);
      assert.deepEqual(opened(), ['https://example.com/x'], 'the address, exactly once');
      assert.equal(await activeTabPath(driver), doc, 'the document stays in front');

      await clickAt(driver, await textPoint(driver, 'Other Note'), { ctrl: true });
      const other = path.join(docs, 'Other Note.md');
      await waitFor('the wiki link opens its note in a tab', async () => (await activeTabPath(driver)) === other || activeTabPath(driver));
      await waitFor('the note is shown', async () => (await editorText(driver))?.includes('The other note.') || editorText(driver));
      assert.equal(await tabCount(driver), 2, 'one new tab');
      assert.deepEqual(opened(), ['https://example.com/x'], 'the wiki link goes to no outside program');
    } finally {
      await app.stop();
    }
  } finally {
    await profile.remove();
  }
});

test('Copy as Markdown, Ctrl+C, Paste as Plain Text and a copied picture, on the real clipboard', async () => {
  const profile = await makeProfile();
  profile.env.LANGUAGE = 'en';
  const docs = path.join(profile.dir, 'docs');
  await mkdir(docs, { recursive: true });
  const doc = path.join(docs, 'copy.md');
  const paragraphs = 'Para  one with __bold__\n\nSecond *para*';
  const original = `# Copy\n\n${paragraphs}\n\n![](pic.png)\n\nPaste here\n`;
  await writeFile(doc, original);
  const png = noisePng(40, 30, 6);
  await writeFile(path.join(docs, 'pic.png'), png);
  const assets = path.join(docs, 'assets');
  const others = [];
  try {
    const app = await openIn(docs, profile, doc);
    const { driver } = app;
    try {
      // Copy as Markdown of the two paragraphs, selected with keys: from the
      // first one's start down to the second one's end.
      await clickAt(driver, await textPoint(driver, 'one with'));
      pressKeys('Home');
      pressKeys('shift+Down');
      pressKeys('shift+End');
      await waitFor(
        'both paragraphs are selected',
        async () => (await selectedText(driver)).replace(/\n+/g, '|') === 'Para  one with bold|Second para' || selectedText(driver),
      );
      await ownClipboard('before', null, others);
      pressKeys('shift+ctrl+c');
      await waitFor('Copy as Markdown puts the paragraphs’ own source on the clipboard', () => clipboard() === paragraphs || clipboard());

      // Ctrl+C of a bold word offers it as HTML too; the engine writes its own markup, so look for the element.
      await clickAt(driver, await textPoint(driver, 'bold'), { count: 2 });
      await waitFor('the bold word is selected', async () => (await selectedText(driver)) === 'bold' || selectedText(driver));
      pressKeys('ctrl+c');
      await waitFor('Ctrl+C offers HTML', () => (clipboard('TARGETS') ?? '').split('\n').includes('text/html') || clipboard('TARGETS'));
      const html = clipboard('text/html');
      assert.match(html, /<(b|strong)\b|font-weight:\s*(bold|[6-9]00)/, `the copied HTML keeps the bold: ${html}`);
      assert.equal(clipboard(), 'bold', 'a text reader gets the word');

      // Paste as Plain Text pastes the clipboard's text once, even though the engine may act on the keys
      // too; the text goes through the usual paste of text, which reads it as Markdown.
      await ownClipboard('once **pasted** words', null, others);
      await caretAtEndOf(driver, 'Paste here');
      pressKeys('shift+ctrl+v');
      await waitFor(
        'Paste as Plain Text pastes the text',
        async () => (await editorText(driver))?.includes('once pasted words') || editorText(driver),
      );
      await delay(SETTLE_MS);
      const text = await editorText(driver);
      assert.equal(text.split('pasted').length - 1, 1, `pasted exactly once: ${text}`);
      assert.deepEqual(
        await driver.executeScript(`return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent);`, `${PANE} strong`),
        ['bold', 'pasted'],
      );

      // A picture selected (a click opens its source field, Escape goes back to the picture selected) is copied as its file.
      await waitFor('the picture shows', async () => (await pictures(driver)).every((p) => p.loaded) || pictures(driver));
      await clickAt(driver, await elementPoint(driver, '.image-node img'));
      await waitFor('the click opens the source field', async () =>
        driver.executeScript('return document.activeElement.classList.contains("image-source-input");'),
      );
      pressKeys('Escape');
      await waitFor('the picture is selected in the editor', async () =>
        driver.executeScript(
          `return document.activeElement === document.querySelector(arguments[0]) && document.querySelector(arguments[1]) !== null;`,
          PANE,
          `${PANE} .image-node.ProseMirror-selectednode`,
        ),
      );
      pressKeys('ctrl+c');
      await waitFor('the picture’s file is on the clipboard', () => {
        const bytes = clipboard('image/png', null);
        return bytes?.equals(png) || `${bytes?.length ?? 0} bytes`;
      });

      // Pasted back while the clipboard still holds it: the same node, no new file. (The caret moves with a
      // key: the picture's source field, shown while it is selected, may lie over the text below.)
      pressKeys('ctrl+End');
      pressKeys('ctrl+v');
      await waitFor('a second picture node appears', async () => (await pictures(driver)).length === 2 || pictures(driver));
      await delay(SETTLE_MS);
      const shown = await pictures(driver);
      assert.deepEqual(
        shown.map((p) => p.loaded),
        [true, true],
      );
      assert.equal(shown[1].src, shown[0].src, 'the same picture');
      assert.equal(existsSync(assets), false, 'nothing is stored in assets/');

      // Once another program has put the same picture on the clipboard, pasting it imports the file.
      await ownClipboard(png, 'image/png', others);
      pressKeys('ctrl+v');
      let stored;
      await waitFor('the picture is stored in assets/', () => {
        stored = existsSync(assets) ? readdirSync(assets) : [];
        return stored.length === 1 || stored;
      });
      assert.ok(readFileSync(path.join(assets, stored[0])).equals(png), 'stored byte for byte');
      await waitFor('a third picture node appears', async () => (await pictures(driver)).length === 3 || pictures(driver));

      pressKeys('ctrl+s');
      await waitFor('Ctrl+S writes the pastes', () => readFileSync(doc, 'utf8') !== original);
      assert.equal(
        readFileSync(doc, 'utf8'),
        original.replace('Paste here', `Paste hereonce **pasted** words![](pic.png)![](assets/${stored[0]})`),
      );
    } finally {
      await app.stop();
    }
  } finally {
    for (const child of others) child.kill();
    await profile.remove();
  }
});

test('HTML from another program pastes as Markdown in the file’s style, the rest of the file unchanged', async () => {
  const profile = await makeProfile();
  profile.env.LANGUAGE = 'en';
  const docs = path.join(profile.dir, 'docs');
  await mkdir(docs, { recursive: true });
  const doc = path.join(docs, 'paste.md');
  const before = 'Intro  text\n';
  const after = '\n* kept   item\n* other\n\nSetext title\n============\n\nEnd *here*.\n';
  await writeFile(doc, `${before}${after}`);
  const fragment =
    '<meta charset="utf-8"><h2>Pasted heading</h2><p>Some <b>bold</b> words and a <a href="https://example.com/p">link</a>.</p>' +
    '<ul><li>first</li><li>second</li></ul>' +
    '<table><thead><tr><th>Name</th><th>Value</th></tr></thead><tbody><tr><td>a</td><td>1</td></tr></tbody></table>';
  const others = [];
  try {
    await ownClipboard(fragment, 'text/html', others);
    const app = await openIn(docs, profile, doc);
    const { driver } = app;
    try {
      await caretAtEndOf(driver, 'Intro  text');
      pressKeys('Return');
      pressKeys('ctrl+v');
      await waitFor('the HTML is pasted', async () =>
        driver.executeScript(`return document.querySelector(arguments[0]) !== null;`, `${PANE} table`),
      );
      pressKeys('ctrl+s');
      await waitFor('Ctrl+S writes the paste', () => readFileSync(doc, 'utf8').includes('Pasted heading') || readFileSync(doc, 'utf8'));
      const saved = readFileSync(doc, 'utf8');
      assert.ok(saved.startsWith(before), `the text before the paste is unchanged: ${saved}`);
      assert.ok(saved.endsWith(after), `the text after the paste is unchanged: ${saved}`);
      const pasted = saved.slice(before.length, saved.length - after.length);
      assert.equal(
        pasted,
        '\nPasted heading\n--------------\n\nSome **bold** words and a [link](https://example.com/p).\n\n* first\n* second\n\n| Name | Value |\n| ---- | ----- |\n| a    | 1     |\n',
      );
    } finally {
      await app.stop();
    }
  } finally {
    for (const child of others) child.kill();
    await profile.remove();
  }
});
