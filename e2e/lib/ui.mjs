// What the end-to-end tests do in the real window besides WebDriver calls:
// start the program from a folder, press keys as a user does, wait for a state.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { By, until } from 'selenium-webdriver';
import { makeProfile, startApp } from './driver.mjs';

/**
 * Starts the program with `args` from inside `cwd`, as a user typing
 * `quelnor notes.md` there would; `options` go to startApp (`recordExit`).
 */
export async function startIn(cwd, profile, args, options = {}) {
  const before = process.cwd();
  process.chdir(cwd);
  try {
    return await startApp({ ...options, profile, extraArgs: args });
  } finally {
    process.chdir(before);
  }
}

/**
 * Writes `files` (name → text) into a fresh profile's docs folder, starts the
 * program there with `args` in English, waits for its menu and runs
 * `run(driver, docs)`; the program and the profile go afterwards.
 */
export async function withDocuments(files, args, run, pageLoadMs = 30_000) {
  const profile = await makeProfile();
  profile.env.LANGUAGE = 'en';
  const docs = path.join(profile.dir, 'docs');
  await mkdir(docs, { recursive: true });
  for (const [name, text] of Object.entries(files)) await writeFile(path.join(docs, name), text);
  try {
    const app = await startIn(docs, profile, args);
    try {
      await app.driver.wait(until.elementLocated(By.css('.app[data-menu="ready"]')), pageLoadMs);
      await run(app.driver, docs);
    } finally {
      await app.stop();
    }
  } finally {
    await profile.remove();
  }
}

/** Polls `check` until it answers true; fails with `what` and the last answer after `ms`. */
export async function waitFor(what, check, ms = 10_000, every = 100) {
  const deadline = Date.now() + ms;
  let last;
  for (;;) {
    last = await check();
    if (last === true) return;
    if (Date.now() > deadline) assert.fail(`${what} (last seen: ${JSON.stringify(last)?.slice(0, 300)})`);
    await delay(every);
  }
}

/**
 * Waits until the menu bar is in and has taken its height from the page, and
 * the window has kept its place and size for a few polls: the menu bar comes
 * after the page says it is ready and resizes the page, which moves what a
 * pointer aims at and closes the page's open menus.
 */
export async function windowSettled(driver, ms = 30_000) {
  await waitFor(
    'the menu bar is ready',
    () => driver.executeScript('return document.querySelector(\'.app[data-menu="ready"]\') !== null'),
    ms,
  );
  let last = '';
  let same = 0;
  await waitFor(
    'the menu bar is above the page and the window keeps its place and size',
    async () => {
      const [width, height] = await driver.executeScript('return [window.innerWidth, window.innerHeight]');
      let win;
      try {
        win = geometry(windowId());
      } catch (err) {
        return `the window is not on screen: ${err.message}`;
      }
      const now = JSON.stringify({ width, height, win });
      same = now === last && win.height > height ? same + 1 : 0;
      last = now;
      return same >= 4 || now;
    },
    ms,
  );
}

/** Waits for windowSettled and for the active document's editor to be ready. */
export async function editorSettled(driver) {
  await waitFor(
    'the menu bar and the editor are ready',
    () => driver.executeScript('return document.querySelector(\'.app[data-menu="ready"] .editor-pane[data-active][data-ready]\') !== null'),
    30_000,
  );
  await windowSettled(driver);
}

/**
 * The output of an xdotool query. A window that goes away while xdotool looks
 * at it fails the query (BadWindow), so it is asked again.
 */
function xdotoolRead(args) {
  for (let attempt = 1; ; attempt++) {
    try {
      return execFileSync('xdotool', args, { stdio: ['ignore', 'pipe', 'pipe'] }).toString();
    } catch (err) {
      if (attempt < 5 && String(err.stderr).includes('BadWindow')) continue;
      throw err;
    }
  }
}

export function windowId() {
  return xdotoolRead(['search', '--onlyvisible', '--name', 'Quelnor$']).trim().split('\n')[0];
}

/**
 * Real key presses through the X server (XTEST, like a keyboard): menu
 * accelerators only fire for keys that travel the way a user's do. Without
 * `toWindow` no target window is named, so the key releases still arrive
 * when a key closes the window.
 */
export function pressKeys(combo, { toWindow = false } = {}) {
  const win = windowId();
  execFileSync('xdotool', ['windowfocus', '--sync', win]);
  execFileSync('xdotool', ['key', '--clearmodifiers', ...(toWindow ? ['--window', win] : []), combo]);
}

/**
 * Types `text` with real key presses through the X server, as a user would.
 * (Capitals typed through WebDriver arrive in lower case once a native menu
 * has been open.)
 */
export function typeText(text) {
  execFileSync('xdotool', ['windowfocus', '--sync', windowId()]);
  execFileSync('xdotool', ['type', '--clearmodifiers', text]);
}

/** Runs an IPC call in the page; resolves with {ok} or {err}, whatever was thrown. */
export function ipcCall(driver, cmd, args = {}) {
  return driver.executeAsyncScript(
    `const [cmd, args, done] = arguments;
     window.__QUELNOR_IPC__.invoke(cmd, args).then((ok) => done({ ok }), (err) => done({ err }));`,
    cmd,
    args,
  );
}

/**
 * Where the active editor's caret is, as the editor itself has it, counted
 * from the first `marker` in its Markdown: `at` (negative before it) and the
 * length of the `line` from the marker on; null without an editor or marker.
 */
const caretFrom = (driver, marker) =>
  driver.executeScript(
    `const s = window.__quelnorAi?.snapshot();
     const start = s ? s.text.indexOf(arguments[0]) : -1;
     if (start < 0) return null;
     const end = s.text.indexOf('\\n', start);
     return { at: s.cursor - start, line: (end < 0 ? s.text.length : end) - start };`,
    marker,
  );

/** Waits until the caret, as `caretFrom` tells it, is one `wanted` accepts. */
export const caretReaches = (driver, marker, what, wanted, ms = 10_000) =>
  waitFor(
    what,
    async () => {
      const caret = await caretFrom(driver, marker);
      return (caret !== null && wanted(caret)) || caret;
    },
    ms,
  );

/** The text of the active editor pane, or null while there is none. */
export const editorText = (driver) =>
  driver.executeScript('const el = document.querySelector(".editor-pane[data-active] .ProseMirror"); return el ? el.textContent : null;');

/**
 * An X window's place and size on the screen. xwininfo gives the absolute
 * corner: under a reparenting window manager (openbox) xdotool's leaves out
 * the frame's title bar.
 */
function geometry(id) {
  const info = execFileSync('xwininfo', ['-id', id]).toString();
  const value = (label) => Number(info.match(new RegExp(`^\\s*${label}:\\s*(-?\\d+)$`, 'm'))?.[1]);
  return { x: value('Absolute upper-left X'), y: value('Absolute upper-left Y'), width: value('Width'), height: value('Height') };
}

/** The screen point of page point (`x`, `y`) in the program's window: the page fills the window below its menu bar. */
export async function screenPoint(driver, x, y, main = windowId()) {
  const win = geometry(main);
  const innerHeight = await driver.executeScript('return window.innerHeight');
  return { x: win.x + Math.round(x), y: win.y + win.height - innerHeight + Math.round(y) };
}

/**
 * Drags with the mouse as a hand does: press at `from`, move off past the
 * drag threshold, travel in steps, pause over `to`, release (screen points).
 */
export async function dragByHand(from, to) {
  const xdotool = (...args) => execFileSync('xdotool', args.map(String));
  xdotool('mousemove', '--sync', from.x, from.y);
  xdotool('mousedown', 1);
  for (let i = 1; i <= 20; i++) {
    xdotool('mousemove', '--sync', Math.round(from.x + ((to.x - from.x) * i) / 20), Math.round(from.y + ((to.y - from.y) * i) / 20));
    await delay(30);
  }
  await delay(300);
  xdotool('mousemove', '--sync', to.x, to.y);
  await delay(300);
  xdotool('mouseup', 1);
}

/** The program's popup menus on screen, as {x, y, width, height}: its visible windows besides the main one. */
export function popupMenus(main = windowId()) {
  let ids;
  try {
    ids = xdotoolRead(['search', '--onlyvisible', '--class', 'quelnor']).trim().split('\n');
  } catch (err) {
    if (err.status === 1 && String(err.stderr) === '') return []; // nothing matches
    throw err;
  }
  return ids.filter((id) => id !== '' && id !== main).map(geometry);
}

/**
 * Right-clicks `element` (at `offset` from its centre) with the real mouse and
 * picks the `item`th entry (from 1; separators do not count) of the native
 * popup menu that opens, with real Down and Return presses: a GTK menu only
 * takes input that comes through the X server. (WebDriver's context click
 * reports its release as a primary click once the menu holds the pointer.)
 * Resolves, once the menu has closed, with where it was and where the
 * pointer was.
 */
export async function pickFromContextMenu(driver, element, item, offset = { x: 0, y: 0 }) {
  const rect = await element.getRect();
  const main = windowId();
  const { x, y } = await screenPoint(driver, rect.x + rect.width / 2 + offset.x, rect.y + rect.height / 2 + offset.y, main);
  execFileSync('xdotool', ['mousemove', '--sync', String(x), String(y), 'click', '3']);
  let menu;
  await waitFor('the context menu opens', () => {
    [menu] = popupMenus(main);
    return menu !== undefined || 'no popup window';
  });
  // The menu's window shows before it takes the keyboard: on a loaded machine
  // a key pressed at once can be lost, and Return then picks the first item.
  await delay(250);
  for (let i = 0; i < item; i++) execFileSync('xdotool', ['key', 'Down']);
  execFileSync('xdotool', ['key', 'Return']);
  await waitFor('the context menu closes', () => popupMenus(main).length === 0);
  return { menu, pointer: { x, y } };
}
