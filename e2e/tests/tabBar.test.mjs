// The tab bar under the real mouse (xdotool): a tab dragged to a new place,
// a tab dropped on the editor area's right half, and a tab renamed in place
// from its context menu.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { setTimeout as delay } from 'node:timers/promises';
import { By } from 'selenium-webdriver';
import { dragByHand, editorSettled, pickFromContextMenu, pressKeys, screenPoint, typeText, waitFor, withDocuments } from '../lib/ui.mjs';

const FILES = { 'a.md': 'A\n', 'b.md': 'B\n', 'c.md': 'C\n' };
const ARGS = Object.keys(FILES);

const tabState = (driver) =>
  driver.executeScript(`return {
    tabs: [...document.querySelectorAll('.tab .tab-title')].map((t) => t.textContent),
    active: document.querySelector('.tab[data-active] .tab-title')?.textContent ?? null,
    split: document.querySelector('.editor-stack')?.dataset.split ?? null,
  };`);

/** A page element's box, found by a selector or a tab's title. */
const rectOf = (driver, { selector, title }) =>
  driver.executeScript(
    `const [selector, title] = arguments;
     const el = selector ? document.querySelector(selector)
       : [...document.querySelectorAll('.tab')].find((t) => t.querySelector('.tab-title')?.textContent === title);
     if (!el) return null;
     const r = el.getBoundingClientRect();
     return { left: r.left, top: r.top, width: r.width, height: r.height };`,
    selector ?? null,
    title ?? null,
  );

/** Waits for every file's tab, and for the menu bar to have resized the page the mouse aims at. */
async function allTabs(driver) {
  await editorSettled(driver);
  await waitFor('every file has its tab', async () => {
    const { tabs } = await tabState(driver);
    return tabs.length === ARGS.length || tabs;
  });
  return tabState(driver);
}

test("a tab dragged past the last tab's centre moves to the end, and the drag selects nothing", async () => {
  await withDocuments(FILES, ARGS, async (driver) => {
    const before = await allTabs(driver);
    const [first, , last] = before.tabs;
    const from = await rectOf(driver, { title: first });
    const to = await rectOf(driver, { title: last });
    const start = await screenPoint(driver, from.left + from.width / 2, from.top + from.height / 2);
    const end = await screenPoint(driver, to.left + to.width - 4, to.top + to.height / 2);
    await dragByHand(start, end);
    await waitFor('the dragged tab is last', async () => {
      const now = await tabState(driver);
      return now.tabs.at(-1) === first || now;
    });
    const after = await tabState(driver);
    assert.deepEqual(after.tabs, [...before.tabs.slice(1), first]);
    assert.equal(after.active, before.active, 'the release does not select the dragged tab');
  });
});

test('a tab dropped on the right half of the editor area opens on the right of a split', async () => {
  await withDocuments(FILES, ARGS, async (driver) => {
    const { tabs, active } = await allTabs(driver);
    const area = await rectOf(driver, { selector: '.editor-area' });
    assert.ok(area.width >= 720, `the editor area is wide enough for a split (${area.width} px)`);
    const other = tabs.find((t) => t !== active);
    const from = await rectOf(driver, { title: other });
    const start = await screenPoint(driver, from.left + from.width / 2, from.top + from.height / 2);
    const end = await screenPoint(driver, area.left + area.width * 0.75, area.top + area.height / 2);
    await dragByHand(start, end);
    await waitFor('the split opens', async () => (await tabState(driver)).split === 'true');
    const right = await driver.executeScript(
      `const id = document.querySelector('.editor-pane[data-side="right"]')?.dataset.docId;
       return document.querySelector('.tab[data-doc-id="' + id + '"] .tab-title')?.textContent ?? null;`,
    );
    assert.equal(right, other);
    assert.equal((await driver.findElements(By.css('.split-drop-zone'))).length, 0, 'the drop zone goes with the drop');
  });
});

test('Rename from the tab menu edits the name in place and renames the file', async () => {
  await withDocuments(FILES, ARGS, async (driver, docs) => {
    const { active: title } = await allTabs(driver);
    const tab = await driver.findElement(By.css('.tab[data-active]'));
    // Open in Split View, Show in File Manager, Copy Path, Rename.
    await pickFromContextMenu(driver, tab, 4);
    await waitFor('the name field has the focus', () =>
      driver.executeScript('return document.activeElement?.classList.contains("tree-rename") === true;'),
    );
    // The stem is selected, so typing replaces it and keeps the extension.
    typeText('renamed');
    pressKeys('Return');
    await waitFor('the tab shows the new name', async () => (await tabState(driver)).active === 'renamed.md' || (await tabState(driver)));
    assert.equal(existsSync(path.join(docs, title)), false);
    assert.equal(await readFile(path.join(docs, 'renamed.md'), 'utf8'), FILES[title]);
    assert.equal((await driver.findElements(By.css('.tab .tree-rename'))).length, 0);
  });
});

test('a middle click closes a tab without selecting it', async () => {
  await withDocuments(FILES, ARGS, async (driver) => {
    const { tabs, active } = await allTabs(driver);
    const other = tabs.find((t) => t !== active);
    const box = await rectOf(driver, { title: other });
    const at = await screenPoint(driver, box.left + box.width / 3, box.top + box.height / 2);
    execFileSync('xdotool', ['mousemove', '--sync', String(at.x), String(at.y), 'click', '2']);
    await waitFor('the tab closes', async () => {
      const now = await tabState(driver);
      return now.tabs.length === tabs.length - 1 || now;
    });
    const after = await tabState(driver);
    assert.deepEqual(
      after.tabs,
      tabs.filter((t) => t !== other),
    );
    assert.equal(after.active, active);
  });
});

test('Escape during a drag leaves the order as it was', async () => {
  await withDocuments(FILES, ARGS, async (driver) => {
    const before = await allTabs(driver);
    const [first, , last] = before.tabs;
    const from = await rectOf(driver, { title: first });
    const to = await rectOf(driver, { title: last });
    const start = await screenPoint(driver, from.left + from.width / 2, from.top + from.height / 2);
    const end = await screenPoint(driver, to.left + to.width - 4, to.top + to.height / 2);
    const xdotool = (...args) => execFileSync('xdotool', args.map(String));
    xdotool('mousemove', '--sync', start.x, start.y);
    xdotool('mousedown', 1);
    try {
      for (let i = 1; i <= 10; i++) xdotool('mousemove', '--sync', Math.round(start.x + ((end.x - start.x) * i) / 10), end.y);
      await waitFor('the drag is under way', () =>
        driver.executeScript('return document.querySelector(".tab-bar")?.hasAttribute("data-dragging");'),
      );
      xdotool('key', 'Escape');
      await waitFor('the drag is cancelled', async () =>
        driver.executeScript('return !document.querySelector(".tab-bar")?.hasAttribute("data-dragging");'),
      );
    } finally {
      xdotool('mouseup', 1);
    }
    await delay(300);
    assert.deepEqual(await tabState(driver), before);
  });
});
