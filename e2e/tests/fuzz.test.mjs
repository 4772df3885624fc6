// Malformed arguments for every command, through the real bridge of the real
// application: the table the native fuzz test runs (tests/framework/ipc_fuzz.js,
// whose command lists that test checks against the native tables), sent from
// the page to each framework service command the capability grants and each
// name of the program's command table. Every call must be answered and the
// application must keep running.
import assert from 'node:assert/strict';
import { mkdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { answerDialogs, makeProfile, startApp } from '../lib/driver.mjs';

const fuzzSource = await readFile(new URL('../../tests/framework/ipc_fuzz.js', import.meta.url), 'utf8');

test('every command answers malformed arguments and the application keeps running', async () => {
  const profile = await makeProfile();
  try {
    // No answers left: every dialog the fuzz opens is answered as cancelled.
    await answerDialogs(profile, []);
    // A folder of the application's own, which the fs scope grants.
    const dir = path.join(profile.env.XDG_DATA_HOME, 'com.vardel.quelnor', 'fuzz');
    await mkdir(dir, { recursive: true });

    const app = await startApp({ profile });
    try {
      const { driver } = app;
      await driver.wait(until.elementLocated(By.id('app-title')), 30_000);
      // The page's own menu bar is in place before the fuzz replaces it.
      await driver.wait(until.elementLocated(By.css('.app[data-menu="ready"]')), 30_000);
      await driver.manage().setTimeouts({ script: 120_000 });
      const report = await driver.executeAsyncScript(
        `${fuzzSource}
         const [options, done] = arguments;
         runIpcFuzz(window.__QUELNOR_IPC__, options).then(done, (e) => done({ failed: String((e && e.stack) || e) }));`,
        // Destroying the window ends the session; the native fuzz test sends it last.
        { dir, skip: ['plugin:window|destroy'] },
      );
      assert.equal(report.failed, undefined);
      assert.equal(report.answered, report.sent);
      assert.ok(report.sent > 1000, `only ${report.sent} calls sent`);
      assert.deepEqual(report.unanswered, []);
      assert.deepEqual(report.guardHits, [], 'bodies that threw instead of rejecting their arguments');
      assert.deepEqual(report.checks, []);
      assert.deepEqual(report.alive, { ok: 'Quelnor' });
      // The page itself is still there and answers a normal call from WebDriver too.
      assert.equal(await driver.findElement(By.id('app-title')).getAttribute('textContent'), 'Quelnor');
      const version = await driver.executeAsyncScript(
        `const done = arguments[0];
         window.__QUELNOR_IPC__.invoke('plugin:app|version').then((ok) => done({ ok }), (err) => done({ err }));`,
      );
      assert.equal(typeof version.ok, 'string');
    } finally {
      await app.stop();
    }
  } finally {
    await profile.remove();
  }
});
