// Switching the look of the real program's window: one zoom step, a theme
// switch (light ↔ dark) and a skin switch (ink ↔ paper), each from the call
// to the next painted frame, beside flipping only the root's data-theme in
// the same run (what the style sheets alone cost); the theme switch also to
// the first frame painted once the page's media query reports the window's
// new scheme (the engine restyles the page for that on its own). Beside them
// a scroll of the measured pane by one line, as a zoom scrolls every pane to
// keep its middle line in the middle, and the sidebar's outline (shown here)
// follows every scroll. On a 1 MB plain and a 1 MB code-heavy document
// scrolled to its middle, with 0 and with 10 other 1 MB documents open in
// background tabs (a first launch's welcome document besides). Prints
// figures only.
/* global document, window, requestAnimationFrame, MutationObserver */
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { By, until } from '../e2e/node_modules/selenium-webdriver/index.js';
import { makeProfile } from '../e2e/lib/driver.mjs';
import { startIn, waitFor } from '../e2e/lib/ui.mjs';
import { largeDocument } from './lib/documents.mjs';
import { inPage } from './lib/inPage.mjs';

const MB = 1 << 20;
const runs = Number(process.env.APPEARANCE_BENCH_RUNS ?? 7);
const backgrounds = (process.env.APPEARANCE_BENCH_TABS ?? '0,10').split(',').map(Number);
const kinds = (process.env.APPEARANCE_BENCH_KINDS ?? 'plain,code').split(',');

/** About `bytes` of which most is fenced code, in several languages, between short paragraphs. */
function codeDocument(bytes) {
  const parts = ['# Code notebook'];
  let size = 0;
  for (let i = 1; size < bytes; i++) {
    const block = [
      `Step ${i} sets up the values and prints them.`,
      '```js\n' + Array.from({ length: 12 }, (_, k) => `const v${i}_${k} = compute(${i}, ${k}); // step ${i}`).join('\n') + '\n```',
      '```python\n' + Array.from({ length: 8 }, (_, k) => `def f_${i}_${k}(x):\n    return x * ${k} + ${i}`).join('\n') + '\n```',
    ].join('\n\n');
    parts.push(block);
    size += block.length + 2;
  }
  return `${parts.join('\n\n')}\n\nThe end of the code notebook.\n`;
}

const texts = { plain: () => largeDocument(MB), code: () => codeDocument(MB) };

/**
 * In the page: runs each of `actions` `count` times (alternating each one's
 * two forms) and answers each one's times to the next painted frame. The
 * actions take turns, so a machine busy with other work slows each of them
 * alike and their ratios hold.
 */
async function timeToPaint(actions, count) {
  const view = window.__quelnorView;
  const root = document.documentElement;
  const other = () => (root.dataset.theme === 'dark' ? 'light' : 'dark');
  // Each answers what puts the page back as the other actions expect it, if anything.
  const acts = {
    zoom: (i) => view.zoom(i % 2 === 0 ? 'in' : 'out'),
    theme: () => view.setAppearance(other()),
    skin: (i) => view.setSkin(i % 2 === 0 ? 'paper' : 'ink'),
    // Down a line and back up: the pane ends where it started.
    scroll: (i) => {
      const scroller = document.querySelector('.editor-pane[data-active] .editor-root');
      if (scroller) scroller.scrollTop += i % 2 === 0 ? 28 : -28;
    },
    // The page's attribute alone: put back after, so the theme switch always turns page and window together.
    attribute: () => {
      const was = root.dataset.theme;
      root.dataset.theme = other();
      return () => {
        root.dataset.theme = was;
      };
    },
  };
  // After the frame's rendering steps, the painted frame: a task queued from the frame callback.
  const painted = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  // A theme switch is whole once the page shows the theme and its media
  // query reports it (the window's part, which comes later than the call).
  const darkQuery = window.matchMedia('(prefers-color-scheme: dark)');
  const shows = {
    theme: (theme) => () => root.dataset.theme === theme && darkQuery.matches === (theme === 'dark'),
  };
  const until = (done) =>
    new Promise((resolve) => {
      if (done()) return resolve();
      const check = () => {
        if (!done()) return;
        observer.disconnect();
        darkQuery.removeEventListener('change', check);
        clearInterval(poll);
        resolve();
      };
      const observer = new MutationObserver(check);
      observer.observe(root, { attributes: true });
      darkQuery.addEventListener('change', check);
      const poll = setInterval(check, 5);
    });
  const settle = async () => {
    await painted();
    await new Promise((resolve) => setTimeout(resolve, 150));
  };
  // One untimed pair of each first: the first switch of a kind loads what it needs.
  for (const action of actions) {
    for (let i = 0; i < 2; i++) {
      const undo = acts[action](i);
      await settle();
      if (typeof undo === 'function') {
        undo();
        await settle();
      }
    }
  }
  const times = Object.fromEntries([...actions, 'window'].map((action) => [action, []]));
  for (let i = 0; i < count * 2; i++) {
    for (const action of actions) {
      await settle();
      const target = action === 'theme' ? other() : null;
      const t0 = performance.now();
      const undo = acts[action](i);
      await painted();
      times[action].push(performance.now() - t0);
      if (target) {
        // Past the first frame, until the window's scheme shows too.
        await until(shows.theme(target));
        await painted();
        times.window.push(performance.now() - t0);
      }
      if (typeof undo === 'function') {
        await settle();
        undo();
      }
    }
  }
  return times;
}

const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];

async function scenario(kind, others) {
  const profile = await makeProfile();
  profile.env.LANGUAGE = 'en';
  const docs = path.join(profile.dir, 'docs');
  await mkdir(docs, { recursive: true });
  const names = [];
  for (let i = 1; i <= others; i++) {
    const name = `background-${i}.md`;
    await writeFile(path.join(docs, name), largeDocument(MB).replace('## Section 1', `## Background ${i}`));
    names.push(name);
  }
  await writeFile(path.join(docs, 'measured.md'), texts[kind]());
  names.push('measured.md');
  const app = await startIn(docs, profile, names);
  try {
    const { driver } = app;
    await driver.wait(until.elementLocated(By.css('.app[data-menu="ready"]')), 120_000);
    const activeIsMeasured = () =>
      driver.executeScript(`return document.querySelector('.tab[data-active]')?.textContent.startsWith('measured.md') ?? false;`);
    const tab = await driver.wait(
      until.elementLocated(By.xpath('//*[contains(@class, "tab")][starts-with(normalize-space(.), "measured.md")]')),
      120_000,
    );
    if (!(await activeIsMeasured())) await tab.click();
    await waitFor('the measured document is active', activeIsMeasured, 30_000);
    const lastLine = kind === 'code' ? 'The end of the code notebook.' : null;
    await waitFor(
      'every document is loaded',
      () =>
        driver.executeScript(
          `const panes = [...document.querySelectorAll('.editor-pane')];
           return panes.length >= arguments[0] && panes.every((p) => p.hasAttribute('data-ready')) &&
             (arguments[1] === null || document.querySelector('.editor-pane[data-active] .ProseMirror')?.lastElementChild?.textContent === arguments[1]);`,
          others + 1,
          lastLine,
        ),
      180_000,
    );
    await delay(2000);
    await driver.executeScript(
      `const s = document.querySelector('.editor-pane[data-active] .editor-root'); s.scrollTop = s.scrollHeight / 2;`,
    );
    await delay(1500);
    await driver.manage().setTimeouts({ script: 15 * 60_000 });
    const times = await inPage(driver, timeToPaint, ['attribute', 'zoom', 'theme', 'skin', 'scroll'], runs);
    return Object.fromEntries(Object.entries(times).map(([action, values]) => [action, values.length ? median(values) : NaN]));
  } finally {
    await app.stop();
    await profile.remove();
  }
}

const fmt = (ms) => `${ms.toFixed(1)} ms`;
console.log(`Look switches in the real window (WebKitGTK), call to the next painted frame, median of ${runs * 2}`);
console.log('kind   tabs  root attribute  zoom step          theme switch       skin switch        theme, window too  pane scroll, a line');
const results = {};
for (const kind of kinds) {
  for (const others of backgrounds) {
    const r = await scenario(kind, others);
    results[`${kind}/${others}`] = r;
    const vs = (ms) => `${fmt(ms)} (${(ms / r.attribute).toFixed(2)}×)`.padEnd(19);
    console.log(
      [
        kind.padEnd(6),
        String(others).padEnd(5),
        fmt(r.attribute).padEnd(15),
        vs(r.zoom),
        vs(r.theme),
        vs(r.skin),
        vs(r.window),
        vs(r.scroll),
      ].join(' '),
    );
  }
}
for (const kind of kinds) {
  const base = results[`${kind}/0`];
  const loaded = results[`${kind}/10`];
  if (!base || !loaded) continue;
  const more = (action) => `${action} ${(((loaded[action] - base[action]) / base[action]) * 100).toFixed(0)} %`;
  console.log(`${kind}: 10 background tabs add ${['zoom', 'theme', 'skin'].map(more).join(', ')}`);
}
