// What the end-to-end tests do in the real window besides WebDriver calls:
// start the program from a folder, press keys as a user does, wait for a state.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { setTimeout as delay } from 'node:timers/promises';
import { startApp } from './driver.mjs';

/** Starts the program with `args` from inside `cwd`, as a user typing `quelnor notes.md` there would. */
export async function startIn(cwd, profile, args) {
  const before = process.cwd();
  process.chdir(cwd);
  try {
    return await startApp({ profile, extraArgs: args });
  } finally {
    process.chdir(before);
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

export function windowId() {
  return execFileSync('xdotool', ['search', '--onlyvisible', '--name', 'Quelnor$']).toString().trim().split('\n')[0];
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

/** Runs an IPC call in the page; resolves with {ok} or {err}, whatever was thrown. */
export function ipcCall(driver, cmd, args = {}) {
  return driver.executeAsyncScript(
    `const [cmd, args, done] = arguments;
     window.__QUELNOR_IPC__.invoke(cmd, args).then((ok) => done({ ok }), (err) => done({ err }));`,
    cmd,
    args,
  );
}

/** The text of the active editor pane, or null while there is none. */
export const editorText = (driver) =>
  driver.executeScript('const el = document.querySelector(".editor-pane[data-active] .ProseMirror"); return el ? el.textContent : null;');
