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

test('System follows the portal from the first paint; Light ignores it; Light then System is dark again', async () => {
  const bus = await startBus();
  try {
    const portal = await startPortal(bus, { value: DARK });
    try {
      await withProfile(bus.address, null, async (profile) => {
        const first = await launch(profile);
        try {
          await choose(first.driver, 'system');
          await waitShown(first.driver, 'dark', 'System with a dark portal is not dark');
        } finally {
          await first.stop();
        }

        const app = await launch(profile);
        try {
          const { driver } = app;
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
        } finally {
          await app.stop();
        }
      });
    } finally {
      await portal.stop();
    }
  } finally {
    await bus.stop();
  }
});

test('a slow portal with only Read holds the page back no longer than a moment, and its answer still counts', async () => {
  const bus = await startBus();
  try {
    const portal = await startPortal(bus, { value: DARK, readOnly: true, delayMs: 2_000 });
    try {
      await withProfile(bus.address, null, async (profile) => {
        const app = await launch(profile);
        try {
          assert.match(app.output(), /\[color-scheme\] the settings portal has not answered yet/);
          await choose(app.driver, 'system');
          await waitShown(app.driver, 'dark', 'the late answer of the portal never reached the page');
        } finally {
          await app.stop();
        }
      });
    } finally {
      await portal.stop();
    }
  } finally {
    await bus.stop();
  }
});

/** Light then System on a desktop whose GTK settings ask for dark. */
async function lightThenSystem(driver) {
  await choose(driver, 'system');
  await waitShown(driver, 'dark', 'System on a dark desktop is not dark');
  await choose(driver, 'light');
  await waitShown(driver, 'light', 'Light did not turn the page light');
  await choose(driver, 'system');
  await waitShown(driver, 'dark', 'Light then System on a dark desktop stayed light');
}

test('without a portal, GTK settings.ini asking for dark: System is dark, and Light then System is dark again', async () => {
  const bus = await startBus();
  try {
    await withProfile(bus.address, darkSettingsIni, async (profile) => {
      const first = await launch(profile);
      try {
        await lightThenSystem(first.driver);
      } finally {
        await first.stop();
      }
      const again = await launch(profile);
      try {
        assert.equal(await shownTheme(again.driver), 'dark', 'the first paint was not dark with "system" on a dark desktop');
        assert.equal(await mediaDark(again.driver), true);
      } finally {
        await again.stop();
      }
    });
  } finally {
    await bus.stop();
  }
});

test('with no session bus at all the program starts without waiting and goes by GTK settings.ini', () =>
  withProfile('', darkSettingsIni, async (profile) => {
    const app = await launch(profile);
    try {
      await lightThenSystem(app.driver);
      assert.doesNotMatch(app.output(), /\[color-scheme\]/);
    } finally {
      await app.stop();
    }
  }));
