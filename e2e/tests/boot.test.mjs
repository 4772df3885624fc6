import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { makeProfile, startApp } from '../lib/driver.mjs';

const PAGE_LOAD_MS = 30_000;
const REPLY_MS = 15_000;

async function waitForPage(driver) {
  return driver.wait(until.elementLocated(By.id('app-title')), PAGE_LOAD_MS, 'the page never showed #app-title');
}

// Runs body against a fresh app on a fresh profile; the app is stopped before
// its profile folder is removed, whatever the outcome.
async function withApp(body) {
  const profile = await makeProfile();
  try {
    const app = await startApp({ profile });
    try {
      await body(app.driver);
    } finally {
      await app.stop();
    }
  } finally {
    await profile.remove();
  }
}

test('the app boots its page on the app scheme and reaches the native side', () =>
  withApp(async (driver) => {
    const title = await waitForPage(driver);
    assert.equal(await title.getAttribute('textContent'), 'Quelnor');
    assert.match(await driver.getCurrentUrl(), /^quelnor:\/\/localhost\//);

    // The boot script chose one of the five interface languages before mounting the page.
    const lang = await driver.executeScript('return document.documentElement.lang;');
    assert.match(lang, /^(zh-CN|zh-TW|en|ja-JP|de-DE)$/);

    // The page reaches the native side: it titles the window after its first
    // document, and a command answers it.
    const windowTitle = async () =>
      driver.executeAsyncScript(`const done = arguments[0];
        window.__QUELNOR_IPC__.invoke('plugin:window|title').then(done, (e) => done('error: ' + JSON.stringify(e)));`);
    let shown = '';
    await driver
      .wait(async () => / — Quelnor$/.test((shown = await windowTitle())), REPLY_MS)
      .catch(() => assert.fail(`the page never titled the window; it reads "${shown}"`));
    const info = await driver.executeAsyncScript(`const done = arguments[0];
      window.__QUELNOR_IPC__.invoke('system_info').then((i) => done(i.os + '/' + i.arch), (e) => done('error: ' + JSON.stringify(e)));`);
    assert.match(info, /^[^/]+\/x86_64$/);

    // The stored appearance is painted by the page's inline script, which the
    // content-security policy admits only by its hash.
    await driver.executeScript('localStorage.setItem("quelnor.appearance", "dark");');
    // Reloaded by the driver, not by the script: a script that unloads its own page races its answer.
    await driver.navigate().refresh();
    const theme = () => driver.executeScript('return document.documentElement.getAttribute("data-theme");');
    await driver
      .wait(async () => (await theme()) === 'dark', PAGE_LOAD_MS)
      .catch(() => assert.fail('the inline colour script never ran after the reload'));
    await waitForPage(driver);
    const background = await driver.executeScript('return getComputedStyle(document.documentElement).backgroundColor;');
    assert.equal(background, 'rgb(21, 28, 32)');
  }));

test('local storage survives a restart with the same profile', async () => {
  const profile = await makeProfile();
  const value = randomUUID();
  try {
    await restartTwice(profile, value);
  } finally {
    await profile.remove();
  }
});

async function restartTwice(profile, value) {
  const first = await startApp({ profile });
  try {
    await waitForPage(first.driver);
    // A fresh profile starts empty; anything else means storage lives outside the profile folder.
    assert.equal(await first.driver.executeScript('return localStorage.getItem("quelnor.e2e");'), null);
    await first.driver.executeScript('localStorage.setItem("quelnor.e2e", arguments[0]);', value);
  } finally {
    await first.stop();
  }

  const second = await startApp({ profile });
  try {
    await waitForPage(second.driver);
    const readBack = await second.driver.executeScript('return localStorage.getItem("quelnor.e2e");');
    assert.equal(readBack, value);
  } finally {
    await second.stop();
  }
}
