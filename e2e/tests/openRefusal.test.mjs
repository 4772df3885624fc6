// Files named like documents that are no regular files: a pipe, a link to a
// device, a folder, a link to nowhere. Opening one is refused at once with
// what is wrong, and nothing is left waiting on it: the program still saves,
// closes and quits afterwards.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync, realpathSync } from 'node:fs';
import { mkdir, symlink, truncate, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { answerDialogs, appBinary, makeProfile } from '../lib/driver.mjs';
import { pressKeys, startIn, waitFor } from '../lib/ui.mjs';

const PAGE_LOAD_MS = 30_000;
const STEP_MS = 10_000;
const NOT_REGULAR = (name) => `“${name}” isn’t a regular file and can’t be opened`;

/** A profile answering dialogs from a file, with a folder of documents; `prepare` fills the folder. */
async function withApp({ args = () => [], prepare }, body) {
  const profile = await makeProfile();
  profile.env.LANGUAGE = 'en';
  // An empty list closes any dialog without a choice, so an unexpected question cannot hang the run.
  const answers = await answerDialogs(profile, []);
  const docs = path.join(profile.dir, 'docs');
  await mkdir(docs, { recursive: true });
  await prepare(docs);
  try {
    const app = await startIn(docs, profile, args(docs));
    try {
      await app.driver.wait(until.elementLocated(By.css('.app[data-menu="ready"]')), PAGE_LOAD_MS);
      await body({ app, driver: app.driver, docs, profile, answer: (a) => writeFile(answers, JSON.stringify(a)) });
    } finally {
      await app.stop();
    }
  } finally {
    await profile.remove();
  }
}

const toasts = (driver) => driver.executeScript('return [...document.querySelectorAll(".toast-message")].map((t) => t.textContent);');

async function waitForToast(driver, text) {
  await waitFor(
    `the toast "${text}"`,
    async () => {
      const shown = await toasts(driver);
      return shown.includes(text) || shown;
    },
    STEP_MS,
  );
}

function call(driver, cmd, args) {
  return driver.executeAsyncScript(
    `const [cmd, args, done] = arguments;
     window.__QUELNOR_IPC__.invoke(cmd, args).then(
       (ok) => done({ ok: ok instanceof Uint8Array ? { bytes: ok.length } : ok }),
       (err) => done({ err }));`,
    cmd,
    args,
  );
}

/** Picks `file` in the open dialog through File → Open. */
async function openThroughDialog(answer, file) {
  await answer([file]);
  pressKeys('ctrl+o');
}

/** The program's own process for this profile (not the driver, not a web helper). */
function appPid(profile) {
  const binary = realpathSync(appBinary);
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (realpathSync(`/proc/${entry}/exe`) !== binary) continue;
      if (readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0').includes(`XDG_DATA_HOME=${profile.env.XDG_DATA_HOME}`)) {
        return Number(entry);
      }
    } catch {
      // Gone meanwhile, or not ours to read.
    }
  }
  return null;
}

function running(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return !/^[ZX]/.test(stat.slice(stat.lastIndexOf(')') + 2));
  } catch {
    return false;
  }
}

test('a pipe named like a document is refused at once, and the program still quits', () =>
  withApp({ prepare: async (docs) => execFileSync('mkfifo', [path.join(docs, 'pipe.md')]) }, async ({ driver, docs, profile, answer }) => {
    const pipe = path.join(docs, 'pipe.md');
    await openThroughDialog(answer, pipe);
    await waitForToast(driver, NOT_REGULAR('pipe.md'));

    // The pipe is granted now (the dialog picked it), yet no read waits on it.
    const stat = await call(driver, 'plugin:fs|stat', { path: pipe });
    assert.equal(stat.ok?.isFile, false, JSON.stringify(stat));
    for (const cmd of ['plugin:fs|read_file', 'plugin:fs|read_text_file']) {
      assert.deepEqual(await call(driver, cmd, { path: pipe }), { err: `not a regular file: ${pipe}` }, cmd);
    }

    // Nothing holds the document flows: the quit key pressed twice ends the program.
    const pid = appPid(profile);
    assert.ok(pid, 'the program is running');
    await driver.executeScript('document.activeElement?.blur();');
    pressKeys('ctrl+q');
    pressKeys('ctrl+q');
    await waitFor('the program exits', () => !running(pid), STEP_MS);
  }));

test('links to a device or to nowhere and folders are refused with their reason; reads are bounded', () =>
  withApp(
    {
      prepare: async (docs) => {
        await symlink('/dev/zero', path.join(docs, 'zero.md'));
        await symlink(path.join(docs, 'nowhere.md'), path.join(docs, 'gone.md'));
        await mkdir(path.join(docs, 'folder.md'));
      },
      // Named on the command line, as a file manager hands them over.
      args: () => ['folder.md', 'gone.md', 'paper.pdf'],
    },
    async ({ driver, docs, profile, answer }) => {
      await waitForToast(driver, 'Quelnor can only open Markdown (.md) and plain text (.txt) files: paper.pdf');
      await waitForToast(driver, 'Quelnor couldn’t open folder.md, gone.md: not found, or not a regular file');

      const zero = path.join(docs, 'zero.md');
      await openThroughDialog(answer, zero);
      await waitForToast(driver, NOT_REGULAR('zero.md'));
      await openThroughDialog(answer, path.join(docs, 'gone.md'));
      await waitForToast(driver, 'Can’t find “gone.md”');

      // The fs service itself, on files in the program's own folder (always in scope).
      const own = path.join(profile.env.XDG_DATA_HOME, 'com.vardel.quelnor');
      await mkdir(own, { recursive: true });
      const big = path.join(own, 'big.bin');
      await writeFile(big, '');
      await truncate(big, 52_428_801);
      const fits = path.join(own, 'fits.bin');
      await writeFile(fits, '');
      await truncate(fits, 52_428_800);
      const cases = [
        ['a link to a device', 'plugin:fs|read_file', { path: zero }, { err: `not a regular file: ${zero}` }],
        ['a file over 50 MiB', 'plugin:fs|read_file', { path: big }, { err: `file is larger than 52428800 bytes: ${big}` }],
        ['text over 50 MiB', 'plugin:fs|read_text_file', { path: big }, { err: `file is larger than 52428800 bytes: ${big}` }],
        ['a file of exactly 50 MiB', 'plugin:fs|read_file', { path: fits }, { ok: { bytes: 52_428_800 } }],
        [
          'a path that is no string',
          'plugin:fs|stat',
          { path: 5 },
          { err: 'invalid args `path` for command `plugin:fs|stat`: invalid type: integer `5`, expected a string' },
        ],
        [
          'a flag that is no boolean',
          'plugin:fs|mkdir',
          { path: path.join(own, 'x'), recursive: 'yes' },
          { err: 'invalid args `recursive` for command `plugin:fs|mkdir`: invalid type: string "yes", expected a boolean' },
        ],
      ];
      for (const [name, cmd, args, expected] of cases) {
        assert.deepEqual(await call(driver, cmd, args), expected, name);
      }
    },
  ));
