// What a desktop gives the program besides the X server: a window manager,
// without which a window cannot go full screen (the request goes to the
// manager), and the clipboard as other programs see it.
//
// The keyboard's auto-repeat is off while the manager runs: on a loaded
// machine xdotool's release can come late enough for the X server to repeat
// the key, and one press would then act two or three times.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';

const WM_READY_MS = 10_000;
const WM_EXIT_MS = 5_000;

// No key or mouse bindings of its own: every key goes to the program, as the
// test presses it; only a test that asks gets a key that closes the window.
const openboxConfig = (closeKey) => `<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <desktops><number>1</number></desktops>
  <keyboard>${closeKey ? `<keybind key="${closeKey}"><action name="Close"/></keybind>` : ''}</keyboard>
  <mouse></mouse>
</openbox_config>
`;

/**
 * Whether a window manager runs on the display: it names its check window on
 * the root. The name outlives a manager that has exited, so the window it
 * names must still exist.
 */
function managed() {
  const read = (args) => execFileSync('xprop', args, { stdio: ['ignore', 'pipe', 'ignore'] }).toString();
  try {
    const id = /window id # (0x[0-9a-f]+)/i.exec(read(['-root', '_NET_SUPPORTING_WM_CHECK']))?.[1];
    return id !== undefined && /window id #/.test(read(['-id', id, '_NET_SUPPORTING_WM_CHECK']));
  } catch {
    return false;
  }
}

/**
 * Starts openbox on $DISPLAY and resolves once it manages the screen, with
 * the keyboard's auto-repeat off; `stop()` ends it (by its process id) and
 * leaves the display as it was. `closeKey` (openbox's notation, e.g. "A-F4")
 * makes the manager ask the focused window to close, as a desktop's does.
 */
export async function startWindowManager({ closeKey = null } = {}) {
  if (!process.env.DISPLAY) throw new Error('[e2e] DISPLAY is not set');
  if (managed()) throw new Error('[e2e] a window manager already runs on this display');
  const dir = await mkdtemp(path.join(tmpdir(), 'quelnor-wm-'));
  const config = path.join(dir, 'rc.xml');
  await writeFile(config, openboxConfig(closeKey));
  const child = spawn('openbox', ['--sm-disable', '--config-file', config], {
    env: { ...process.env, XDG_CONFIG_HOME: dir, XDG_CACHE_HOME: dir },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const gone = () => child.exitCode !== null || child.signalCode !== null;
  const stop = async () => {
    execFileSync('xset', ['r', 'on']);
    if (!gone()) {
      child.kill('SIGTERM');
      await Promise.race([new Promise((resolve) => child.once('exit', resolve)), delay(WM_EXIT_MS, null, { ref: false })]);
      if (!gone()) child.kill('SIGKILL');
    }
    await rm(dir, { recursive: true, force: true });
  };
  const deadline = Date.now() + WM_READY_MS;
  while (!managed()) {
    if (gone() || Date.now() > deadline) {
      await stop();
      throw new Error(`[e2e] openbox did not take the display\n${stderr}`);
    }
    await delay(50);
  }
  execFileSync('xset', ['r', 'off']);
  return { stop };
}

/** Whether the X window `id` is full screen, as the window manager keeps it. */
export function isFullScreen(id) {
  return execFileSync('xprop', ['-id', id, '_NET_WM_STATE']).toString().includes('_NET_WM_STATE_FULLSCREEN');
}

/** The clipboard's content of `type` (text by default), as another program reads it; '' when it holds none. */
export function readClipboard(type = 'UTF8_STRING') {
  try {
    return execFileSync('xclip', ['-selection', 'clipboard', '-o', '-t', type], {
      stdio: ['ignore', 'pipe', 'ignore'],
      timeout: 5_000,
    }).toString();
  } catch {
    return '';
  }
}

/** The types the clipboard offers now. */
export function clipboardTypes() {
  return readClipboard('TARGETS').split('\n').filter(Boolean);
}

/**
 * Makes another program (xclip) the clipboard's owner, offering `text`, and
 * resolves with a function that stops it once it holds the clipboard; it
 * answers until then or until another owner takes over.
 */
export async function offerClipboard(text) {
  const child = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-i'], { stdio: ['pipe', 'ignore', 'ignore'] });
  child.stdin.end(text);
  const deadline = Date.now() + 5_000;
  while (readClipboard() !== text) {
    if (Date.now() > deadline) {
      child.kill();
      throw new Error('[e2e] xclip did not take the clipboard');
    }
    await delay(50);
  }
  return () => {
    if (child.exitCode === null && child.signalCode === null) child.kill();
  };
}

/**
 * Where the program's menu bar shows a submenu's title (`{ text }`) or an
 * open menu shows an item (`{ id }`), on the screen; the program must run
 * with --automation.
 */
export async function menuRect(driver, which) {
  const answer = await driver.executeAsyncScript(
    `const [which, done] = arguments;
     window.__QUELNOR_IPC__.invoke('plugin:menu|item_rect', which).then((ok) => done({ ok }), (err) => done({ err: String(err) }));`,
    which,
  );
  return answer;
}

/**
 * Clicks through the menu bar with the real mouse: the title `menu`, then
 * each submenu title in `submenus`, then the item `id` (none: the last
 * submenu stays open), or only the item when the menus are `open` already.
 * GTK menus take only input that comes through the X server.
 */
export async function clickMenu(driver, menu, submenus, id, { open = false } = {}) {
  const click = async (which) => {
    const deadline = Date.now() + 5_000;
    let answer;
    for (;;) {
      answer = await menuRect(driver, which);
      if (answer.ok) break;
      if (Date.now() > deadline) throw new Error(`[e2e] menu ${JSON.stringify(which)}: ${answer.err}`);
      await delay(100);
    }
    const { x, y, width, height } = answer.ok;
    execFileSync('xdotool', ['mousemove', '--sync', String(x + Math.round(width / 2)), String(y + Math.round(height / 2)), 'click', '1']);
  };
  if (!open) {
    await click({ text: menu });
    for (const text of submenus) await click({ text });
  }
  if (id !== null) await click({ id });
}
