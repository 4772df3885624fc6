// Every menu shortcut pressed through the X server as a user does, under a
// window manager (full screen needs one), once with the focus in the editor
// and once with the focus outside any text field: each acts exactly once.
// A key reaches the page first and its menu accelerator only when the page
// leaves it, WebKitGTK acts on some keys itself, and some never match a GTK
// accelerator, so a key can act twice or not at all; the checks read the
// Markdown (Ctrl+B and Ctrl+1 toggle, so a second run shows), the disk, the
// screen (tabs, sidebar, find bar, link panel, source mode, mode pills, zoom
// toast, full screen) or the clipboard, after giving a second run time to
// happen. A few items without keys are clicked with the real mouse.
//
// Cut, Copy, Paste, Undo and Redo are the Edit menu's system items, which act
// on the focused element as WebKit's own keys do; they are pressed in the
// editor only. MENU_KEYS_ONLY=ctrl+b,F8 runs only the cases of those keys.
import assert from 'node:assert/strict';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { test } from 'node:test';
import { setTimeout as delay } from 'node:timers/promises';
import { By, until } from 'selenium-webdriver';
import { clickMenu, isFullScreen, menuRect, offerClipboard, readClipboard, startWindowManager } from '../lib/desktop.mjs';
import { answerDialogs, makeProfile } from '../lib/driver.mjs';
import { noisePng } from '../lib/png.mjs';
import { dragByHand, pressKeys as press, screenPoint, startIn, typeText, waitFor as waitUntil, windowId } from '../lib/ui.mjs';

const PAGE_LOAD_MS = 30_000;
const STEP_MS = 10_000;
/** How long a second, unwanted run of a key is given to show. */
const SETTLE_MS = 600;

const waitFor = (what, check, ms = STEP_MS) => waitUntil(what, check, ms);
const pressKeys = (combo) => press(combo, { toWindow: true });

const PANE = '.editor-pane[data-active]';
const PM = `${PANE} .ProseMirror`;

// One block per case and focus ("E" in the editor, "O" outside), each named
// so a change elsewhere shows.
const BLOCKS = [
  'Intro paragraph.',
  ...['E', 'O'].flatMap((t) => [
    `bold${t} text.`,
    `ital${t} text.`,
    `under${t} text.`,
    `code${t} text.`,
    `strike${t} text.`,
    `clear **wipe${t}** text.`,
    `head1${t} text.`,
    `head2${t} text.`,
    `head3${t} text.`,
    `head4${t} text.`,
    `head5${t} text.`,
    `head6${t} text.`,
    `## para${t} text.`,
    `### promote${t} text.`,
    `## demote${t} text.`,
    `upper${t} block.`,
    `lower${t} block.`,
    `quote${t} text.`,
    `olist${t} text.`,
    `blist${t} text.`,
    `tlist${t} text.`,
    `table${t} here.`,
    `math${t} here.`,
    `fence${t} here.`,
    `rule${t} here.`,
    `note${t} here.`,
    `copy **md${t}** text.`,
    `paste${t} here.`,
    `plain${t} here.`,
    `undo${t} here.`,
    `image${t} here.`,
    `cut${t} here.`,
    `link${t} here.`,
  ]),
  'Closing paragraph.',
];
const FIXTURE = BLOCKS.join('\n\n') + '\n';

/** The active document's Markdown, as the editor would save it. */
const markdown = (driver) => driver.executeScript('return window.__quelnorAi.snapshot()?.text ?? null;');
const snapshot = (driver) =>
  driver.executeScript(
    'const s = window.__quelnorAi.snapshot(); return s && { text: s.text, selectedText: s.selectedText, cursor: s.cursor };',
  );

/**
 * Puts the page's selection on `text` (the first match in the active
 * editor's text, across formatting), or the caret at its start or end.
 */
async function selectInEditor(driver, text, where = 'select') {
  // The editor puts its own selection back when it takes the focus: focus first, then select.
  await driver.executeScript(`const root = document.querySelector(arguments[0]); if (document.activeElement !== root) root.focus();`, PM);
  await delay(50);
  const wanted = where === 'select' ? text : '';
  const placed = async () => {
    const s = await snapshot(driver);
    if (s?.selectedText !== wanted) return s?.selectedText;
    // A caret: where it is in the Markdown.
    if (where === 'end') return s.text.slice(0, s.cursor).endsWith(text) || s.text.slice(s.cursor - 20, s.cursor + 20);
    if (where === 'start') return s.text.slice(s.cursor).startsWith(text) || s.text.slice(s.cursor - 20, s.cursor + 20);
    return true;
  };
  for (let attempt = 1; ; attempt++) {
    await driver.executeScript(
      `const [text, where, pm] = arguments;
       const root = document.querySelector(pm);
       const nodes = [];
       let all = '';
       const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
       for (let node = walker.nextNode(); node; node = walker.nextNode()) {
         nodes.push([node, all.length]);
         all += node.data;
       }
       const at = all.indexOf(text);
       if (at < 0) throw new Error('not in the editor: ' + text);
       // An offset between two nodes belongs to the node after it when it starts
       // something, to the node before it when it ends something.
       const point = (offset, ends) => {
         const inside = ([node, start]) => (ends ? start < offset && offset <= start + node.data.length : start <= offset && offset < start + node.data.length);
         const found = nodes.find(inside) ?? nodes.at(-1);
         return [found[0], offset - found[1]];
       };
       const range = document.createRange();
       const from = where === 'end' ? at + text.length : at;
       const to = where === 'start' ? at : at + text.length;
       range.setStart(...point(from, where === 'end'));
       range.setEnd(...point(to, to > at || where === 'end'));
       const sel = window.getSelection();
       sel.removeAllRanges();
       sel.addRange(range);`,
      text,
      where,
      PM,
    );
    try {
      await waitUntil(`the editor's selection is “${wanted}” (${where} of “${text}”)`, placed, attempt < 3 ? 1_000 : STEP_MS);
      return;
    } catch (err) {
      if (attempt >= 3) throw err;
    }
  }
}

/** Gives the keyboard focus to the active document's editor. */
const focusEditor = (driver) => driver.executeScript(`document.querySelector(${JSON.stringify(PM)})?.focus();`);

/** Makes the tab whose title starts with `title` active. */
async function showTab(driver, title) {
  const at = (await tabTitles(driver)).findIndex((t) => t.startsWith(title));
  assert.ok(at >= 0, `no tab ${title}: ${JSON.stringify(await tabTitles(driver))}`);
  await (await driver.findElements(By.css('.tab .tab-title')))[at].click();
  await waitFor(`${title} is the active tab`, async () => (await activeTab(driver)) === at);
  await driver.wait(until.elementLocated(By.css(`${PANE}[data-ready] .ProseMirror`)), STEP_MS);
}

/** Moves the keyboard focus out of every text field: the page itself has it. */
async function focusOutside(driver) {
  await driver.executeScript('document.activeElement?.blur?.();');
  await waitFor('no text field has the focus', () => driver.executeScript('return document.activeElement === document.body;'));
}

const count = (text, pattern) => (text.match(pattern) ?? []).length;

/** The lines of `now` and of `want` that the other lacks, to show what a key did. */
function lineDiff(now, want) {
  const a = (now ?? '').split('\n');
  const b = want.split('\n');
  return JSON.stringify({ got: a.filter((l) => !b.includes(l)), wanted: b.filter((l) => !a.includes(l)) });
}

/** A check that the Markdown turns into exactly `expected` (or one of its variants), and stays so. */
async function expectMarkdown(driver, expected, what) {
  const options = Array.isArray(expected) ? expected : [expected];
  const deadline = Date.now() + STEP_MS;
  let now;
  while (!options.includes((now = await markdown(driver)))) {
    if (Date.now() > deadline) assert.fail(`${what}: ${lineDiff(now, options[0])}`);
    await delay(100);
  }
  await delay(SETTLE_MS);
  now = await markdown(driver);
  assert.ok(options.includes(now), `${what}, and nothing more: ${lineDiff(now, options[0])}`);
}

/** A check on the Markdown that is neither a fixed text nor passed a moment later. */
async function expectMarkdownWhere(driver, what, check) {
  await waitFor(what, async () => check(await markdown(driver)) || (await markdown(driver)));
  await delay(SETTLE_MS);
  const now = await markdown(driver);
  assert.ok(check(now), `${what}: and nothing more (${JSON.stringify(now).slice(0, 400)})`);
}

/** Replaces the line `line` of `text` with the first of `lines` (each a variant a serializer may write). */
const variants = (text, line, lines) => lines.map((l) => text.replace(line, l));

/**
 * Markdown cases: `prepare` puts the selection or caret in the case's block
 * ("E" or "O"), the key runs, `expect` names the Markdown it must give.
 */
const MARKDOWN_CASES = [
  [
    'ctrl+b',
    'Bold',
    (t) => ({ select: `bold${t}`, want: (md) => variants(md, `bold${t} text.`, [`**bold${t}** text.`, `__bold${t}__ text.`]) }),
  ],
  [
    'ctrl+i',
    'Italic',
    (t) => ({ select: `ital${t}`, want: (md) => variants(md, `ital${t} text.`, [`*ital${t}* text.`, `_ital${t}_ text.`]) }),
  ],
  ['ctrl+u', 'Underline', (t) => ({ select: `under${t}`, want: (md) => variants(md, `under${t} text.`, [`<u>under${t}</u> text.`]) })],
  ['ctrl+grave', 'Code', (t) => ({ select: `code${t}`, want: (md) => variants(md, `code${t} text.`, [`\`code${t}\` text.`]) })],
  [
    'ctrl+shift+grave',
    'Strikethrough (arrives as Ctrl+asciitilde)',
    (t) => ({ select: `strike${t}`, want: (md) => variants(md, `strike${t} text.`, [`~~strike${t}~~ text.`, `~strike${t}~ text.`]) }),
  ],
  ['ctrl+backslash', 'Clear Formatting', (t) => ({ select: `wipe${t}`, want: (md) => variants(md, `**wipe${t}**`, [`wipe${t}`]) })],
  // Heading 1 toggles back to a paragraph, so a second run shows.
  ['ctrl+1', 'Heading 1', (t) => ({ caret: `head1${t}`, want: (md) => variants(md, `head1${t} text.`, [`# head1${t} text.`]) })],
  ...[2, 3, 4, 5, 6].map((level) => [
    `ctrl+${level}`,
    `Heading ${level}`,
    (t) => ({
      caret: `head${level}${t}`,
      want: (md) => variants(md, `head${level}${t} text.`, [`${'#'.repeat(level)} head${level}${t} text.`]),
    }),
  ]),
  ['ctrl+0', 'Paragraph', (t) => ({ caret: `para${t}`, want: (md) => variants(md, `## para${t} text.`, [`para${t} text.`]) })],
  // Two runs would step two levels.
  [
    'ctrl+equal',
    'Increase Heading Level',
    (t) => ({ caret: `promote${t}`, want: (md) => variants(md, `### promote${t}`, [`## promote${t}`]) }),
  ],
  [
    'ctrl+minus',
    'Decrease Heading Level',
    (t) => ({ caret: `demote${t}`, want: (md) => variants(md, `## demote${t}`, [`### demote${t}`]) }),
  ],
  // Two runs would move the block two places.
  [
    'alt+Up',
    'Move Up',
    (t) => ({
      caret: `lower${t}`,
      want: (md) => [md.replace(`upper${t} block.\n\nlower${t} block.`, `lower${t} block.\n\nupper${t} block.`)],
    }),
  ],
  [
    'alt+Down',
    'Move Down',
    // After Move Up: lower, upper.
    (t) => ({
      caret: `lower${t}`,
      want: (md) => [md.replace(`lower${t} block.\n\nupper${t} block.`, `upper${t} block.\n\nlower${t} block.`)],
    }),
  ],
  ['ctrl+alt+q', 'Quote', (t) => ({ caret: `quote${t}`, want: (md) => variants(md, `quote${t} text.`, [`> quote${t} text.`]) })],
  ['ctrl+alt+o', 'Ordered List', (t) => ({ caret: `olist${t}`, want: (md) => variants(md, `olist${t} text.`, [`1. olist${t} text.`]) })],
  [
    'ctrl+alt+u',
    'Bullet List',
    (t) => ({ caret: `blist${t}`, want: (md) => variants(md, `blist${t} text.`, [`* blist${t} text.`, `- blist${t} text.`]) }),
  ],
  [
    'ctrl+alt+x',
    'Task List',
    (t) => ({ caret: `tlist${t}`, want: (md) => variants(md, `tlist${t} text.`, [`* [ ] tlist${t} text.`, `- [ ] tlist${t} text.`]) }),
  ],
  // Insertions: one more of the thing, not two.
  ['ctrl+shift+t', 'Table', (t) => ({ caret: `table${t}`, end: true, more: [/^\|(\s*:?-+:?\s*\|)+\s*$/gm, 1] })],
  ['ctrl+alt+b', 'Math Block', (t) => ({ caret: `math${t}`, end: true, more: [/^\$\$\s*$/gm, 2] })],
  ['ctrl+alt+c', 'Code Block', (t) => ({ caret: `fence${t}`, end: true, more: [/^```/gm, 2] })],
  ['ctrl+alt+minus', 'Horizontal Rule', (t) => ({ caret: `rule${t}`, end: true, more: [/^(-{3,}|\*{3,}|_{3,}|\* \* \*)\s*$/gm, 1] })],
  ['ctrl+alt+r', 'Footnote', (t) => ({ caret: `note${t}`, end: true, more: [/\[\^[^\]]+\]/g, 2] })],
];

async function runMarkdownCase(driver, [, name, make], tag) {
  const spec = make(tag);
  if (spec.select) await selectInEditor(driver, spec.select);
  else await selectInEditor(driver, spec.caret, spec.end ? 'end' : 'start');
  if (tag === 'O') await focusOutside(driver);
  const before = await markdown(driver);
  return async () => {
    if (spec.want) await expectMarkdown(driver, spec.want(before), `${name} changes its block once`);
    else {
      const [pattern, added] = spec.more;
      const was = count(before, pattern);
      await expectMarkdownWhere(driver, `${name} adds ${added} of ${pattern}`, (md) => count(md, pattern) === was + added);
    }
  };
}

const tabTitles = (driver) =>
  driver.executeScript(
    'return [...document.querySelectorAll(".tab")].map((t) => t.querySelector(".tab-title")?.textContent ?? t.textContent);',
  );
const activeTab = (driver) =>
  driver.executeScript('return [...document.querySelectorAll(".tab")].findIndex((t) => t.hasAttribute("data-active"));');
const sidebarShown = (driver) =>
  driver.executeScript('return document.querySelector(".sidebar")?.getAttribute("data-collapsed") !== "true";');
const paneMode = (driver) => driver.executeScript(`return document.querySelector(${JSON.stringify(PANE)})?.dataset.mode ?? null;`);
const contentZoom = (driver) =>
  driver.executeScript('return getComputedStyle(document.documentElement).getPropertyValue("--content-zoom").trim() || "1";');
const toasts = (driver) => driver.executeScript('return [...document.querySelectorAll(".toast-message")].map((t) => t.textContent);');
/** The mode pills in the status corner. */
const pillCount = (driver) => driver.executeScript('return document.querySelectorAll(".status-modes .mode-pill").length;');

/** A View switch as the page stores it. */
const viewPref = (driver, name) =>
  driver.executeScript('return JSON.parse(localStorage.getItem("quelnor.view") ?? "{}")[arguments[0]] ?? false;', name);

/** The "N of M" of the find bar, or null. */
const findCount = (driver) =>
  driver.executeScript(
    'const m = /(\\d+)\\D+(\\d+)/.exec(document.querySelector(".find-bar .find-count")?.textContent ?? ""); return m ? { at: Number(m[1]), of: Number(m[2]) } : null;',
  );

/** The About dialogs on screen. */
const aboutWindows = () => {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^About Quelnor$']).toString().trim().split('\n').filter(Boolean);
  } catch {
    return [];
  }
};

/** Whether the program's main window is on screen. */
const windowShown = () => {
  try {
    return windowId() !== '';
  } catch {
    return false;
  }
};

/** Waits for `read` to give `value`, then checks it still does a moment later. */
async function expectState(what, read, value) {
  await waitFor(what, async () => {
    const now = await read();
    // Wrapped: a read of `true` that is not the wanted value must not end the wait.
    return JSON.stringify(now) === JSON.stringify(value) || { now };
  });
  await delay(SETTLE_MS);
  assert.deepEqual(await read(), value, `${what}: and nothing more`);
}

test('every menu shortcut acts exactly once, with the focus in the editor and outside any text field', { timeout: 600_000 }, async (t) => {
  const wm = await startWindowManager();
  const profile = await makeProfile();
  profile.env.LANGUAGE = 'en';
  const docs = path.join(profile.dir, 'docs');
  const file = path.join(docs, 'keys.md');
  // Every dialog is cancelled unless a case scripts its answer.
  const answers = await answerDialogs(profile, []);
  await mkdir(docs, { recursive: true });
  await writeFile(file, FIXTURE);
  await writeFile(path.join(docs, 'other.md'), '# Other\n\nOther text.\n');
  await writeFile(path.join(docs, 'third.md'), '# Third\n\nThird text.\n');
  const picture = path.join(docs, 'picture.png');
  await writeFile(picture, noisePng(8, 8));
  let app;
  try {
    app = await startIn(docs, profile, ['keys.md']);
    const { driver } = app;
    await driver.wait(until.elementLocated(By.css(`${PANE}[data-ready] .ProseMirror`)), PAGE_LOAD_MS);
    await driver.wait(until.elementLocated(By.css('.app[data-menu="ready"]')), STEP_MS);
    const main = windowId();

    /** Each case in both places, as its own subtest: one failing leaves the others to run. */
    const both = (keys, name, body) => ['E', 'O'].map((tag) => [keys, name, tag, body]);

    const cases = [
      ...MARKDOWN_CASES.flatMap((c) =>
        both(c[0], c[1], async (tag) => {
          const check = await runMarkdownCase(driver, c, tag);
          pressKeys(c[0]);
          await check();
        }),
      ),

      // Copy as Markdown: the selection's own source.
      ...both('ctrl+shift+c', 'Copy as Markdown', async (tag) => {
        await selectInEditor(driver, `copy md${tag} text`);
        if (tag === 'O') await focusOutside(driver);
        pressKeys('ctrl+shift+c');
        await expectState('the clipboard holds the Markdown', () => readClipboard(), `copy **md${tag}** text`);
      }),
      // Paste as Plain Text: the clipboard's text once, its marks taken literally.
      ...both('ctrl+shift+v', 'Paste as Plain Text', async (tag) => {
        const stop = await offerClipboard(`*pasted${tag}*`);
        try {
          await selectInEditor(driver, `plain${tag} here.`, 'end');
          if (tag === 'O') await focusOutside(driver);
          const before = await markdown(driver);
          pressKeys('ctrl+shift+v');
          await expectMarkdown(
            driver,
            before.replace(`plain${tag} here.`, `plain${tag} here.\\*pasted${tag}\\*`),
            'the text is pasted once, as text',
          );
        } finally {
          stop();
        }
      }),
      // Image…: the picture the dialog names, inserted once.
      ...both('ctrl+alt+i', 'Image…', async (tag) => {
        await writeFile(answers, JSON.stringify([picture]));
        await selectInEditor(driver, `image${tag} here.`, 'end');
        if (tag === 'O') await focusOutside(driver);
        const before = await markdown(driver);
        pressKeys('ctrl+alt+i');
        await expectMarkdownWhere(driver, 'one image more', (md) => count(md, /!\[[^\]]*\]\(/g) === count(before, /!\[[^\]]*\]\(/g) + 1);
        assert.equal(await readFile(answers, 'utf8'), '[]', 'one dialog');
      }),
      // Copy, then Paste: the copied word once more. (With the focus outside
      // the editor there is no selection to copy nor a field to paste into;
      // the menu's Cut, Copy and Paste run WebKit's own editing as these keys do.)
      [
        'ctrl+c',
        'Copy',
        'E',
        async () => {
          await selectInEditor(driver, 'pasteE');
          pressKeys('ctrl+c');
          await expectState('the clipboard holds the word', () => readClipboard(), 'pasteE');
        },
      ],
      [
        'ctrl+v',
        'Paste',
        'E',
        async () => {
          await selectInEditor(driver, 'pasteE here.', 'end');
          const before = await markdown(driver);
          pressKeys('ctrl+v');
          await expectMarkdown(driver, before.replace('pasteE here.', 'pasteE here.pasteE'), 'the clipboard is pasted once');
        },
      ],
      [
        'ctrl+x',
        'Cut',
        'E',
        async () => {
          await selectInEditor(driver, 'cutE ');
          const before = await markdown(driver);
          pressKeys('ctrl+x');
          await expectMarkdown(driver, before.replace('cutE here.', 'here.'), 'the word is cut once');
          assert.equal(readClipboard(), 'cutE ');
        },
      ],
      // Select All: the whole document, also from outside it.
      ...both('ctrl+a', 'Select All', async (tag) => {
        await selectInEditor(driver, `link${tag}`);
        if (tag === 'O') await focusOutside(driver);
        pressKeys('ctrl+a');
        await waitFor('the whole document is selected', async () => {
          const s = await snapshot(driver);
          return (
            (s.selectedText.startsWith('Intro paragraph.') && s.selectedText.trim().endsWith('Closing paragraph.')) ||
            s.selectedText.slice(0, 80)
          );
        });
        assert.equal(
          await driver.executeScript(`return document.activeElement === document.querySelector(${JSON.stringify(PM)});`),
          true,
          'the editor has the focus',
        );
        pressKeys('ctrl+Home');
        await waitFor('the selection is gone', async () => (await snapshot(driver)).selectedText === '');
      }),

      // Source Code Mode toggles: a second run would turn it back.
      ...both('ctrl+slash', 'Source Code Mode', async (tag) => {
        await selectInEditor(driver, `link${tag}`, 'start');
        if (tag === 'O') await focusOutside(driver);
        pressKeys('ctrl+slash');
        await expectState('the document shows its source', () => paneMode(driver), 'source');
        assert.equal(await pillCount(driver), 1, 'one mode pill');
        if (tag === 'O') await focusOutside(driver);
        pressKeys('ctrl+slash');
        await expectState('the document is back in the editor', () => paneMode(driver), 'wysiwyg');
        assert.equal(await pillCount(driver), 0, 'no mode pill');
        await driver.wait(until.elementLocated(By.css(`${PANE}[data-ready] .ProseMirror`)), STEP_MS);
      }),
      // Focus and typewriter mode toggle (the editor shows them only while it has the focus).
      ...[
        ['F8', 'Focus Mode', 'focusMode'],
        ['F9', 'Typewriter Mode', 'typewriter'],
      ].flatMap(([key, name, pref]) =>
        both(key, name, async (tag) => {
          await selectInEditor(driver, `link${tag}`, 'start');
          if (tag === 'O') await focusOutside(driver);
          const was = await viewPref(driver, pref);
          pressKeys(key);
          await expectState(`${name} turns ${was ? 'off' : 'on'}`, () => viewPref(driver, pref), !was);
          await waitFor(`the mode pill ${was ? 'goes' : 'shows'}`, async () => (await pillCount(driver)) === (was ? 0 : 1));
          pressKeys(key);
          await expectState(`${name} turns back`, () => viewPref(driver, pref), was);
        }),
      ),
      // Zoom: one step per press, and its toast.
      ...both('ctrl+shift+equal', 'Zoom In / Zoom Out / Actual Size', async (tag) => {
        await selectInEditor(driver, `link${tag}`, 'start');
        if (tag === 'O') await focusOutside(driver);
        pressKeys('ctrl+shift+equal');
        await expectState('one zoom step in', () => contentZoom(driver), '1.1');
        await waitFor('the zoom toast shows', async () => (await toasts(driver)).includes('Zoom 110%') || (await toasts(driver)));
        pressKeys('ctrl+shift+minus');
        await expectState('one zoom step out', () => contentZoom(driver), '1');
        pressKeys('ctrl+shift+equal');
        pressKeys('ctrl+shift+equal');
        await expectState('two steps in', () => contentZoom(driver), '1.25');
        pressKeys('ctrl+shift+0');
        await expectState('actual size', () => contentZoom(driver), '1');
      }),
      // The sidebar toggles.
      ...both('ctrl+shift+l', 'Toggle Sidebar', async (tag) => {
        await selectInEditor(driver, `link${tag}`, 'start');
        if (tag === 'O') await focusOutside(driver);
        const was = await sidebarShown(driver);
        pressKeys('ctrl+shift+l');
        await expectState('the sidebar toggles', () => sidebarShown(driver), !was);
        if (tag === 'O') await focusOutside(driver);
        pressKeys('ctrl+shift+l');
        await expectState('the sidebar toggles back', () => sidebarShown(driver), was);
      }),
      // Find opens the bar with the focus in its field; Escape closes it.
      ...both('ctrl+f', 'Find…', async (tag) => {
        await selectInEditor(driver, `link${tag}`, 'start');
        if (tag === 'O') await focusOutside(driver);
        pressKeys('ctrl+f');
        await waitFor('the find field has the focus', () =>
          driver.executeScript('return document.activeElement?.classList.contains("find-query") ?? false;'),
        );
        pressKeys('Escape');
        await waitFor('the find bar closes', async () => (await driver.findElements(By.css('.find-bar'))).length === 0);
      }),

      // New, Ctrl+Tab, Ctrl+Shift+Tab, Close Tab.
      ...both('ctrl+n', 'New', async (tag) => {
        if (tag === 'E') await selectInEditor(driver, 'Intro', 'start');
        else await focusOutside(driver);
        const before = (await tabTitles(driver)).length;
        pressKeys('ctrl+n');
        await expectState('one tab more', async () => (await tabTitles(driver)).length, before + 1);
      }),
      ...both('ctrl+Tab', 'Next Tab', async (tag) => {
        if (tag === 'E') await focusEditor(driver);
        else await focusOutside(driver);
        const count = (await tabTitles(driver)).length;
        const at = await activeTab(driver);
        pressKeys('ctrl+Tab');
        await expectState('the next tab is active', () => activeTab(driver), (at + 1) % count);
      }),
      ...both('ctrl+shift+Tab', 'Previous Tab', async (tag) => {
        if (tag === 'E') await focusEditor(driver);
        else await focusOutside(driver);
        const count = (await tabTitles(driver)).length;
        const at = await activeTab(driver);
        pressKeys('ctrl+shift+Tab');
        await expectState('the previous tab is active', () => activeTab(driver), (at + count - 1) % count);
      }),
      // Exit Split View: a tab dragged onto the document's right half opens the split first.
      ...both('ctrl+alt+backslash', 'Exit Split View', async (tag) => {
        await showTab(driver, 'keys');
        const rect = (selector) =>
          driver.executeScript(`const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
             return { left: r.left, top: r.top, width: r.width, height: r.height };`);
        const tab = await rect('.tab:not([data-active]) .tab-title');
        const area = await rect('.editor-area');
        assert.ok(area.width >= 720, `the editor area is wide enough for a split (${area.width} px)`);
        await dragByHand(
          await screenPoint(driver, tab.left + tab.width / 2, tab.top + tab.height / 2),
          await screenPoint(driver, area.left + area.width * 0.75, area.top + area.height / 2),
        );
        const split = () => driver.executeScript('return document.querySelector(".editor-stack")?.dataset.split ?? null;');
        await waitFor('the split opens', async () => (await split()) === 'true');
        if (tag === 'E') await focusEditor(driver);
        else await focusOutside(driver);
        pressKeys('ctrl+alt+backslash');
        await expectState('the split closes', split, null);
      }),
      ...both('ctrl+w', 'Close Tab', async (tag) => {
        // The untitled tabs New opened go; keys.md stays.
        const titles = await tabTitles(driver);
        const untitled = titles.findIndex((title) => !title.startsWith('keys'));
        assert.ok(untitled >= 0, `an untitled tab to close: ${titles}`);
        await driver.findElements(By.css('.tab .tab-title')).then((tabs) => tabs[untitled].click());
        await waitFor('the untitled tab is active', async () => (await activeTab(driver)) === untitled);
        if (tag === 'E') await focusEditor(driver);
        else await focusOutside(driver);
        pressKeys('ctrl+w');
        await expectState('the tab is closed', () => tabTitles(driver), titles.toSpliced(untitled, 1));
      }),

      // Find Next and Find Previous step one match; Replace shows its row.
      ...both('ctrl+g', 'Find Next / Find Previous', async (tag) => {
        await selectInEditor(driver, 'Intro', 'start');
        pressKeys('ctrl+f');
        await waitFor('the find field has the focus', () =>
          driver.executeScript('return document.activeElement?.classList.contains("find-query") ?? false;'),
        );
        typeText('here.');
        await waitFor('the matches are counted', async () => (await findCount(driver)) !== null);
        if (tag === 'E') await focusEditor(driver);
        else await focusOutside(driver);
        const first = await findCount(driver);
        pressKeys('ctrl+g');
        await expectState('one match on', () => findCount(driver), { at: (first.at % first.of) + 1, of: first.of });
        if (tag === 'O') await focusOutside(driver);
        pressKeys('ctrl+shift+g');
        await expectState('one match back', () => findCount(driver), first);
        await driver.findElement(By.css('.find-query')).click();
        pressKeys('Escape');
        await waitFor('the find bar closes', async () => (await driver.findElements(By.css('.find-bar'))).length === 0);
      }),
      ...both('ctrl+alt+f', 'Replace…', async (tag) => {
        if (tag === 'E') await selectInEditor(driver, 'Intro', 'start');
        else await focusOutside(driver);
        pressKeys('ctrl+alt+f');
        await waitFor('the replace row shows', async () => (await driver.findElements(By.css('.find-replacement'))).length === 1);
        pressKeys('Escape');
        await waitFor('the find bar closes', async () => (await driver.findElements(By.css('.find-bar'))).length === 0);
      }),
      // Hyperlink opens the toolbar's link panel, once.
      ...both('ctrl+k', 'Hyperlink', async (tag) => {
        await selectInEditor(driver, `link${tag}`);
        if (tag === 'O') await focusOutside(driver);
        pressKeys('ctrl+k');
        await expectState('one link panel', async () => (await driver.findElements(By.css('.tb-link-panel'))).length, 1);
        pressKeys('Escape');
        await waitFor('the link panel closes', async () => (await driver.findElements(By.css('.tb-link-panel'))).length === 0);
      }),
      // Undo and Redo: one step each. They are the Edit menu's system items,
      // which act on the focused element as WebKit's own keys do: with the
      // focus outside every editor there is nothing for them to undo.
      [
        'ctrl+z',
        'Undo / Redo',
        'E',
        async (tag) => {
          await selectInEditor(driver, `undo${tag}`);
          const before = await markdown(driver);
          const changed = before.replace(`undo${tag} here.`, `**undo${tag}** here.`);
          pressKeys('ctrl+b');
          await expectMarkdown(driver, changed, 'the word is bold');
          pressKeys('ctrl+z');
          await expectMarkdown(driver, before, 'one step undone');
          pressKeys('ctrl+shift+z');
          await expectMarkdown(driver, changed, 'one step redone');
        },
      ],
      // Open: the file the dialog names, in a tab of its own.
      ...both('ctrl+o', 'Open…', async (tag) => {
        const name = tag === 'E' ? 'other.md' : 'third.md';
        await writeFile(answers, JSON.stringify([path.join(docs, name)]));
        if (tag === 'E') await selectInEditor(driver, 'Intro', 'start');
        else await focusOutside(driver);
        const before = await tabTitles(driver);
        pressKeys('ctrl+o');
        await expectState('the file opens in a tab of its own', () => tabTitles(driver), [...before, name]);
        assert.equal(await readFile(answers, 'utf8'), '[]', 'one dialog');
      }),
      // A keyless item: File → Open Recent → the newest entry.
      [
        'menu',
        'File → Open Recent → newest',
        'O',
        async () => {
          await showTab(driver, 'keys');
          await clickMenu(driver, 'File', ['Open Recent'], null);
          // Each update of the list names its entries anew ("open-recent-" with a
          // count of updates, and the place): the shown first entry is the newest.
          const ids = Array.from({ length: 300 }, (_, update) => `open-recent-${update}-0`);
          const shown = [];
          for (const id of ids) if ((await menuRect(driver, { id })).ok) shown.push(id);
          assert.equal(shown.length, 1, `one newest entry shown: ${shown}`);
          await clickMenu(driver, 'File', ['Open Recent'], shown[0], { open: true });
          await waitFor('third.md is the active tab', async () => (await tabTitles(driver))[await activeTab(driver)] === 'third.md');
        },
      ],
      // Another: View → Word Count, on and off.
      [
        'menu',
        'View → Word Count',
        'O',
        async () => {
          const was = await viewPref(driver, 'wordCount');
          await clickMenu(driver, 'View', [], 'view-wordCount');
          await expectState('the word count switches', () => viewPref(driver, 'wordCount'), !was);
          await clickMenu(driver, 'View', [], 'view-wordCount');
          await expectState('the word count switches back', () => viewPref(driver, 'wordCount'), was);
        },
      ],
      // And Help → About Quelnor: its dialog, closed with Escape.
      [
        'menu',
        'Help → About Quelnor',
        'O',
        async () => {
          await clickMenu(driver, 'Help', [], 'about');
          await waitFor('the about dialog shows', () => aboutWindows().length === 1 || aboutWindows());
          const [about] = aboutWindows();
          execFileSync('xdotool', ['windowfocus', '--sync', about]);
          execFileSync('xdotool', ['key', '--clearmodifiers', 'Escape']);
          await waitFor('the about dialog closes', () => aboutWindows().length === 0 || aboutWindows());
        },
      ],
      // Open Folder: the folder the dialog names in the tree; then Find in Folder searches it.
      [
        'ctrl+shift+o',
        'Open Folder…',
        'E',
        async () => {
          await writeFile(answers, JSON.stringify([docs]));
          await showTab(driver, 'keys');
          await selectInEditor(driver, 'Intro', 'start');
          pressKeys('ctrl+shift+o');
          await waitFor('the tree shows the folder', async () => (await driver.findElements(By.css('.tree-row'))).length >= 3);
          assert.equal(await readFile(answers, 'utf8'), '[]', 'one dialog');
        },
      ],
      ...both('ctrl+shift+f', 'Find in Folder…', async (tag) => {
        if (tag === 'E') await selectInEditor(driver, 'Intro', 'start');
        else await focusOutside(driver);
        pressKeys('ctrl+shift+f');
        await waitFor('the folder search field has the focus', () =>
          driver.executeScript('return document.activeElement?.classList.contains("folder-search-input") ?? false;'),
        );
        pressKeys('Escape');
        await delay(SETTLE_MS);
      }),

      // Full screen: the window manager's state, both ways.
      ...both('F11', 'Full Screen', async (tag) => {
        await showTab(driver, 'keys');
        await selectInEditor(driver, `link${tag}`, 'start');
        if (tag === 'O') await focusOutside(driver);
        const was = isFullScreen(main);
        // What the window manager and the page saw, for a failure's message.
        const seen = [];
        const fullScreen = () => {
          const on = isFullScreen(main);
          seen.push(on ? 1 : 0);
          return on;
        };
        await driver.executeScript(
          'if (!window.__f11) window.addEventListener("keydown", (e) => e.key === "F11" && window.__f11.push(Math.round(performance.now())), true); window.__f11 = [];',
        );
        try {
          // Through the X server's focus, as a keyboard's: in full screen the
          // focus can sit on a child of the window, and xdotool then sends a
          // key named for the window as a synthetic event, which GTK drops.
          press('F11');
          await expectState('the window changes full screen', fullScreen, !was);
          seen.push('|');
          press('F11');
          await expectState('the window changes back', fullScreen, was);
        } catch (err) {
          err.message += ` (full screen seen: ${seen.join('')}; F11 reached the page at ${await driver.executeScript('return window.__f11;')})`;
          throw err;
        }
      }),
      // Save writes the Markdown to disk; Save As to the file the dialog names.
      ...both('ctrl+s', 'Save', async (tag) => {
        await showTab(driver, 'keys');
        await selectInEditor(driver, `link${tag}`, 'start');
        pressKeys('Return');
        await waitFor('the tab is dirty', () =>
          driver.executeScript('return document.querySelector(".tab[data-active]")?.hasAttribute("data-dirty");'),
        );
        if (tag === 'O') await focusOutside(driver);
        const expected = await markdown(driver);
        pressKeys('ctrl+s');
        await waitFor('the save reaches the disk', async () => (await readFile(file, 'utf8')) === expected);
        await waitFor('the tab is clean', () =>
          driver.executeScript('return !document.querySelector(".tab[data-active]")?.hasAttribute("data-dirty");'),
        );
      }),
      ...both('ctrl+shift+s', 'Save As…', async (tag) => {
        const target = path.join(docs, `saved-${tag}.md`);
        await writeFile(answers, JSON.stringify([target]));
        if (tag === 'E') await selectInEditor(driver, `link${tag}`, 'start');
        else await focusOutside(driver);
        const expected = await markdown(driver);
        pressKeys('ctrl+shift+s');
        await waitFor('the copy reaches the disk', async () => (await readFile(target, 'utf8').catch(() => null)) === expected);
        await delay(SETTLE_MS);
        assert.equal(await readFile(answers, 'utf8'), '[]', 'one dialog');
        await waitFor('the tab is named after the new file', async () =>
          (await tabTitles(driver))[await activeTab(driver)]?.startsWith(`saved-${tag}`),
        );
      }),
    ];

    // Quit, last: the first press asks for a second (one toast, the window
    // stays), the second ends the program (nothing is unsaved).
    cases.push([
      'ctrl+q',
      'Quit',
      'E',
      async () => {
        await showTab(driver, 'saved-O');
        await selectInEditor(driver, 'Intro', 'start');
        pressKeys('ctrl+q');
        await waitFor('one toast asks for a second press', async () => {
          const shown = await toasts(driver);
          return JSON.stringify(shown) === JSON.stringify(['Press Ctrl+Q again to quit Quelnor']) || shown;
        });
        assert.equal(windowShown(), true, 'the window stays after one press');
        // Not sent to the window: it is gone before the keys are released.
        press('ctrl+q');
        await waitFor('the window is gone', () => !windowShown());
      },
    ]);

    const only = process.env.MENU_KEYS_ONLY;
    for (const [keys, name, tag, body] of cases) {
      if (only && !only.split(',').includes(keys)) continue;
      await t.test(`${keys} (${name}), focus ${tag === 'E' ? 'in the editor' : 'outside'}`, () => body(tag));
    }
  } finally {
    await app?.stop();
    await profile.remove();
    await wm.stop();
  }
});
