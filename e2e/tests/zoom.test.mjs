// The content zoom and the view switches in the real window: Ctrl+Shift+=
// typed on the keyboard zooms a scrolled 1 MB document keeping the line in
// the middle of the view in the middle, in the tab shown and in a tab in the
// background alike; the zoom and focus mode (F8) come back after a restart.
import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { makeProfile } from '../lib/driver.mjs';
import { pressKeys as press, startIn, waitFor } from '../lib/ui.mjs';

const PAGE_LOAD_MS = 60_000;
const STEP_MS = 20_000;

const pressKeys = (combo) => press(combo, { toWindow: true });

/** About 1 MB of paragraphs, headings and lists; every block's text starts uniquely with its tag. */
function megabyte(tag) {
  const parts = [`# ${tag} notebook`];
  for (let s = 1; parts.join('\n\n').length < 1_000_000; s++) {
    parts.push(`## ${tag} section ${s}`);
    for (let p = 1; p <= 20; p++) {
      parts.push(
        `${tag} ${s}.${p}: ${'the words of this paragraph run on so that it wraps over a few lines in the window '.repeat(1 + ((s + p) % 4))}`,
      );
      if (p % 7 === 0) parts.push(`- ${tag} item ${s}.${p}.a\n- ${tag} item ${s}.${p}.b`);
    }
  }
  return `${parts.join('\n\n')}\n\nThe very last line of ${tag}.\n`;
}

/** Page script: the pane of document `name` (by its tab title), its editor root and the element it scrolls in. */
const PANE = `
  const pane = [...document.querySelectorAll('.editor-pane')].find((p) => p.querySelector('.ProseMirror')?.firstElementChild?.textContent.startsWith(arguments[0]));
  const root = pane.querySelector('.ProseMirror');
  const scroller = pane.querySelector('.editor-root');`;

/**
 * Where the vertical middle of the pane's view lies in the document: the
 * rendered top-level block it falls in (or the gap below it), by its text,
 * and how far down from that block's top to the next block's top (0 … 1).
 */
const middleBlock = (driver, tag) =>
  driver.executeScript(
    `${PANE}
    const view = scroller.getBoundingClientRect();
    const y = view.top + view.height / 2;
    const rendered = [...root.children].filter((b) => b.getBoundingClientRect().height > 0);
    const i = rendered.findLastIndex((b) => b.getBoundingClientRect().top <= y);
    if (i < 0 || i === rendered.length - 1) return null;
    const top = rendered[i].getBoundingClientRect().top;
    const next = rendered[i + 1].getBoundingClientRect().top;
    return { text: rendered[i].textContent.slice(0, 24), at: (y - top) / (next - top), offset: Math.round(scroller.scrollTop) };`,
    tag,
  );

const zoomOf = (driver) => driver.executeScript('return document.documentElement.style.getPropertyValue("--content-zoom");');

/** Waits until the block at the middle of the pane stays the same for a few polls (the window has settled). */
async function settled(driver, tag) {
  let last = null;
  let same = 0;
  await waitFor(
    `the view of ${tag} settles`,
    async () => {
      const now = JSON.stringify(await middleBlock(driver, tag));
      same = now === last ? same + 1 : 0;
      last = now;
      return same >= 3 || now;
    },
    STEP_MS,
    150,
  );
  return JSON.parse(last);
}

/** Scrolls the shown pane of `tag` to `fraction` of its height and waits until it stays put. */
async function scrollTo(driver, tag, fraction) {
  await driver.executeScript(`${PANE} scroller.scrollTop = scroller.scrollHeight * arguments[1];`, tag, fraction);
  return settled(driver, tag);
}

const activeTag = (driver) =>
  driver.executeScript(
    `return document.querySelector('.editor-pane[data-active] .ProseMirror')?.firstElementChild?.textContent.split(' ')[0] ?? null;`,
  );

/** Waits until the whole document of `tag` is in its editor. */
async function loaded(driver, tag) {
  await waitFor(
    `all of ${tag} is in the editor`,
    () => driver.executeScript(`${PANE} return root.lastElementChild?.textContent === 'The very last line of ' + arguments[0] + '.';`, tag),
    PAGE_LOAD_MS,
  );
}

/** Makes the tab of `tag` (one of the two) active with Ctrl+Tab and waits for its editor. */
async function showTab(driver, tag) {
  await driver.wait(until.elementLocated(By.css('.editor-pane[data-active][data-ready] .ProseMirror')), PAGE_LOAD_MS);
  await waitFor('a document is shown', async () => (await activeTag(driver)) !== null, PAGE_LOAD_MS);
  // One press and the wait for its tab: showing a 1 MB document can take
  // longer than a fixed pause, and a second press before it shows goes back.
  if ((await activeTag(driver)) !== tag) pressKeys('ctrl+Tab');
  await waitFor(`${tag} is shown`, async () => (await activeTag(driver)) === tag || (await activeTag(driver)), PAGE_LOAD_MS);
  await driver.wait(until.elementLocated(By.css('.editor-pane[data-active][data-ready] .ProseMirror')), PAGE_LOAD_MS);
}

async function withProgram(profile, docs, args, run) {
  const app = await startIn(docs, profile, args);
  try {
    await app.driver.wait(until.elementLocated(By.css('.app[data-menu="ready"]')), PAGE_LOAD_MS);
    await run(app.driver);
  } finally {
    await app.stop();
  }
}

test('Ctrl+Shift+= keeps the middle line of a scrolled 1 MB document in the middle, shown or in the background, and the zoom outlives a restart', async () => {
  const profile = await makeProfile();
  profile.env.LANGUAGE = 'en';
  const docs = path.join(profile.dir, 'docs');
  await mkdir(docs, { recursive: true });
  await writeFile(path.join(docs, 'alpha.md'), megabyte('Alpha'));
  await writeFile(path.join(docs, 'beta.md'), megabyte('Beta'));
  try {
    await withProgram(profile, docs, ['alpha.md', 'beta.md'], async (driver) => {
      await showTab(driver, 'Alpha');
      await loaded(driver, 'Alpha');
      const alpha = await scrollTo(driver, 'Alpha', 0.4);
      await showTab(driver, 'Beta');
      await loaded(driver, 'Beta');
      const beta = await scrollTo(driver, 'Beta', 0.6);
      assert.ok(alpha.offset > 1000 && beta.offset > 1000, JSON.stringify({ alpha, beta }));

      for (const [step, zoom] of [
        [1, '1.1'],
        [2, '1.25'],
      ]) {
        pressKeys('ctrl+shift+equal');
        await waitFor(`zoom step ${step}`, async () => (await zoomOf(driver)) === zoom || (await zoomOf(driver)));
        const now = await settled(driver, 'Beta');
        assert.equal(now.text, beta.text, `step ${step}: the block in the middle of the shown tab stays`);
        assert.ok(
          Math.abs(now.at - beta.at) < 0.2,
          `step ${step}: the middle stays at the same place in its block (${beta.at} → ${now.at})`,
        );
      }
      const toast = await driver.executeScript('return [...document.querySelectorAll(".toast-message")].map((t) => t.textContent);');
      assert.deepEqual(toast, ['Zoom 125%'], 'one zoom toast, the last');

      await showTab(driver, 'Alpha');
      const back = await settled(driver, 'Alpha');
      assert.equal(back.text, alpha.text, 'the background tab comes back with the same block in the middle');
      assert.ok(
        Math.abs(back.at - alpha.at) < 0.2,
        `the background tab's middle stays at the same place in its block (${alpha.at} → ${back.at})`,
      );

      const stored = await driver.executeScript('return JSON.parse(localStorage.getItem("quelnor.view"));');
      assert.equal(stored.zoom, 1.25);
      assert.equal(stored.v, 2);
    });

    await withProgram(profile, docs, ['alpha.md'], async (driver) => {
      assert.equal(await zoomOf(driver), '1.25', 'the zoom comes back at the next launch');
      await driver.wait(until.elementLocated(By.css('.editor-pane[data-active][data-ready] .ProseMirror')), PAGE_LOAD_MS);
      pressKeys('ctrl+shift+0');
      await waitFor('Actual Size', async () => (await zoomOf(driver)) === '1');
    });
  } finally {
    await profile.remove();
  }
});

test('F8 switches focus mode for every editor and it outlives a restart', async () => {
  const profile = await makeProfile();
  profile.env.LANGUAGE = 'en';
  const docs = path.join(profile.dir, 'docs');
  await mkdir(docs, { recursive: true });
  await writeFile(path.join(docs, 'notes.md'), '# Notes\n\nFirst paragraph.\n\nSecond paragraph.\n');
  const focusMode = (driver) =>
    driver.executeScript(
      'return document.querySelector(".editor-pane[data-active] .ProseMirror")?.classList.contains("focus-mode") ?? null;',
    );
  const clickText = async (driver) => {
    await driver.wait(until.elementLocated(By.css('.editor-pane[data-active][data-ready] .ProseMirror')), PAGE_LOAD_MS);
    await driver.findElement(By.xpath('//section[@data-active]//p[contains(., "Second paragraph.")]')).click();
  };
  try {
    await withProgram(profile, docs, ['notes.md'], async (driver) => {
      await clickText(driver);
      assert.equal(await focusMode(driver), false);
      pressKeys('F8');
      await waitFor('focus mode is on', async () => (await focusMode(driver)) === true);
      const stored = await driver.executeScript('return JSON.parse(localStorage.getItem("quelnor.view"));');
      assert.equal(stored.focusMode, true);
    });
    await withProgram(profile, docs, ['notes.md'], async (driver) => {
      await clickText(driver);
      await waitFor('focus mode is on after the restart', async () => (await focusMode(driver)) === true);
      pressKeys('F8');
      await waitFor('F8 switches it off', async () => (await focusMode(driver)) === false);
    });
  } finally {
    await profile.remove();
  }
});
