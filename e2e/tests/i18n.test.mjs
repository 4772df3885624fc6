// The interface language in the real window, chosen from the environment the
// way a desktop session sets it, and the crash screen shown for a render
// failure. The failure is requested through the local-storage key
// "quelnor.e2e.renderCrash", which the page honours only while WebDriver
// drives it, and only once: the crash screen's reload then boots normally.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { makeProfile, startApp } from '../lib/driver.mjs';

const PAGE_LOAD_MS = 30_000;

async function withApp(language, body) {
  const profile = await makeProfile();
  profile.env.LANGUAGE = language;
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

/** The tab bar's new-document button speaks the interface language. */
async function newDocumentLabel(driver) {
  const button = await driver.wait(until.elementLocated(By.css('.tab-new')), PAGE_LOAD_MS);
  return button.getAttribute('aria-label');
}

const languages = [
  {
    language: 'de',
    lang: 'de-DE',
    title: 'Etwas ist schiefgelaufen',
    hint: 'Der Fehler wird unten angezeigt. Beim Neuladen wird das Fenster neu geöffnet; nicht gespeicherte Änderungen können verloren gehen.',
    details: 'Details',
    reload: 'Neu laden',
    newDocument: 'Neues Dokument',
  },
  {
    language: 'ja',
    lang: 'ja-JP',
    title: '問題が発生しました',
    hint: 'エラーの内容を下に表示しています。再読み込みするとウインドウを開き直します。保存していない変更は失われる場合があります。',
    details: '詳細',
    reload: '再読み込み',
    newDocument: '新規書類',
  },
];

for (const expected of languages) {
  test(`LANGUAGE=${expected.language}: the page boots in that language and a render failure shows its crash screen`, () =>
    withApp(expected.language, async (driver) => {
      await driver.wait(until.elementLocated(By.id('app-title')), PAGE_LOAD_MS);
      assert.equal(await newDocumentLabel(driver), expected.newDocument);
      assert.equal(await driver.executeScript('return document.documentElement.lang;'), expected.lang);

      await driver.executeScript('localStorage.setItem("quelnor.e2e.renderCrash", "1");');
      // Reloaded by the driver, not by the script: a script that unloads its own page races its answer.
      await driver.navigate().refresh();
      const title = await driver.wait(until.elementLocated(By.css('.crash-screen .crash-title')), PAGE_LOAD_MS);
      assert.equal(await title.getText(), expected.title);
      const text = async (selector) => (await driver.findElement(By.css(selector))).getText();
      assert.equal(await text('.crash-hint'), expected.hint);
      assert.equal(await text('.crash-message'), 'Error: render failure requested by an end-to-end test');
      assert.equal(await text('.crash-details summary'), expected.details);
      assert.equal(await text('.crash-reload'), expected.reload);
      assert.equal(await driver.findElement(By.css('.crash-screen')).getAttribute('role'), 'alert');
      assert.equal(await driver.executeScript('return document.documentElement.lang;'), expected.lang);

      // The click unloads the page; a command that meets the unload fails
      // with "Callback was not called before the unload event", so the click's
      // own answer and the search for the new page both let that pass.
      const unloading = (err) => {
        if (!/unload/.test(err?.message ?? '')) throw err;
      };
      await driver.findElement(By.css('.crash-reload')).click().catch(unloading);
      await driver.wait(
        () =>
          driver.findElements(By.id('app-title')).then(
            (found) => found.length > 0,
            (err) => unloading(err) ?? false,
          ),
        PAGE_LOAD_MS,
      );
      assert.equal((await driver.findElements(By.css('.crash-screen'))).length, 0);
      assert.equal(await newDocumentLabel(driver), expected.newDocument);
    }));
}
