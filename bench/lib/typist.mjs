// Real key presses at set times, through one xdotool that reads its commands
// as they come, so typing keeps its rhythm whatever the window does.
import { execFileSync, spawn } from 'node:child_process';
import { setTimeout as delay } from 'node:timers/promises';
import { windowId } from '../../e2e/lib/ui.mjs';

/**
 * Sends each xdotool command of `schedule` ([ms from the start, command]) at
 * its time to the focused program window; answers how late the typist's own
 * schedule slipped at most.
 */
export async function typeOnSchedule(schedule) {
  execFileSync('xdotool', ['windowfocus', '--sync', windowId()]);
  const xdotool = spawn('xdotool', ['-'], { stdio: ['pipe', 'ignore', 'inherit'] });
  const closed = new Promise((resolve) => xdotool.once('close', resolve));
  const t0 = performance.now() + 100;
  let late = 0;
  for (const [at, command] of schedule) {
    const due = t0 + at;
    const wait = due - performance.now();
    if (wait > 0) await delay(wait);
    late = Math.max(late, performance.now() - due);
    xdotool.stdin.write(`${command}\n`);
  }
  xdotool.stdin.end();
  await closed;
  return late;
}
