// Starts the real application under WebKitWebDriver and hands back a
// selenium-webdriver session. Every session runs against a throwaway profile
// folder (XDG data, cache and config homes) so a run never touches the real
// user's files; handing the same profile to a second session tests what
// survives a restart.

import { spawn } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { createInterface } from 'node:readline';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';
import { inflateSync } from 'node:zlib';
import { WebDriver } from 'selenium-webdriver';
import { Executor, HttpClient } from 'selenium-webdriver/http/index.js';

const here = path.dirname(fileURLToPath(import.meta.url));

/** The application under test: $QUELNOR_BIN, else the CMake build output. */
export const appBinary = path.resolve(process.env.QUELNOR_BIN ?? path.join(here, '..', '..', 'build', 'src', 'quelnor'));

const DRIVER_CANDIDATES = ['WebKitWebDriver', '/usr/bin/WebKitWebDriver'];
const DRIVER_READY_MS = 15_000;
const DRIVER_EXIT_MS = 5_000;
const QUIT_MS = 15_000;
const SESSION_MS = 30_000;
const APP_EXIT_MS = 10_000;

// Driver process groups not yet stopped: if the test process ends without
// reaching stop() (an uncaught error), nothing of ours outlives it.
const liveGroups = new Set();
process.on('exit', () => {
  for (const pgid of liveGroups) {
    try {
      process.kill(-pgid, 'SIGKILL');
    } catch {
      // ESRCH: already gone.
    }
  }
});

function findDriver() {
  for (const candidate of DRIVER_CANDIDATES) {
    if (candidate.includes('/')) {
      if (existsSync(candidate)) return candidate;
      continue;
    }
    for (const dir of (process.env.PATH ?? '').split(':')) {
      const full = path.join(dir || '.', candidate);
      if (existsSync(full)) return full;
    }
  }
  throw new Error('[e2e] WebKitWebDriver not found on PATH or in /usr/bin (Debian package webkit2gtk-driver)');
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// The page's local storage as the web view keeps it (an SQLite file per
// origin, values in UTF-16) holding only "quelnor.welcomeShown" = "1", deflated.
// Made with: sqlite3 f "PRAGMA page_size=4096; CREATE TABLE ItemTable (key TEXT
// UNIQUE ON CONFLICT REPLACE, value BLOB NOT NULL ON CONFLICT FAIL); INSERT INTO
// ItemTable VALUES ('quelnor.welcomeShown', X'3100');"
const WELCOME_SHOWN_STORAGE =
  'eNrt2MtKw0AUBuAzqXiDMt0VVz1LBSkU6d4kTCEwJLadgLsQ64jBXGhNrS77cD5KoY/gUtpFpSK4Lvzf6pxhYIYzq3/GQ53Vlp+qWZHWfEMtEoJumYnIIaIG/RBEdPSr/49D3Yloyi9ypEvSlZ8EAAAAAAAAcIiWQpy0Ox2xHNbpQ26D2hZmr3D8kXKNYuN6WvFumS9f7AcbdW84DoNhrDgK2Y/CgQ58wyN1p11fXfNbms8tezryOIwMh7HWexsHbqCves5xW3UEZeWjfX+d5lltk3ReV9s+2R2Z9HblJtefbq7f3AR5uSK5wlMCAAAAAAAAHLQL0ei3pnObl9Wsu7D5pCrs+LlalD063+b/Nck1xgQAAAAAAABw6NqN/tlfPwDf2xFV9g==';

/**
 * A fresh profile folder. `env` holds the variables that point the app at it;
 * `remove()` deletes it. The program starts as it does after its first launch,
 * with no welcome document, unless `firstLaunch` is true.
 */
export async function makeProfile({ firstLaunch = false } = {}) {
  const dir = await mkdtemp(path.join(tmpdir(), 'quelnor-e2e-'));
  const env = {
    XDG_DATA_HOME: path.join(dir, 'data'),
    XDG_CACHE_HOME: path.join(dir, 'cache'),
    XDG_CONFIG_HOME: path.join(dir, 'config'),
  };
  await Promise.all(Object.values(env).map((d) => mkdir(d, { recursive: true })));
  if (!firstLaunch) {
    const storage = path.join(env.XDG_DATA_HOME, 'com.vardel.quelnor', 'webview', 'localstorage');
    await mkdir(storage, { recursive: true });
    await writeFile(path.join(storage, 'quelnor_localhost_0.localstorage'), inflateSync(Buffer.from(WELCOME_SHOWN_STORAGE, 'base64')));
  }
  return { dir, env, remove: () => rm(dir, { recursive: true, force: true }) };
}

/**
 * Has the program answer its dialogs from a file instead of showing them:
 * `answers` in order, each dialog taking the next; an empty list cancels.
 * Returns the file, which a test may rewrite between steps.
 */
export async function answerDialogs(profile, answers) {
  const file = path.join(profile.dir, 'dialog-answers.json');
  await writeFile(file, JSON.stringify(answers));
  profile.env.QUELNOR_DIALOG_ANSWERS = file;
  return file;
}

/** Running processes (zombies excluded) in process group `pgid`, read from /proc. */
function groupMembers(pgid) {
  const members = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
    } catch {
      continue; // exited while we looked
    }
    // Fields after the command name, which is in parentheses and may hold anything.
    const [state, , pgrp] = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    if (Number(pgrp) === pgid && state !== 'Z' && state !== 'X') members.push(Number(entry));
  }
  return members;
}

/** Waits until only the driver itself (pid == pgid) is left in its group. */
async function waitGroupDrained(pgid, ms) {
  const deadline = Date.now() + ms;
  while (groupMembers(pgid).some((pid) => pid !== pgid)) {
    if (Date.now() > deadline) return false;
    await delay(50);
  }
  return true;
}

function exited(child) {
  return child.exitCode !== null || child.signalCode !== null;
}

function waitExit(child, ms) {
  if (exited(child)) return Promise.resolve(true);
  return Promise.race([new Promise((resolve) => child.once('exit', () => resolve(true))), delay(ms, false, { ref: false })]);
}

const LAUNCH_MS = 15_000;

/**
 * A second launch of the program, as a user would start it, in the same
 * profile: resolves with how it exited once it has (it hands its files to the
 * running one); rejects when it is still running after 15 s.
 */
export function launchAgain(profile, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(appBinary, args, {
      env: { ...process.env, ...profile.env },
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    let stderr = '';
    child.stderr.on('data', (d) => (stderr += d));
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`the second launch did not exit within ${LAUNCH_MS} ms\n${stderr}`));
    }, LAUNCH_MS);
    child.once('error', reject);
    child.once('exit', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, stderr });
    });
  });
}

// Runs the program and writes its exit status to a file once it ends:
// WebKitWebDriver starts the program, so the status is otherwise out of reach.
const EXIT_RECORDER = `#!/bin/sh
"$QUELNOR_E2E_BIN" "$@"
status=$?
echo "$status" > "$QUELNOR_E2E_EXIT_FILE.part" && mv "$QUELNOR_E2E_EXIT_FILE.part" "$QUELNOR_E2E_EXIT_FILE"
exit "$status"
`;

/**
 * Starts WebKitWebDriver, which launches the app with `--automation` plus
 * `extraArgs`, and opens a session on it. With `recordExit` the app runs
 * through a wrapper in the profile folder, and `exitStatus()` answers its
 * exit status once it has ended (null while it runs).
 *
 * @param {{profile: {dir: string, env: Record<string,string>}, extraArgs?: string[], recordExit?: boolean}} options
 * @returns {Promise<{driver: import('selenium-webdriver').WebDriver, stop: () => Promise<void>, output: () => string, exitStatus: () => Promise<number | null>}>}
 */
export async function startApp({ profile, extraArgs = [], recordExit = false }) {
  if (!process.env.DISPLAY) {
    throw new Error('[e2e] DISPLAY is not set: run the end-to-end tests under an X server, e.g. `xvfb-run -a npm test`');
  }
  if (!profile) throw new Error('[e2e] startApp needs a profile from makeProfile()');
  if (!existsSync(appBinary)) {
    throw new Error(`[e2e] app binary not found at ${appBinary} (build it, or set QUELNOR_BIN)`);
  }

  let binary = appBinary;
  const env = { ...process.env, ...profile.env };
  const exitFile = recordExit ? path.join(profile.dir, 'app-exit-status') : '';
  if (recordExit) {
    binary = path.join(profile.dir, 'quelnor-exit-recorder.sh');
    await writeFile(binary, EXIT_RECORDER, { mode: 0o755 });
    await rm(exitFile, { force: true });
    Object.assign(env, { QUELNOR_E2E_BIN: appBinary, QUELNOR_E2E_EXIT_FILE: exitFile });
  }
  const exitStatus = async () => {
    if (!recordExit) throw new Error('[e2e] exitStatus needs startApp({ recordExit: true })');
    const text = await readFile(exitFile, 'utf8').catch(() => null);
    return text === null ? null : Number(text.trim());
  };

  const port = await freePort();
  // The app inherits the driver's environment, so this is where its folders are redirected.
  const child = spawn(findDriver(), [`--port=${port}`, '--host=127.0.0.1'], {
    env,
    stdio: ['ignore', 'pipe', 'pipe'],
    // Own process group, so stop() can also reach an app the driver left behind.
    detached: true,
  });

  liveGroups.add(child.pid);

  // Driver and app output, kept for error messages and echoed for the run log.
  let log = '';
  for (const stream of [child.stdout, child.stderr]) {
    createInterface({ input: stream }).on('line', (line) => {
      log = (log + line + '\n').slice(-20_000);
      process.stderr.write(`[app/driver] ${line}\n`);
    });
  }
  const spawnError = new Promise((resolve) => child.once('error', resolve));

  let driver;
  let stopped = false;
  const stop = async () => {
    if (stopped) return;
    stopped = true;
    if (driver) {
      // Quitting the session closes the app normally, which lets it flush what it keeps on disk.
      // Bounded: an app that ignores the close request would otherwise hang the run here.
      const quit = driver.quit().then(
        () => true,
        (err) => {
          process.stderr.write(`[e2e] session quit failed: ${err.message}\n`);
          return true;
        },
      );
      if (!(await Promise.race([quit, delay(QUIT_MS, false, { ref: false })]))) {
        process.stderr.write('[e2e] session quit did not finish; stopping the driver\n');
      }
    }
    // The app and its web helper processes exit on their own after the quit; give them
    // the time to finish writing (local storage, caches) before anything is killed.
    await waitGroupDrained(child.pid, APP_EXIT_MS);
    if (!exited(child)) {
      child.kill('SIGTERM');
      if (!(await waitExit(child, DRIVER_EXIT_MS))) child.kill('SIGKILL');
      await waitExit(child, DRIVER_EXIT_MS);
    }
    // Anything still in the driver's group (an app left running) was started by us too.
    if (groupMembers(child.pid).length > 0) {
      process.stderr.write(`[e2e] killing processes left in group ${child.pid}\n`);
      try {
        process.kill(-child.pid, 'SIGKILL');
      } catch {
        // ESRCH: gone in the meantime.
      }
    }
    liveGroups.delete(child.pid);
  };

  try {
    const url = `http://127.0.0.1:${port}`;
    const deadline = Date.now() + DRIVER_READY_MS;
    for (;;) {
      const failed = await Promise.race([spawnError, delay(100, null)]);
      if (failed) throw new Error(`[e2e] could not start WebKitWebDriver: ${failed.message}`);
      if (exited(child)) throw new Error(`[e2e] WebKitWebDriver exited early (code ${child.exitCode}, signal ${child.signalCode})`);
      const ok = await fetch(`${url}/status`).then(
        (r) => r.ok,
        () => false,
      );
      if (ok) break;
      if (Date.now() > deadline) throw new Error(`[e2e] WebKitWebDriver did not answer /status on port ${port}`);
    }

    const capabilities = {
      'webkitgtk:browserOptions': { binary, args: ['--automation', ...extraArgs] },
    };
    driver = WebDriver.createSession(new Executor(new HttpClient(url)), capabilities);
    // Bounded: an app that starts but never offers its view would leave the request hanging.
    const session = driver.getSession().then(() => true);
    if (!(await Promise.race([session, delay(SESSION_MS, false, { ref: false })]))) {
      session.catch(() => {});
      throw new Error(`[e2e] no session after ${SESSION_MS} ms: the app did not offer a web view to WebKitWebDriver`);
    }
  } catch (err) {
    driver = undefined;
    await stop();
    err.message += `\n--- driver/app output ---\n${log}`;
    throw err;
  }

  return { driver, stop, output: () => log, exitStatus };
}
