// One running program per user: later launches hand their files (or a request
// for the window) to the first one and exit; the page gets every file once.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { setTimeout as delay } from 'node:timers/promises';
import { By, until } from 'selenium-webdriver';
import { launchAgain, makeProfile, startApp } from '../lib/driver.mjs';
import { ipcCall as call } from '../lib/ui.mjs';

const PAGE_LOAD_MS = 30_000;

async function withApp({ prepare, extraArgs } = {}, body) {
  const profile = await makeProfile();
  try {
    const docs = path.join(profile.dir, 'docs');
    await mkdir(docs, { recursive: true });
    await prepare?.(docs);
    const app = await startApp({ profile, extraArgs: extraArgs?.(docs) ?? [] });
    try {
      await app.driver.wait(until.elementLocated(By.id('app-title')), PAGE_LOAD_MS);
      await body(app.driver, profile, docs);
    } finally {
      await app.stop();
    }
  } finally {
    await profile.remove();
  }
}

// Collects "open-files" events in window.__openFiles, then marks the page ready.
function listenAndTake(driver) {
  return driver.executeAsyncScript(`
    const done = arguments[0];
    window.__openFiles = [];
    window.__QUELNOR_IPC__.listen('open-files', (p) => window.__openFiles.push(p));
    window.__QUELNOR_IPC__.invoke('take_opened_files').then(done, (e) => done({ error: String(e) }));`);
}

const pageState = (driver) =>
  driver.executeScript(`return {
    tabs: [...document.querySelectorAll('.tab .tab-title')].map((t) => t.textContent),
    active: document.querySelector('.tab[data-active] .tab-title')?.textContent ?? null,
    toasts: [...document.querySelectorAll('.toast-message')].map((t) => t.textContent),
  };`);

async function waitForTab(driver, title) {
  let state;
  await driver
    .wait(async () => (state = await pageState(driver)).active === title, 10_000)
    .catch(() => assert.fail(`no active tab "${title}": ${JSON.stringify(state)}`));
  return state;
}

async function waitVisible(driver) {
  await driver.wait(async () => (await call(driver, 'plugin:window|is_visible')).ok === true, 10_000, 'the window was not shown again');
}

const docs2 = async (docs) => {
  await writeFile(path.join(docs, 'note.md'), '# Note\n');
  await writeFile(path.join(docs, 'paper.pdf'), '%PDF-1.4\n');
};

test('a second launch with a .md and a .pdf delivers one open-files event and exits 0', () =>
  withApp({ prepare: docs2 }, async (driver, profile, docs) => {
    assert.deepEqual(await listenAndTake(driver), { paths: [], unsupported: [] });
    assert.deepEqual(await call(driver, 'plugin:window|hide'), { ok: null });

    const md = path.join(docs, 'note.md');
    const second = await launchAgain(profile, [md, path.join(docs, 'paper.pdf')]);
    assert.equal(second.code, 0, second.stderr);

    await driver.wait(
      async () => (await driver.executeScript('return window.__openFiles.length')) > 0,
      10_000,
      'no open-files event arrived',
    );
    await waitVisible(driver);
    // Time for a duplicate to show up before counting.
    await delay(500);
    assert.deepEqual(await driver.executeScript('return window.__openFiles'), [{ paths: [md], unsupported: ['paper.pdf'] }]);
    // The accepted file is readable through the fs service now, and the page opened it.
    assert.deepEqual(await call(driver, 'plugin:fs|read_text_file', { path: md }), { ok: '# Note\n' });
    assert.deepEqual(await call(driver, 'take_opened_files'), { ok: { paths: [], unsupported: [] } });
    await waitForTab(driver, 'note.md');
  }));

test('files named on the first launch wait for the page, which opens them once it listens', () =>
  withApp({ prepare: docs2, extraArgs: (docs) => [path.join(docs, 'note.md'), path.join(docs, 'paper.pdf')] }, async (driver) => {
    const state = await waitForTab(driver, 'note.md');
    assert.deepEqual(state.tabs, ['note.md']);
    await driver.wait(
      async () => (await pageState(driver)).toasts.some((t) => t.includes('paper.pdf')),
      5000,
      'the refused file was never named in a toast',
    );
    // The page took the files: nothing is left waiting.
    assert.deepEqual(await call(driver, 'take_opened_files'), { ok: { paths: [], unsupported: [] } });
  }));

test('a file arriving while the page reloads reaches the new page', () =>
  withApp({ prepare: docs2 }, async (driver, profile, docs) => {
    await driver.navigate().refresh();
    await driver.wait(until.elementLocated(By.id('app-title')), PAGE_LOAD_MS);
    assert.deepEqual(await call(driver, 'plugin:window|hide'), { ok: null });
    const md = path.join(docs, 'note.md');
    assert.equal((await launchAgain(profile, [md])).code, 0);
    // Shown again once the first instance handled the files.
    await waitVisible(driver);
    await waitForTab(driver, 'note.md');
  }));

test('a bare second launch brings the hidden window back', () =>
  withApp({}, async (driver, profile) => {
    await listenAndTake(driver);
    assert.deepEqual(await call(driver, 'plugin:window|hide'), { ok: null });
    assert.deepEqual(await call(driver, 'plugin:window|is_visible'), { ok: false });
    const second = await launchAgain(profile, []);
    assert.equal(second.code, 0, second.stderr);
    await waitVisible(driver);
    assert.deepEqual(await driver.executeScript('return window.__openFiles'), []);
  }));

// Real key presses through the X server, so the menu item fires from a key event.
function pressKeys(combo) {
  const win = execFileSync('xdotool', ['search', '--onlyvisible', '--name', 'Quelnor$']).toString().trim().split('\n')[0];
  execFileSync('xdotool', ['windowfocus', '--sync', win]);
  execFileSync('xdotool', ['key', '--clearmodifiers', '--window', win, combo]);
}

test('the quit item fired by its key is told apart: the first press only asks for a second', () =>
  withApp({}, async (driver) => {
    await driver.wait(until.elementLocated(By.css('.app[data-menu="ready"]')), PAGE_LOAD_MS);
    assert.deepEqual(await call(driver, 'quit_via_key'), { ok: false });

    await driver.executeScript('document.activeElement?.blur();');
    pressKeys('ctrl+q');
    await driver.wait(
      async () => (await pageState(driver)).toasts.some((t) => /(Ctrl|Strg)\+Q/.test(t)),
      5000,
      'the first Ctrl+Q showed no hint',
    );
    // The page asked quit_via_key itself, which consumed the mark.
    assert.deepEqual(await call(driver, 'quit_via_key'), { ok: false });
    assert.deepEqual(await call(driver, 'plugin:window|is_visible'), { ok: true });
  }));
