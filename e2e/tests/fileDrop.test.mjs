// Files handed to the program from outside, in the real window: documents
// dragged from another program's window and dropped on the editor open in
// tabs of their own (not inserted as links into the document under the
// pointer), and a Word file, which nothing opens yet, gets the notice of
// files the program can't open instead of silence, whether it is dropped or
// named on the command line.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { appBinary, makeProfile } from '../lib/driver.mjs';
import { dragByHand, editorSettled, screenPoint, startIn, waitFor } from '../lib/ui.mjs';

const PAGE_LOAD_MS = 30_000;
const STEP_MS = 20_000;
/** The drag source program built with the tests, beside the program's own build. */
const dragSource = process.env.QUELNOR_DRAG_SOURCE ?? path.resolve(path.dirname(appBinary), '..', 'tests', 'e2e_tools', 'drag_source');
const CANNOT_OPEN = (names) => `Quelnor can only open Markdown (.md) and plain text (.txt) files: ${names}`;
/** Enough of a Word file to pass for one by its name: the program reads none of it yet. */
const DOCX = Buffer.concat([Buffer.from('PK\x05\x06', 'latin1'), Buffer.alloc(18)]);

const tabTitles = (driver) => driver.executeScript('return [...document.querySelectorAll(".tab .tab-title")].map((t) => t.textContent);');
const toasts = (driver) => driver.executeScript('return [...document.querySelectorAll(".toast-message")].map((t) => t.textContent);');
const activeText = (driver) =>
  driver.executeScript(
    'const el = document.querySelector(".editor-pane[data-active][data-ready] .ProseMirror"); return el ? el.textContent : null;',
  );

/** A fresh profile in English with a docs folder (filled by `prepare`) and a folder outside it; removed afterwards. */
async function withProfile(prepare, body) {
  const profile = await makeProfile();
  profile.env.LANGUAGE = 'en';
  const docs = path.join(profile.dir, 'docs');
  const outside = path.join(profile.dir, 'downloads');
  await mkdir(docs, { recursive: true });
  await mkdir(outside, { recursive: true });
  await prepare(docs, outside);
  try {
    await body(profile, docs, outside);
  } finally {
    await profile.remove();
  }
}

test(
  'documents dropped from another program open in tabs of their own; a Word file dropped with them gets the notice',
  { timeout: 120_000 },
  () =>
    withProfile(
      async (docs, outside) => {
        await writeFile(path.join(docs, 'here.md'), '# Here\n\nThe document under the pointer.\n');
        await writeFile(path.join(outside, 'dropped.md'), '# Dropped\n\nFrom the file manager.\n');
        await writeFile(path.join(outside, 'second.markdown'), '# Second\n');
        await writeFile(path.join(outside, 'report.docx'), DOCX);
      },
      async (profile, docs, outside) => {
        assert.ok(existsSync(dragSource), `the drag source program is built with the tests (${dragSource})`);
        const here = path.join(docs, 'here.md');
        const app = await startIn(docs, profile, [here]);
        const dragged = ['dropped.md', 'report.docx', 'second.markdown'].map((n) => path.join(outside, n));
        // Right of the program's window (1240 px wide at the screen's left edge).
        const source = spawn(dragSource, ['1350', '120', ...dragged], { stdio: ['ignore', 'pipe', 'inherit'] });
        const said = [];
        createInterface({ input: source.stdout }).on('line', (line) => said.push(line));
        try {
          const { driver } = app;
          // The drop aims at a paragraph: only once the menu bar has resized the page.
          await editorSettled(driver);
          await waitFor('the drag source is on screen', () => said.includes('ready') || said);

          // Onto the middle of the document's text.
          const target = await driver.executeScript(
            `const p = [...document.querySelectorAll('.editor-pane[data-active] .ProseMirror p')].find((e) => e.textContent.startsWith('The document'));
           const r = p.getBoundingClientRect();
           return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`,
          );
          await dragByHand({ x: 1430, y: 170 }, await screenPoint(driver, target.x, target.y));
          await waitFor('the drag ends on the window', () => said.includes('dropped') || said);

          await waitFor(
            'both documents open in tabs, in the order dropped',
            async () => {
              const titles = await tabTitles(driver);
              return JSON.stringify(titles) === JSON.stringify(['here.md', 'dropped.md', 'second.markdown']) || titles;
            },
            STEP_MS,
          );
          await waitFor(
            'the last one dropped is shown',
            async () => (await activeText(driver))?.startsWith('Second') || (await activeText(driver)),
          );
          await waitFor(
            'the Word file gets the notice',
            async () => (await toasts(driver)).includes(CANNOT_OPEN('report.docx')) || toasts(driver),
          );
          assert.equal((await toasts(driver)).length, 1, 'one notice, for the Word file only');

          // The document under the pointer took nothing in: no link, no copy beside it, unchanged.
          const firstTab = await driver.executeScript(
            `return [...document.querySelectorAll('.tab')].find((t) => t.querySelector('.tab-title')?.textContent === 'here.md');`,
          );
          await firstTab.click();
          await waitFor(
            'the first document is shown again',
            async () => (await activeText(driver))?.startsWith('Here') || (await activeText(driver)),
          );
          assert.equal(
            await driver.executeScript("return document.querySelectorAll('.editor-pane[data-active] .ProseMirror a').length"),
            0,
          );
          assert.ok(!existsSync(path.join(docs, 'assets')), 'nothing is stored beside the document');
          assert.equal(
            await driver.executeScript("return document.querySelector('.tab[data-active]')?.hasAttribute('data-dirty')"),
            false,
            'the document under the pointer is unchanged',
          );
          assert.equal(readFileSync(here, 'utf8'), '# Here\n\nThe document under the pointer.\n');
        } finally {
          source.kill();
          await app.stop();
        }
      },
    ),
);

test('a Word file named on the command line gets the notice and leaves the empty document', { timeout: 120_000 }, () =>
  withProfile(
    (docs) => writeFile(path.join(docs, 'Quarterly Report.docx'), DOCX),
    async (profile, docs) => {
      const app = await startIn(docs, profile, [path.join(docs, 'Quarterly Report.docx')]);
      try {
        const { driver } = app;
        await driver.wait(until.elementLocated(By.css('.app[data-menu="ready"]')), PAGE_LOAD_MS);
        await waitFor(
          'the notice names the file',
          async () => (await toasts(driver)).includes(CANNOT_OPEN('Quarterly Report.docx')) || toasts(driver),
          STEP_MS,
        );
        assert.deepEqual(await tabTitles(driver), ['Untitled'], 'no tab for the Word file');
      } finally {
        await app.stop();
      }
    },
  ),
);
