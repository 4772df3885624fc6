// "System" appearance on Linux: the program decides the desktop's colour
// scheme (the settings portal, else GTK's own settings) and the page's
// prefers-color-scheme follows it, from the first paint on. A session bus of
// the test's own carries a stand-in portal whose answer the test sets.
import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { setTimeout as delay } from 'node:timers/promises';
import { By, until } from 'selenium-webdriver';
import { makeProfile, startApp } from '../lib/driver.mjs';
import { startBus, startPortal } from '../lib/portal.mjs';
import { ipcCall, waitFor } from '../lib/ui.mjs';

const PAGE_LOAD_MS = 30_000;
const DARK = 1;
const LIGHT = 2;

async function launch(profile) {
  const app = await startApp({ profile });
  try {
    await app.driver.wait(until.elementLocated(By.css('.app[data-menu="ready"]')), PAGE_LOAD_MS, 'the page never installed its menu');
  } catch (err) {
    await app.stop();
    throw err;
  }
  return app;
}

/** Whether the page's media query reads dark now. */
const mediaDark = (driver) => driver.executeScript('return window.matchMedia("(prefers-color-scheme: dark)").matches;');

/** The root's data-theme: the inline script sets it before the first paint, the appearance controller after. */
const shownTheme = (driver) => driver.executeScript('return document.documentElement.getAttribute("data-theme") ?? "light";');

/** Chooses View → Appearance → `pref` (the menu's own event), and waits for the choice to be stored. */
async function choose(driver, pref) {
  const sent = await ipcCall(driver, 'plugin:event|emit', { event: 'quelnor://menu', payload: { id: `appearance-${pref}` } });
  assert.deepEqual(sent, { ok: null });
  await waitFor(
    `the choice of ${pref} was not stored`,
    async () => pref === (await driver.executeScript('return localStorage.getItem("quelnor.appearance");')),
  );
}

/** Waits until both the media query and the shown theme are `theme`. */
const waitShown = (driver, theme, what) =>
  waitFor(what, async () => {
    const seen = { media: (await mediaDark(driver)) ? 'dark' : 'light', shown: await shownTheme(driver) };
    return (seen.media === theme && seen.shown === theme) || seen;
  });

/** Runs `body` with a fresh profile whose session bus is `address` (none: no bus at all). */
async function withProfile(address, prepare, body) {
  const profile = await makeProfile();
  profile.env.DBUS_SESSION_BUS_ADDRESS = address;
  try {
    await prepare?.(profile);
    await body(profile);
  } finally {
    await profile.remove();
  }
}

async function darkSettingsIni(profile) {
  const dir = path.join(profile.env.XDG_CONFIG_HOME, 'gtk-3.0');
  await mkdir(dir, { recursive: true });
  await writeFile(path.join(dir, 'settings.ini'), '[Settings]\ngtk-application-prefer-dark-theme=1\n');
}

/** Runs `body` with the program started on `profile`, and stops it after. */
async function withApp(profile, body) {
  const app = await launch(profile);
  try {
    await body(app);
  } finally {
    await app.stop();
  }
}

/** Runs `body` with a session bus of the test's own and, unless `portal` is null, a stand-in portal on it. */
async function withBus(portal, body) {
  const bus = await startBus();
  try {
    const stand = portal ? await startPortal(bus, portal) : null;
    try {
      await body(bus, stand);
    } finally {
      await stand?.stop();
    }
  } finally {
    await bus.stop();
  }
}

test('System follows the portal from the first paint; Light ignores it; Light then System is dark again', () =>
  withBus({ value: DARK }, (bus, portal) =>
    withProfile(bus.address, null, async (profile) => {
      await withApp(profile, async ({ driver }) => {
        await choose(driver, 'system');
        await waitShown(driver, 'dark', 'System with a dark portal is not dark');
      });

      await withApp(profile, async ({ driver }) => {
        // The inline script read the media query before the first paint.
        assert.equal(await shownTheme(driver), 'dark', 'the first paint was not dark with "system" and a dark portal');
        assert.equal(await mediaDark(driver), true);

        await portal.set(LIGHT);
        await waitShown(driver, 'light', 'the portal turned light but the page stayed dark');
        await portal.set(DARK);
        await waitShown(driver, 'dark', 'the portal turned dark again but the page stayed light');

        await choose(driver, 'light');
        await waitShown(driver, 'light', 'Light did not turn the page light');
        await portal.set(LIGHT);
        await portal.set(DARK);
        await delay(500);
        assert.equal(await mediaDark(driver), false, 'with Light the portal changed the media query');
        assert.equal(await shownTheme(driver), 'light', 'with Light the portal changed the page');
        assert.deepEqual(await ipcCall(driver, 'plugin:window|theme'), { ok: 'light' });

        await choose(driver, 'system');
        await waitShown(driver, 'dark', 'Light then System with a dark portal did not come back dark');
        assert.deepEqual(await ipcCall(driver, 'plugin:window|theme'), { ok: 'dark' });
      });
    }),
  ));

test('a slow portal with only Read holds the page back no longer than a moment, and its answer still counts', () =>
  withBus({ value: DARK, readOnly: true, delayMs: 2_000 }, (bus) =>
    withProfile(bus.address, null, (profile) =>
      withApp(profile, async (app) => {
        assert.match(app.output(), /\[color-scheme\] the settings portal has not answered yet/);
        await choose(app.driver, 'system');
        await waitShown(app.driver, 'dark', 'the late answer of the portal never reached the page');
      }),
    ),
  ));

/** Light then System on a desktop whose GTK settings ask for dark. */
async function lightThenSystem(driver) {
  await choose(driver, 'system');
  await waitShown(driver, 'dark', 'System on a dark desktop is not dark');
  await choose(driver, 'light');
  await waitShown(driver, 'light', 'Light did not turn the page light');
  await choose(driver, 'system');
  await waitShown(driver, 'dark', 'Light then System on a dark desktop stayed light');
}

test('without a portal, GTK settings.ini asking for dark: System is dark, and Light then System is dark again', () =>
  withBus(null, (bus) =>
    withProfile(bus.address, darkSettingsIni, async (profile) => {
      await withApp(profile, ({ driver }) => lightThenSystem(driver));
      await withApp(profile, async ({ driver }) => {
        assert.equal(await shownTheme(driver), 'dark', 'the first paint was not dark with "system" on a dark desktop');
        assert.equal(await mediaDark(driver), true);
      });
    }),
  ));

test('with no session bus at all the program starts without waiting and goes by GTK settings.ini', () =>
  withProfile('', darkSettingsIni, (profile) =>
    withApp(profile, async (app) => {
      await lightThenSystem(app.driver);
      assert.doesNotMatch(app.output(), /\[color-scheme\]/);
    }),
  ));
