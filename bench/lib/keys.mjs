// Real key presses into the program's window, one at a time, each waited for
// until the page says it has timed it.
import { execFileSync } from 'node:child_process';
import { setTimeout as delay } from 'node:timers/promises';
import { windowId } from '../../e2e/lib/ui.mjs';

/** Focuses the program's window (the active one when it cannot be found by name) and answers its id. */
export function focusProgram() {
  let win;
  try {
    win = windowId();
  } catch {
    win = execFileSync('xdotool', ['getactivewindow']).toString().trim();
  }
  execFileSync('xdotool', ['windowfocus', '--sync', win]);
  return win;
}

/** Presses `combo` in `win` and polls `seen` until it answers true; fails with `what` after `ms`. */
export async function pressAndWait(win, combo, seen, ms, what) {
  execFileSync('xdotool', ['key', '--clearmodifiers', '--window', win, combo]);
  const deadline = Date.now() + ms;
  for (;;) {
    await delay(30);
    if (await seen()) return;
    if (Date.now() > deadline) throw new Error(what);
  }
}
