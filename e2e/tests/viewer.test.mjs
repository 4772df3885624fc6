// The image and diagram viewer in the real window, under a window manager,
// with the real pointer and keys through the X server: the "View larger"
// button of an image opens it, Escape closes it and the editor has its focus
// and caret back; while it is open Ctrl+Tab, menu accelerators and menu
// clicks do nothing, yet Ctrl+Q still quits; a drawn diagram opens too; a
// file handed over by a second launch closes it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { setTimeout as delay } from 'node:timers/promises';
import { clickMenu, startWindowManager } from '../lib/desktop.mjs';
import { answerDialogs, launchAgain, makeProfile } from '../lib/driver.mjs';
import { noisePng } from '../lib/png.mjs';
import { editorSettled, pressKeys as press, screenPoint, startIn, waitFor as waitUntil } from '../lib/ui.mjs';

const STEP_MS = 20_000;
/** How long a key or a menu click that should do nothing is given to show that it did something. */
const SETTLE_MS = 800;

const waitFor = (what, check, ms = STEP_MS) => waitUntil(what, check, ms);
const pressKeys = (combo) => press(combo, { toWindow: true });

const PANE = '.editor-pane[data-active]';
const PM = `${PANE} .ProseMirror`;

const PICTURES = [
  'Intro paragraph for the caret.',
  '',
  '![Noise picture](big.png)',
  '',
  'Closing paragraph.',
  '',
  '<img src="big.png" alt="Sized noise" width="200">',
  '',
].join('\n');
const DIAGRAM = ['Diagram below.', '', '```mermaid', 'graph LR', '  Start --> Finish', '```', '', 'After the diagram.', ''].join('\n');

let wm;
before(async () => (wm = await startWindowManager()));
after(() => wm?.stop());

/** The program with `names` opened from a docs folder holding `files`; `run` gets the driver and the app. */
async function withApp(files, names, run, options = {}) {
  const profile = await makeProfile();
  profile.env.LANGUAGE = 'en';
  // Any dialog that shows is cancelled: a menu click that got through cannot hang the run.
  await answerDialogs(profile, []);
  const docs = path.join(profile.dir, 'docs');
  await mkdir(docs, { recursive: true });
  for (const [name, content] of Object.entries(files)) await writeFile(path.join(docs, name), content);
  try {
    const app = await startIn(docs, profile, names, options);
    try {
      // The tests aim the real pointer: only once the menu bar has resized the page.
      await editorSettled(app.driver);
      await run(app.driver, app, { profile, docs });
    } finally {
      await app.stop();
    }
  } finally {
    await profile.remove();
  }
}

/** Moves the real pointer to page point (`x`, `y`). */
async function pointAt(driver, x, y) {
  const p = await screenPoint(driver, x, y);
  execFileSync('xdotool', ['mousemove', '--sync', String(p.x), String(p.y)]);
  return p;
}

/** The page rectangle of the first element matching `css`, or null. */
const rectOf = (driver, css) =>
  driver.executeScript(
    `const el = document.querySelector(arguments[0]);
     if (!el) return null;
     const r = el.getBoundingClientRect();
     return { x: r.left, y: r.top, width: r.width, height: r.height };`,
    css,
  );

/** Clicks the element matching `css` in its middle with the real pointer. */
async function clickOn(driver, css) {
  const r = await rectOf(driver, css);
  assert.ok(r && r.width > 0 && r.height > 0, `${css} is shown (${JSON.stringify(r)})`);
  await pointAt(driver, r.x + r.width / 2, r.y + r.height / 2);
  execFileSync('xdotool', ['click', '1']);
}

/**
 * Hovers the zoomable block `host` with the real pointer, so its "View
 * larger" button shows, and clicks the button.
 */
async function clickZoomButton(driver, host) {
  await waitFor(`${host} can be viewed`, async () => (await rectOf(driver, `${host}.zoomable`)) !== null);
  const r = await rectOf(driver, host);
  await pointAt(driver, r.x + r.width / 2, r.y + r.height / 2);
  await waitFor('the "View larger" button shows', async () =>
    driver.executeScript(
      `const b = document.querySelector(arguments[0] + " .zoom-button");
       return !!b && getComputedStyle(b).display !== "none" && b.title === "View larger";`,
      host,
    ),
  );
  await clickOn(driver, `${host} .zoom-button`);
}

/** What the viewer shows: null while closed. */
const viewer = (driver) =>
  driver.executeScript(`
    const dialog = document.querySelector('.viewer[role="dialog"]');
    if (!dialog) return null;
    return {
      label: dialog.getAttribute("aria-label"),
      kind: dialog.querySelector(".viewer-content img") ? "image" : dialog.querySelector(".viewer-svg svg") ? "svg" : null,
      scale: dialog.querySelector(".viewer-scale")?.textContent ?? "",
      focusInside: dialog.contains(document.activeElement),
    };`);

/** Where the focus and the caret are, in terms a test can compare. */
const focusAndCaret = (driver) =>
  driver.executeScript(
    `const pm = document.querySelector(arguments[0]);
     const sel = document.getSelection();
     const node = sel && sel.rangeCount ? sel.anchorNode : null;
     return {
       inEditor: !!pm && pm.contains(document.activeElement),
       caretText: node ? (node.nodeType === 3 ? node.textContent : node.textContent.slice(0, 40)) : null,
       caretOffset: node ? sel.anchorOffset : null,
     };`,
    PM,
  );

/** The active document and how many are open. */
const tabs = (driver) =>
  driver.executeScript(`
    return {
      active: document.querySelector(".editor-pane[data-active]")?.getAttribute("data-doc-id") ?? null,
      count: document.querySelectorAll(".tab").length,
    };`);

async function openImageViewer(driver) {
  await clickZoomButton(driver, `${PM} .image-node`);
  await waitFor('the viewer opens on the image', async () => {
    const v = await viewer(driver);
    return (v?.kind === 'image' && v.scale !== '' && v.focusInside) || v;
  });
}

test(
  'an image\'s "View larger" button opens the viewer, Markdown or HTML; Escape closes it and gives the editor its focus and caret back',
  { timeout: 180_000 },
  async () => {
    await withApp({ 'pics.md': PICTURES, 'big.png': noisePng(640, 400) }, ['pics.md'], async (driver) => {
      // The caret in the first paragraph, placed with the real pointer.
      await clickOn(driver, `${PM} p`);
      await waitFor('the caret is in the first paragraph', async () => {
        const at = await focusAndCaret(driver);
        return (at.inEditor && at.caretText?.startsWith('Intro paragraph')) || at;
      });
      const caret = await focusAndCaret(driver);

      await openImageViewer(driver);
      const shown = await viewer(driver);
      assert.equal(shown.label, 'Enlarged view');
      // 640 × 400 fits any reasonable window at most at its natural size.
      assert.ok(Number.parseInt(shown.scale, 10) <= 100, `an image is never fitted larger than 100 % (${shown.scale})`);

      // A double click on the picture switches between the fit and the actual size.
      if (shown.scale !== '100%') {
        const content = await rectOf(driver, '.viewer-content');
        await pointAt(driver, content.x + content.width / 2, content.y + content.height / 2);
        execFileSync('xdotool', ['click', '--repeat', '2', '--delay', '80', '1']);
        await waitFor('the double click shows the actual size', async () => (await viewer(driver))?.scale === '100%' || viewer(driver));
      }

      // Tab and Shift+Tab go round the toolbar's buttons and never leave the viewer.
      const focusedButton = () =>
        driver.executeScript(
          'const b = document.activeElement; return b?.closest(".viewer-toolbar") ? b.getAttribute("aria-label") : String(b?.className);',
        );
      pressKeys('Tab');
      await waitFor('Tab focuses the first button', async () => (await focusedButton()) === 'Zoom out (Ctrl+−)' || focusedButton());
      pressKeys('shift+Tab');
      await waitFor('Shift+Tab wraps round to the last button', async () => (await focusedButton()) === 'Close (Esc)' || focusedButton());
      pressKeys('shift+Tab');
      await waitFor('Shift+Tab goes back one button', async () => (await focusedButton()) === 'Actual size' || focusedButton());

      pressKeys('Escape');
      await waitFor('Escape closes the viewer', async () => (await viewer(driver)) === null);
      await waitFor('the editor has its focus and caret back', async () => {
        const at = await focusAndCaret(driver);
        return JSON.stringify(at) === JSON.stringify(caret) || at;
      });

      // An HTML image shows its picture at its natural size, whatever width the document gives it.
      await clickZoomButton(driver, `${PM} .image-node[data-type="html-image"] .image-face`);
      await waitFor('the viewer opens on the HTML image', async () => {
        const v = await viewer(driver);
        return (v?.kind === 'image' && v.focusInside) || v;
      });
      assert.deepEqual(
        await driver.executeScript(
          'const img = document.querySelector(".viewer-content img"); return [img.alt, img.naturalWidth, img.width];',
        ),
        ['Sized noise', 640, 640],
      );
      pressKeys('Escape');
      await waitFor('Escape closes the viewer', async () => (await viewer(driver)) === null);
    });
  },
);

test('while the viewer is open, Ctrl+Tab, menu accelerators and menu clicks do nothing', { timeout: 180_000 }, async () => {
  await withApp(
    { 'other.md': '# Other\n\nOther text.\n', 'pics.md': PICTURES, 'big.png': noisePng(640, 400) },
    ['other.md', 'pics.md'],
    async (driver) => {
      await waitFor('two tabs, the pictures active', async () => {
        const t = await tabs(driver);
        const hasImage = await rectOf(driver, `${PM} .image-node`);
        return (t.count === 2 && hasImage !== null) || t;
      });
      const before = await tabs(driver);
      await openImageViewer(driver);

      for (const keys of ['ctrl+Tab', 'ctrl+shift+Tab', 'ctrl+n', 'ctrl+w', 'ctrl+shift+l']) {
        pressKeys(keys);
        await delay(SETTLE_MS);
        assert.deepEqual(await tabs(driver), before, `${keys} changes no tab`);
        const v = await viewer(driver);
        assert.ok(v?.kind === 'image' && v.focusInside, `${keys}: the viewer stays open with the focus (${JSON.stringify(v)})`);
      }
      // The button that shows a hidden sidebar is there exactly while it is hidden.
      const sidebar = () => driver.executeScript('return document.querySelector(".sidebar-show") === null;');
      const sidebarBefore = await sidebar();

      // The menu bar is outside the page: its clicks reach the program but act on nothing.
      await clickMenu(driver, 'File', [], 'new');
      await delay(SETTLE_MS);
      assert.deepEqual(await tabs(driver), before, 'File → New opens no tab');
      await clickMenu(driver, 'View', [], 'toggle-sidebar');
      await delay(SETTLE_MS);
      assert.equal(await sidebar(), sidebarBefore, 'View → Sidebar leaves the sidebar as it was');
      assert.equal((await viewer(driver))?.kind, 'image', 'the viewer is still open');

      pressKeys('Escape');
      await waitFor('Escape closes the viewer', async () => (await viewer(driver)) === null);
      // Once it is closed, the same key acts again.
      pressKeys('ctrl+Tab');
      await waitFor('Ctrl+Tab selects the other tab', async () => {
        const t = await tabs(driver);
        return (t.count === 2 && t.active !== before.active) || t;
      });
    },
  );
});

test('Ctrl+Q quits while the viewer is open', { timeout: 180_000 }, async () => {
  await withApp(
    { 'pics.md': PICTURES, 'big.png': noisePng(640, 400) },
    ['pics.md'],
    async (driver, app) => {
      await openImageViewer(driver);
      // Twice, as a user who means it (one press only shows a hint), and as a
      // keyboard does, with no target window, so the program knows it came from the key.
      press('ctrl+q');
      press('ctrl+q');
      await waitFor('the program ends', async () => (await app.exitStatus()) !== null || 'still running', 30_000);
      assert.equal(await app.exitStatus(), 0);
    },
    { recordExit: true },
  );
});

test('a drawn diagram\'s "View larger" button opens the viewer on a copy of the diagram', { timeout: 180_000 }, async () => {
  await withApp({ 'diagram.md': DIAGRAM }, ['diagram.md'], async (driver) => {
    const host = `${PM} .mermaid-preview`;
    await waitFor('the diagram is drawn', async () => (await rectOf(driver, `${host}.has-diagram svg`)) !== null, 60_000);
    await clickZoomButton(driver, host);
    await waitFor('the viewer opens on the diagram', async () => {
      const v = await viewer(driver);
      return (v?.kind === 'svg' && v.scale !== '' && v.focusInside) || v;
    });
    assert.equal(
      await driver.executeScript(`return document.querySelectorAll(arguments[0] + " > svg").length;`, host),
      1,
      'the diagram stays in the document',
    );
    pressKeys('Escape');
    await waitFor('Escape closes the viewer', async () => (await viewer(driver)) === null);
    await waitFor('the focus is back in the editor', async () => (await focusAndCaret(driver)).inEditor);
  });
});

test('a file handed over by a second launch closes the viewer, and its tab gets the focus', { timeout: 180_000 }, async () => {
  await withApp(
    { 'pics.md': PICTURES, 'big.png': noisePng(640, 400), 'later.md': 'Later text.\n' },
    ['pics.md'],
    async (driver, app, { profile, docs }) => {
      const before = await tabs(driver);
      await openImageViewer(driver);
      assert.equal((await launchAgain(profile, [path.join(docs, 'later.md')])).code, 0);
      await waitFor('the handed file is the active tab', async () => {
        const t = await tabs(driver);
        return (t.count === before.count + 1 && t.active !== before.active) || t;
      });
      await waitFor('the viewer has closed', async () => (await viewer(driver)) === null);
      await waitFor('the focus is in the new document', async () =>
        driver.executeScript(
          'const pm = document.querySelector(arguments[0]); return !!pm && pm.contains(document.activeElement) && pm.textContent.includes("Later text");',
          PM,
        ),
      );
    },
  );
});
