// A session bus of the test's own and, on it, a stand-in for the desktop's
// settings portal (tests/color_scheme/fake_portal, built with the native
// tests): the program started with the bus's address in
// DBUS_SESSION_BUS_ADDRESS reads the colour scheme the test sets. The bus
// starts no services, so no real portal can answer in place of the fake one.

import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { setTimeout as delay } from 'node:timers/promises';
import { appBinary } from './driver.mjs';

const START_MS = 10_000;

/** The fake portal: $QUELNOR_FAKE_PORTAL, else beside the program's build. */
export const fakePortalBinary = path.resolve(
  process.env.QUELNOR_FAKE_PORTAL ?? path.join(path.dirname(appBinary), '..', 'tests', 'color_scheme', 'fake_portal'),
);

/** The lines a child prints, one awaited at a time. */
function lineReader(child, name) {
  const lines = [];
  const waiting = [];
  createInterface({ input: child.stdout }).on('line', (line) => {
    const next = waiting.shift();
    if (next) next(line);
    else lines.push(line);
  });
  child.stderr.on('data', (d) => process.stderr.write(`[${name}] ${d}`));
  return async (what) => {
    const line = lines.length
      ? lines.shift()
      : await Promise.race([new Promise((resolve) => waiting.push(resolve)), delay(START_MS, null)]);
    if (line === null) throw new Error(`[e2e] ${name} did not print ${what} within ${START_MS} ms`);
    return line;
  };
}

async function stopChild(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const gone = new Promise((resolve) => child.once('exit', resolve));
  child.kill('SIGTERM');
  await Promise.race([gone, delay(5_000)]);
  if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
}

/**
 * Starts a private session bus. `address` goes into the program's
 * DBUS_SESSION_BUS_ADDRESS; `stop()` ends the bus and removes its folder.
 */
export async function startBus() {
  const dir = await mkdtemp(path.join(tmpdir(), 'quelnor-bus-'));
  const config = path.join(dir, 'bus.conf');
  await writeFile(
    config,
    `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=${path.join(dir, 'bus')}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`,
  );
  const child = spawn('dbus-daemon', ['--nofork', '--print-address=1', `--config-file=${config}`], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const stop = async () => {
    await stopChild(child);
    await rm(dir, { recursive: true, force: true });
  };
  try {
    const address = await lineReader(child, 'dbus-daemon')('its address');
    return { address, stop };
  } catch (err) {
    await stop();
    throw err;
  }
}

/**
 * Starts the fake settings portal on `bus` answering color-scheme `value`
 * (0 none, 1 dark, 2 light). `readOnly`: an older portal without ReadOne;
 * `delayMs`: answers that late. `set(value)` changes the value and emits
 * SettingChanged; `stop()` ends it.
 */
export async function startPortal(bus, { value = 0, readOnly = false, delayMs = 0 } = {}) {
  if (!existsSync(fakePortalBinary)) {
    throw new Error(`[e2e] fake portal not found at ${fakePortalBinary} (build the native tests, or set QUELNOR_FAKE_PORTAL)`);
  }
  const args = ['--value', String(value)];
  if (readOnly) args.push('--read-only');
  if (delayMs) args.push('--delay-ms', String(delayMs));
  const child = spawn(fakePortalBinary, args, {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  const next = lineReader(child, 'fake-portal');
  const stop = () => stopChild(child);
  try {
    const first = await next('"ready"');
    if (first !== 'ready') throw new Error(`[e2e] fake portal said "${first}" instead of "ready"`);
  } catch (err) {
    await stop();
    throw err;
  }
  return {
    async set(v) {
      child.stdin.write(`set ${v}\n`);
      const answer = await next('"ok"');
      if (answer !== 'ok') throw new Error(`[e2e] fake portal said "${answer}" to set ${v}`);
    },
    stop,
  };
}
