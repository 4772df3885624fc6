// The default-app card in the real window, with the profile's own XDG folders
// holding the program's desktop entry: no card at the first two launches, the
// card at the third; Make Default writes the user's mimeapps.list, and the
// Edit → Preferences item turns checked and disabled. Without the desktop
// entry nothing could make the program the default: no card, and the item
// stays disabled.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { mkdir, readFile, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { appBinary, makeProfile, startApp } from '../lib/driver.mjs';
import { ipcCall, waitFor } from '../lib/ui.mjs';

const PAGE_LOAD_MS = 30_000;
const STEP_MS = 15_000;
const CARD = '.sidebar-footer .update-card.default-app-card';

/**
 * The Make Default Markdown App item as the native menu holds it: the menu's
 * resources are numbered from 1, and any menu holding the item finds it.
 */
const menuItem = (driver) =>
  driver.executeAsyncScript(
    `const done = arguments[0];
     const ipc = window.__QUELNOR_IPC__;
     (async () => {
       for (let rid = 1; rid < 2000; rid++) {
         const found = await ipc.invoke('plugin:menu|get', { rid, id: 'default-app' }).catch(() => null);
         if (found === null || found === undefined) continue;
         const [checked, enabled] = await Promise.all([
           ipc.invoke('plugin:menu|is_checked', { rid: found }),
           ipc.invoke('plugin:menu|is_enabled', { rid: found }),
         ]);
         return { checked, enabled };
       }
       return null;
     })().then(done, (err) => done({ err: String(err) }));`,
  );

const cardShown = async (driver) => (await driver.findElements(By.css(CARD))).length > 0;

const storedLaunches = (driver) => driver.executeScript('return localStorage.getItem("quelnor.defaultApp.launches");');

async function launch(profile, run) {
  const app = await startApp({ profile });
  try {
    await app.driver.wait(until.elementLocated(By.css('.app[data-menu="ready"]')), PAGE_LOAD_MS);
    await run(app.driver);
  } finally {
    await app.stop();
  }
}

/** The program's desktop entry, launching this build, where GIO looks for the user's applications. */
async function installEntry(profile) {
  const applications = path.join(profile.env.XDG_DATA_HOME, 'applications');
  await mkdir(applications, { recursive: true });
  const entry = [
    '[Desktop Entry]',
    'Type=Application',
    'Name=Quelnor',
    `Exec=${appBinary} %F`,
    'MimeType=text/markdown;text/x-markdown;',
    '',
  ].join('\n');
  await writeFile(path.join(applications, 'quelnor.desktop'), entry);
  return path.join(applications, 'quelnor.desktop');
}

test('the card from the third launch; Make Default takes the Markdown files; without the entry none', async () => {
  const profile = await makeProfile();
  profile.env.LANGUAGE = 'en';
  const mimeapps = path.join(profile.env.XDG_CONFIG_HOME, 'mimeapps.list');
  try {
    const entry = await installEntry(profile);

    for (const n of [1, 2]) {
      await launch(profile, async (driver) => {
        // The item is enabled once the page knows another program is the default.
        await waitFor(`the item enabled at launch ${n}`, async () => (await menuItem(driver))?.enabled === true, STEP_MS);
        assert.equal(await storedLaunches(driver), String(n));
        assert.equal(await cardShown(driver), false, `no card at launch ${n}`);
      });
    }

    await launch(profile, async (driver) => {
      await driver.wait(until.elementLocated(By.css(CARD)), STEP_MS);
      const card = await driver.findElement(By.css(CARD));
      assert.equal(await card.findElement(By.css('.update-card-title')).getText(), 'Make Quelnor the default for .md files?');
      assert.equal(await card.findElement(By.css('.update-card-close')).getAttribute('title'), 'Close');
      await waitFor('the item enabled and unchecked', async () => {
        const item = await menuItem(driver);
        return item?.checked === false && item.enabled === true ? true : item;
      });

      await card.findElement(By.css('.update-card-action')).click();
      await waitFor('the card gone', async () => !(await cardShown(driver)), STEP_MS);
      await waitFor('the item checked and disabled', async () => {
        const item = await menuItem(driver);
        return item?.checked === true && item.enabled === false ? true : item;
      });
      const toasts = await driver.executeScript('return [...document.querySelectorAll(".toast-message")].map((t) => t.textContent);');
      assert.ok(toasts.includes('Quelnor is now the default app for .md files'), JSON.stringify(toasts));
    });
    const list = await readFile(mimeapps, 'utf8');
    assert.match(list, /^text\/markdown=quelnor\.desktop;?$/m, list);
    assert.match(list, /^text\/x-markdown=quelnor\.desktop;?$/m, list);

    // The entry and the choice gone: a fourth launch, past the third, offers nothing.
    await rm(entry);
    await rm(mimeapps);
    await launch(profile, async (driver) => {
      const asked = await ipcCall(driver, 'default_app_status');
      assert.deepEqual(asked, { ok: 'unavailable' });
      // Asked after the page's own question at start-up: that answer is in by now.
      await waitFor('the fourth launch counted', async () => (await storedLaunches(driver)) === '4');
      await driver.executeAsyncScript('requestAnimationFrame(() => requestAnimationFrame(arguments[0]));');
      assert.equal(await cardShown(driver), false, 'no card without the entry');
      assert.deepEqual(await menuItem(driver), { checked: false, enabled: false });
    });
    assert.equal(existsSync(mimeapps), false, 'nothing chose a default');
  } finally {
    await profile.remove();
  }
});
