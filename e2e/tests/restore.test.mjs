// The documents of a restart for an update in the real window: a record the
// page keeps brings its files back at the next start (a file moved away in
// between is named in one notice, the active one is active again); a record
// older than ten minutes is dropped without opening anything.
import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { makeProfile } from '../lib/driver.mjs';
import { startIn, waitFor } from '../lib/ui.mjs';

const PAGE_LOAD_MS = 30_000;
const STEP_MS = 20_000;
const KEY = 'quelnor.updateSession';

/** The tabs in order: title, and whether active. */
const tabs = (driver) =>
  driver.executeScript(
    `return [...document.querySelectorAll('.tab')].map((t) => ({
       title: t.querySelector('.tab-title').textContent,
       active: t.hasAttribute('data-active'),
     }));`,
  );

const toasts = (driver) => driver.executeScript('return [...document.querySelectorAll(".toast-message")].map((t) => t.textContent);');

const storedRecord = (driver) => driver.executeScript('return localStorage.getItem(arguments[0]);', KEY);

async function withProgram(profile, docs, run) {
  const app = await startIn(docs, profile, []);
  try {
    await app.driver.wait(until.elementLocated(By.css('.app[data-menu="ready"]')), PAGE_LOAD_MS);
    await run(app.driver);
  } finally {
    await app.stop();
  }
}

/** A profile in English with a.md and b.md in its docs folder. */
async function setup() {
  const profile = await makeProfile();
  profile.env.LANGUAGE = 'en';
  const docs = path.join(profile.dir, 'docs');
  await mkdir(docs, { recursive: true });
  await writeFile(path.join(docs, 'a.md'), '# Alpha\n\nThe first document.\n');
  await writeFile(path.join(docs, 'b.md'), '# Beta\n\nThe second document.\n');
  return { profile, docs };
}

/** Stores a record in the page, written `age` ms ago by the page's clock. */
const storeRecord = (driver, record, age) =>
  driver.executeScript(
    'localStorage.setItem(arguments[0], JSON.stringify({ ...arguments[1], at: Date.now() - arguments[2] }));',
    KEY,
    record,
    age,
  );

test('a restart record brings its documents back, names the moved one once and keeps the active one', async () => {
  const { profile, docs } = await setup();
  try {
    const a = path.join(docs, 'a.md');
    const b = path.join(docs, 'b.md');
    await withProgram(profile, docs, async (driver) => {
      await storeRecord(driver, { paths: [a, b, path.join(docs, 'moved', 'c.md')], active: b, split: null }, 0);
    });

    await withProgram(profile, docs, async (driver) => {
      await waitFor(
        'a.md and b.md open, b.md active',
        async () => {
          const now = await tabs(driver);
          return (
            JSON.stringify(now) ===
              JSON.stringify([
                { title: 'a.md', active: false },
                { title: 'b.md', active: true },
              ]) || now
          );
        },
        STEP_MS,
      );
      await driver.wait(until.elementLocated(By.css('.editor-pane[data-active][data-ready] .ProseMirror')), STEP_MS);
      const text = await driver.findElement(By.css('.editor-pane[data-active] .ProseMirror')).getText();
      assert.match(text, /The second document\./);
      // The moved file is the last one tried: its notice may follow the tabs.
      await waitFor(
        'one notice, for the moved file',
        async () => {
          const now = await toasts(driver);
          return (now.length === 1 && now[0] === 'Can’t find “c.md”') || now;
        },
        STEP_MS,
      );
      assert.equal(await storedRecord(driver), null, 'the record is read once');
    });
  } finally {
    await profile.remove();
  }
});

test('a restart record eleven minutes old restores nothing and is removed', async () => {
  const { profile, docs } = await setup();
  try {
    await withProgram(profile, docs, async (driver) => {
      await storeRecord(driver, { paths: [path.join(docs, 'a.md')], active: null, split: null }, 11 * 60_000);
    });

    await withProgram(profile, docs, async (driver) => {
      // The record is judged as it is removed, before anything would open.
      await waitFor('the record is gone', async () => (await storedRecord(driver)) === null, STEP_MS);
      assert.deepEqual(await tabs(driver), [{ title: 'Untitled', active: true }]);
      assert.deepEqual(await toasts(driver), []);
    });
  } finally {
    await profile.remove();
  }
});
