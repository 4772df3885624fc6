// Skins in the real window: View → Appearance → Themes… opens the skin panel;
// a card click recolours the window at once and the panel stays open; Escape
// closes it and the editor has the focus again; the skin survives a restart,
// painted from the first frame; the dark theme takes each skin's dark colours.
// A theme switch recolours the code blocks through the style sheets alone.
// The content zoom scales the document's sizes but not the window's chrome.
import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { makeProfile } from '../lib/driver.mjs';
import { ipcCall, pressKeys, startIn, waitFor } from '../lib/ui.mjs';

const PAGE_LOAD_MS = 30_000;
const STEP_MS = 10_000;

const DOC = '# Notes on flow\n\nA paragraph with `code` and a [link](https://example.com).\n\n```js\nconst x = 1;\n```\n';

/** The computed colours of the pieces a skin paints. */
const colours = (driver) =>
  driver.executeScript(`
    const pane = document.querySelector('.editor-pane[data-active] .ProseMirror');
    const style = (el) => (el ? getComputedStyle(el) : null);
    return {
      skin: document.documentElement.getAttribute('data-skin'),
      editorBg: style(pane.closest('.app')).backgroundColor,
      text: style(pane).color,
      font: style(pane).fontFamily,
      size: style(pane).fontSize,
      sidebar: style(document.querySelector('.sidebar'))?.backgroundColor ?? null,
      code: style(pane.querySelector('code'))?.backgroundColor ?? null,
      page: style(document.documentElement).backgroundColor,
    };`);

/** What a click on View → Appearance → Themes… sends the page. */
const openPanel = (driver) => ipcCall(driver, 'plugin:event|emit', { event: 'quelnor://menu', payload: { id: 'skin-panel' } });

async function launch(docs, profile) {
  const app = await startIn(docs, profile, ['notes.md']);
  try {
    await app.driver.wait(until.elementLocated(By.css('.editor-pane[data-active][data-ready] .ProseMirror')), PAGE_LOAD_MS);
    await app.driver.wait(until.elementLocated(By.css('.app[data-menu="ready"]')), PAGE_LOAD_MS);
  } catch (err) {
    await app.stop();
    throw err;
  }
  return app;
}

test('a skin card recolours the window at once, and the skin survives a restart', async () => {
  const profile = await makeProfile();
  profile.env.LANGUAGE = 'en';
  const docs = path.join(profile.dir, 'docs');
  await mkdir(docs, { recursive: true });
  await writeFile(path.join(docs, 'notes.md'), DOC);
  try {
    const first = await launch(docs, profile);
    try {
      const { driver } = first;
      const ink = await colours(driver);
      assert.equal(ink.skin, 'ink');
      assert.equal(ink.editorBg, 'rgb(251, 252, 251)');
      assert.equal(ink.text, 'rgb(34, 49, 58)');
      assert.equal(ink.size, '16px');

      await openPanel(driver);
      await driver.wait(until.elementLocated(By.css('.skin-panel')), STEP_MS);
      const labels = await driver.executeScript(
        "return [...document.querySelectorAll('.skin-card .skin-card-label')].map((l) => l.firstChild.textContent);",
      );
      assert.deepEqual(labels, ['Ink', 'Paper', 'Manuscript']);
      assert.equal(await driver.executeScript('return document.activeElement.className'), 'skin-panel');

      await driver.findElement(By.css('.skin-card[data-skin-card="paper"]')).click();
      // At once: the click's own task has set the colours by the time the script runs.
      const paper = await colours(driver);
      assert.equal(paper.skin, 'paper');
      assert.equal(paper.editorBg, 'rgb(245, 239, 227)');
      assert.equal(paper.page, 'rgb(245, 239, 227)');
      assert.equal(paper.sidebar, 'rgb(237, 229, 214)');
      assert.equal(paper.code, 'rgb(236, 227, 211)');
      assert.equal(paper.size, '17px');
      assert.match(paper.font, /^"?Quelnor Garamond"?,/);
      assert.equal(
        await driver.executeScript('return document.querySelector(\'.skin-card[aria-pressed="true"]\')?.dataset.skinCard'),
        'paper',
      );
      assert.equal((await driver.findElements(By.css('.skin-panel'))).length, 1, 'the panel stays open');
      // The Garamond faces come with the program.
      await waitFor('the paper face is loaded', () =>
        driver.executeAsyncScript(
          'const done = arguments[0]; document.fonts.load(\'17px "Quelnor Garamond"\').then((faces) => done(faces.length > 0), () => done(false));',
        ),
      );

      await driver.findElement(By.css('.skin-card[data-skin-card="manuscript"]')).click();
      assert.equal((await colours(driver)).editorBg, 'rgb(247, 247, 244)');

      pressKeys('Escape');
      await waitFor('Escape closes the panel', async () => (await driver.findElements(By.css('.skin-panel'))).length === 0);
      await waitFor('the editor has the focus again', () =>
        driver.executeScript("return document.activeElement?.classList.contains('ProseMirror') ?? false"),
      );

      // The dark theme takes the skin's dark colours.
      await driver.executeScript('document.documentElement.setAttribute("data-theme", "dark");');
      const dark = await colours(driver);
      assert.equal(dark.editorBg, 'rgb(28, 28, 27)');
      assert.equal(dark.text, 'rgb(218, 218, 214)');

      // The first-paint background, the sheet's --bg and the window agree for all six skin and theme pairs.
      const shown = await driver.executeScript(`
        const root = document.documentElement;
        const out = {};
        for (const skin of ['ink', 'paper', 'manuscript']) {
          for (const theme of ['light', 'dark']) {
            root.setAttribute('data-skin', skin);
            if (theme === 'dark') root.setAttribute('data-theme', 'dark');
            else root.removeAttribute('data-theme');
            out[skin + ' ' + theme] = [
              getComputedStyle(root).backgroundColor,
              getComputedStyle(root).getPropertyValue('--bg').trim(),
              getComputedStyle(document.querySelector('.app')).backgroundColor,
            ];
          }
        }
        root.setAttribute('data-skin', 'manuscript');
        root.removeAttribute('data-theme');
        return out;`);
      const rgb = (hex) => `rgb(${[1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)).join(', ')})`;
      const table = {
        'ink light': '#fbfcfb',
        'ink dark': '#151c20',
        'paper light': '#f5efe3',
        'paper dark': '#1e1915',
        'manuscript light': '#f7f7f4',
        'manuscript dark': '#1c1c1b',
      };
      for (const [pair, hex] of Object.entries(table)) assert.deepEqual(shown[pair], [rgb(hex), hex, rgb(hex)], pair);
    } finally {
      await first.stop();
    }

    const again = await launch(docs, profile);
    try {
      const { driver } = again;
      const shown = await colours(driver);
      assert.equal(shown.skin, 'manuscript');
      assert.equal(shown.editorBg, 'rgb(247, 247, 244)');
      assert.equal(shown.size, '15px');
    } finally {
      await again.stop();
    }
  } finally {
    await profile.remove();
  }
});

test('a theme switch recolours code blocks through the style sheets and draws none of them again', async () => {
  const profile = await makeProfile();
  profile.env.LANGUAGE = 'en';
  const docs = path.join(profile.dir, 'docs');
  await mkdir(docs, { recursive: true });
  await writeFile(path.join(docs, 'notes.md'), DOC);
  try {
    const app = await launch(docs, profile);
    try {
      const { driver } = app;
      await driver.wait(until.elementLocated(By.css('.editor-pane[data-active] .code-block .hljs-keyword')), STEP_MS);
      // Every change inside the code block from here on is counted.
      await driver.executeScript(`
        const block = document.querySelector('.editor-pane[data-active] .code-block');
        window.__codeChanges = 0;
        window.__keyword = block.querySelector('.hljs-keyword');
        new MutationObserver((records) => { window.__codeChanges += records.length; })
          .observe(block, { subtree: true, childList: true, attributes: true, characterData: true });`);
      const keyword = () =>
        driver.executeScript(`
          const root = getComputedStyle(document.documentElement);
          return {
            theme: document.documentElement.getAttribute('data-theme') ?? 'light',
            colour: getComputedStyle(window.__keyword).color,
            wanted: root.getPropertyValue('--hl-keyword').trim(),
            same: window.__keyword.isConnected,
            changes: window.__codeChanges,
          };`);
      const rgb = (hex) => `rgb(${[1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)).join(', ')})`;
      const light = await keyword();
      assert.equal(light.colour, rgb(light.wanted));

      for (const theme of ['dark', 'light']) {
        const sent = await ipcCall(driver, 'plugin:event|emit', { event: 'quelnor://menu', payload: { id: `appearance-${theme}` } });
        assert.deepEqual(sent, { ok: null });
        await waitFor(`the page did not turn ${theme}`, async () => (await keyword()).theme === theme);
        // The window's own scheme follows; give any re-render that would follow it time to come.
        await waitFor(`the window did not turn ${theme}`, async () => (await ipcCall(driver, 'plugin:window|theme')).ok === theme);
        await driver.executeAsyncScript('const done = arguments[0]; requestAnimationFrame(() => setTimeout(done, 500));');
        const now = await keyword();
        assert.equal(now.colour, rgb(now.wanted), `the keyword does not take the ${theme} colour`);
        assert.deepEqual(
          { same: now.same, changes: now.changes },
          { same: true, changes: 0 },
          `the code block was drawn again for ${theme}`,
        );
      }
    } finally {
      await app.stop();
    }
  } finally {
    await profile.remove();
  }
});

test('the content zoom scales the document and leaves the window chrome alone', async () => {
  const profile = await makeProfile();
  const docs = path.join(profile.dir, 'docs');
  await mkdir(docs, { recursive: true });
  await writeFile(path.join(docs, 'notes.md'), DOC);
  try {
    const app = await launch(docs, profile);
    try {
      const { driver } = app;
      const sizes = () =>
        driver.executeScript(`
          const pane = document.querySelector('.editor-pane[data-active] .ProseMirror');
          const style = getComputedStyle(pane);
          const pre = getComputedStyle(pane.querySelector('.code-block > pre'));
          const tab = getComputedStyle(document.querySelector('.tab'));
          const sidebar = getComputedStyle(document.querySelector('.sidebar'));
          return {
            text: style.fontSize,
            lineHeight: Math.round(parseFloat(style.lineHeight) / parseFloat(style.fontSize) * 100) / 100,
            top: style.paddingTop,
            side: style.paddingLeft,
            bottom: style.paddingBottom,
            column: style.maxWidth,
            code: pre.fontSize,
            codeBorder: getComputedStyle(pane.querySelector('.code-block')).borderTopWidth,
            tab: tab.fontSize,
            sidebar: sidebar.fontSize,
          };`);
      assert.deepEqual(await sizes(), {
        text: '16px',
        lineHeight: 1.75,
        top: '30px',
        side: '30px',
        bottom: '120px',
        column: '920px',
        code: '13px',
        codeBorder: '1px',
        tab: '13px',
        sidebar: '14px',
      });
      await driver.executeScript('document.documentElement.style.setProperty("--content-zoom", "2");');
      assert.deepEqual(await sizes(), {
        text: '32px',
        lineHeight: 1.75,
        top: '60px',
        side: '60px',
        bottom: '240px',
        column: '1840px',
        code: '26px',
        codeBorder: '1px',
        tab: '13px',
        sidebar: '14px',
      });
    } finally {
      await app.stop();
    }
  } finally {
    await profile.remove();
  }
});
