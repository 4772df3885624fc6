// Math in the real window, typed through the X server: "$x^2$" becomes a
// rendered formula with the caret after it, "$5$0" stays text, the KaTeX
// fonts load from the program's own assets, and saving changes the file
// only where the user typed.
import assert from 'node:assert/strict';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { makeProfile } from '../lib/driver.mjs';
import { pressKeys as press, startIn, typeText, waitFor as waitUntil } from '../lib/ui.mjs';

const PAGE_LOAD_MS = 30_000;
const STEP_MS = 15_000;

const waitFor = (what, check, ms = STEP_MS) => waitUntil(what, check, ms);
const pressKeys = (combo) => press(combo, { toWindow: true });

const FIXTURE = ['Intro paragraph.', '', 'Typed:', '', '$$', 'E = mc^2', '$$', '', 'Last line with $a_1$ in it.', ''].join('\n');

const tabDirty = (driver) =>
  driver.executeScript('const tab = document.querySelector(".tab[data-active]"); return tab ? tab.hasAttribute("data-dirty") : null;');

/** The paragraph that starts with "Typed:": its formulas (source, rendered, being edited) and its text after each. */
const typedLine = (driver) =>
  driver.executeScript(`
    const p = [...document.querySelectorAll(".editor-pane[data-active] .ProseMirror p")].find((el) => el.textContent.startsWith("Typed:"));
    if (!p) return null;
    const formulas = [...p.querySelectorAll(".math-inline")].map((el) => {
      let after = "";
      for (let n = el.nextSibling; n; n = n.nextSibling) after += n.textContent;
      return {
        source: el.querySelector(".math-source").textContent,
        rendered: el.querySelector(".math-render .katex") !== null && el.querySelector(".math-render").offsetWidth > 0,
        editing: el.classList.contains("is-editing"),
        after,
      };
    });
    const plain = [...p.childNodes].filter((n) => n.nodeType === 3).map((n) => n.textContent).join("");
    return { formulas, plain };
  `);

test('typing $x^2$ gives a rendered formula with the caret after it, $5$0 stays text, and saving changes only the typed line', async () => {
  const profile = await makeProfile();
  profile.env.LANGUAGE = 'en';
  const docs = path.join(profile.dir, 'docs');
  const file = path.join(docs, 'math.md');
  await mkdir(docs, { recursive: true });
  await writeFile(file, FIXTURE);
  try {
    const app = await startIn(docs, profile, ['math.md']);
    const { driver } = app;
    try {
      await driver.wait(until.elementLocated(By.css('.editor-pane[data-active][data-ready] .ProseMirror')), PAGE_LOAD_MS);
      await driver.wait(until.elementLocated(By.css('.app[data-menu="ready"]')), STEP_MS);

      // The formulas of the file are rendered, in KaTeX's own fonts served by the program.
      await waitFor('the block formula is rendered', async () =>
        driver.executeScript(
          'const r = document.querySelector(".editor-pane[data-active] .math-block .math-render .katex-display"); return r !== null && r.offsetHeight > 0;',
        ),
      );
      await waitFor('KaTeX fonts are loaded', async () =>
        driver.executeAsyncScript(`
          const done = arguments[arguments.length - 1];
          document.fonts.ready.then(() => {
            const loaded = [...document.fonts].filter((f) => f.family.replace(/"/g, "").startsWith("KaTeX_") && f.status === "loaded");
            done(loaded.some((f) => f.family.includes("KaTeX_Main")) && loaded.some((f) => f.family.includes("KaTeX_Math")));
          });
        `),
      );

      // "$x^2$" typed with real keys: a formula, rendered, the caret after it (the next text follows it).
      const line = await driver.findElement(By.xpath('//section[@data-active]//p[normalize-space(.)="Typed:"]'));
      await line.click();
      pressKeys('End');
      typeText(' $x^2$');
      typeText(' after');
      await waitFor('the typed formula is rendered, with the text typed next after it', async () => {
        const seen = await typedLine(driver);
        return seen?.formulas.length === 1 &&
          seen.formulas[0].source === 'x^2' &&
          seen.formulas[0].rendered &&
          seen.formulas[0].after === ' after'
          ? true
          : seen;
      });
      assert.equal((await typedLine(driver)).formulas[0].editing, false);

      // "$5$0": a price, not a formula.
      typeText(' $5$0');
      await waitFor('a price stays text', async () => {
        const seen = await typedLine(driver);
        return seen?.formulas.length === 1 && seen.plain === 'Typed:  after $5$0' ? true : seen;
      });

      // Ctrl+S writes the typed line and leaves the rest of the file as it was.
      pressKeys('ctrl+s');
      const expected = FIXTURE.replace('Typed:\n', 'Typed: $x^2$ after $5$0\n');
      await waitFor('the save reaches the disk', async () => {
        const text = await readFile(file, 'utf8');
        return text === expected ? true : text;
      });
      await waitFor('the tab is clean after saving', async () => (await tabDirty(driver)) === false);
    } finally {
      await app.stop();
    }
  } finally {
    await profile.remove();
  }
});
