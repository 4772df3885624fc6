// Diagrams in the real window: a document without one loads nothing of
// Mermaid; a flowchart typed into a diagram block is drawn in the light
// palette and again in the dark one when the theme changes; hostile diagrams
// run no script and import no style sheet; a diagram an AI tool wrote that
// names web pictures loads nothing until the user allows it; a timeline's
// labels sit in the middle of their shapes.
import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import path from 'node:path';
import { test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { makeProfile } from '../lib/driver.mjs';
import { pressKeys as press, startIn, typeText, waitFor as waitUntil } from '../lib/ui.mjs';

const PAGE_LOAD_MS = 30_000;
const STEP_MS = 20_000;

const waitFor = (what, check, ms = STEP_MS) => waitUntil(what, check, ms);
const pressKeys = (combo) => press(combo, { toWindow: true });

const PANE = '.editor-pane[data-active] .ProseMirror';
/** A 1 × 1 PNG: Mermaid waits for an image shape's picture and fails when it does not load. */
const PIXEL = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');
/** Script chunks only a diagram needs: Mermaid's core, its diagram types and its layout engines. */
const DIAGRAM_CHUNK = /\/assets\/(?:mermaid|[A-Za-z]+Diagram-|cytoscape|dagre|chunk-[A-Z0-9]{8}-)[^/]*\.js$/;

/** The script chunks the page has asked for, by name. */
const loadedScripts = (driver) =>
  driver.executeScript(`
    const names = performance.getEntriesByType("resource").map((e) => e.name);
    for (const el of document.querySelectorAll("script[src], link[rel=modulepreload]")) names.push(el.src || el.href);
    return [...new Set(names)].filter((n) => n.endsWith(".js")).map((n) => new URL(n).pathname);`);

/** Per diagram block of the active pane: its preview's state and the computed fill of its first node shape. */
const diagrams = (driver) =>
  driver.executeScript(
    `return [...document.querySelectorAll(arguments[0] + " .code-block.is-mermaid")].map((block) => {
       const preview = block.querySelector(".mermaid-preview");
       const shape = preview?.querySelector("svg .node rect, svg .node path, svg .node polygon");
       return {
         state: ["empty", "has-diagram", "render-error", "held"].filter((c) => preview?.classList.contains(c)).join(" "),
         text: preview?.querySelector(".mermaid-error, .mermaid-held-message, .mermaid-label")?.textContent.slice(0, 160) ?? null,
         fill: shape ? getComputedStyle(shape).fill : null,
         shown: (preview?.querySelector("svg")?.getBoundingClientRect().height ?? 0) > 0,
       };
     });`,
    PANE,
  );

async function withApp(name, text, run) {
  const profile = await makeProfile();
  profile.env.LANGUAGE = 'en';
  const docs = path.join(profile.dir, 'docs');
  await mkdir(docs, { recursive: true });
  await writeFile(path.join(docs, name), text);
  try {
    const app = await startIn(docs, profile, [name]);
    try {
      await app.driver.wait(until.elementLocated(By.css('.editor-pane[data-active][data-ready] .ProseMirror')), PAGE_LOAD_MS);
      await app.driver.wait(until.elementLocated(By.css('.app[data-menu="ready"]')), STEP_MS);
      await run(app.driver);
    } finally {
      await app.stop();
    }
  } finally {
    await profile.remove();
  }
}

test('a document without diagrams loads no Mermaid; a typed flowchart is drawn light, then dark', async () => {
  const fixture = ['Intro paragraph.', '', '```js', 'let a = 1;', '```', '', 'Formula $x^2$ here.', '', 'Diagram:', ''].join('\n');
  await withApp('plain.md', fixture, async (driver) => {
    await waitFor('the code block is highlighted', async () =>
      driver.executeScript(`return document.querySelector(arguments[0] + ' .code-block [class*="hljs-"]') !== null;`, PANE),
    );
    const before = await loadedScripts(driver);
    assert.ok(
      before.some((n) => /\/assets\/main-/.test(n)),
      `the page's own lazy chunks are seen (${before.join(', ')})`,
    );
    assert.deepEqual(
      before.filter((n) => DIAGRAM_CHUNK.test(n)),
      [],
      'nothing of Mermaid is loaded',
    );

    const line = await driver.findElement(By.xpath('//section[@data-active]//p[normalize-space(.)="Diagram:"]'));
    await line.click();
    pressKeys('End');
    pressKeys('Return');
    typeText('```mermaid ');
    await waitFor('a diagram block is made', async () => (await diagrams(driver)).length === 1);
    typeText('flowchart LR');
    pressKeys('Return');
    typeText('A[Start] --> B[End]');
    await waitFor('the flowchart is drawn in the light palette', async () => {
      const [seen] = await diagrams(driver);
      return seen.state === 'has-diagram' && seen.shown && seen.fill === 'rgb(241, 245, 243)' ? true : seen;
    });
    assert.ok(
      (await loadedScripts(driver)).some((n) => DIAGRAM_CHUNK.test(n)),
      'Mermaid came in its own chunks',
    );

    await driver.executeScript('document.documentElement.dataset.theme = "dark";');
    await waitFor('the flowchart is drawn again in the dark palette', async () => {
      const [seen] = await diagrams(driver);
      return seen.state === 'has-diagram' && seen.fill === 'rgb(31, 42, 47)' ? true : seen;
    });
    assert.equal(
      await driver.executeScript(
        'return [...document.querySelectorAll("[id^=quelnor-mermaid-], [id^=dquelnor-mermaid-]")].filter((el) => !el.closest(".mermaid-preview")).length;',
      ),
      0,
      'no render left anything in the page',
    );
  });
});

test('hostile diagrams run no script, import no style sheet and lead nowhere', async () => {
  const requests = [];
  const server = createServer((req, res) => {
    requests.push(req.url);
    res.writeHead(200, { 'content-type': req.url.endsWith('.css') ? 'text/css' : 'text/plain' });
    res.end('.node rect { fill: red; }');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const base = `http://127.0.0.1:${server.address().port}`;
  const blocks = [
    'flowchart TD\n  A["<img src=x onerror=window.__mermaidPwned=1>"] --> B["<script>window.__mermaidPwned=2</script>"]',
    'flowchart TD\n  C[Call] --> D[Back]\n  click C callback "tip"',
    '%%{init: {"securityLevel": "loose", "dompurifyConfig": {"ADD_ATTR": ["onerror"]}}}%%\nflowchart TD\n  E["<img src=x onerror=window.__mermaidPwned=3>"] --> F',
    `%%{init: {"themeCSS": "@import url(${base}/theme.css); .node rect { stroke-width: 2px; }"}}%%\nflowchart TD\n  G --> H`,
    `stateDiagram-v2\n  [*] --> Still\n  classDef evil fill:#f96,@import url(${base}/classdef.css)\n  class Still evil`,
    'flowchart TD\n  K[Link] --> L\n  click K "javascript:window.__mermaidPwned=4"',
  ];
  const fixture = ['Hostile diagrams.', '', ...blocks.flatMap((b) => ['```mermaid', b, '```', '']), 'Last.', ''].join('\n');
  try {
    await withApp('hostile.md', fixture, async (driver) => {
      await driver.executeScript('window.callback = () => { window.__mermaidPwned = "callback"; };');
      await waitFor('every diagram is drawn', async () => {
        const seen = await diagrams(driver);
        return seen.length === blocks.length && seen.every((d) => d.state === 'has-diagram')
          ? true
          : seen.map((d) => `${d.state}: ${d.text}`);
      });
      // Clicking the nodes that name a callback or a script link does nothing.
      const clicked = await driver.executeScript(
        `const targets = document.querySelectorAll(arguments[0] + ' .mermaid-preview svg :is(g[id*="flowchart-C-"], g[id*="flowchart-K-"], a)');
         for (const el of targets) el.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true }));
         return targets.length;`,
        PANE,
      );
      assert.ok(clicked >= 2, `the nodes with click actions are there (${clicked})`);
      await new Promise((resolve) => setTimeout(resolve, 500));
      assert.equal(await driver.executeScript('return window.__mermaidPwned ?? null;'), null, 'no script ran');
      assert.deepEqual(
        await driver.executeScript(
          `return [...document.querySelectorAll(arguments[0] + " .mermaid-preview")].flatMap((p) => [
             ...[...p.querySelectorAll("script")].map(() => "script element"),
             ...[...p.querySelectorAll("*")].flatMap((el) => [...el.attributes].filter((a) => /^on/i.test(a.name) || /^\\s*javascript:/i.test(a.value)).map((a) => a.name + "=" + a.value)),
             ...[...p.querySelectorAll("style")].filter((s) => /@import/i.test(s.textContent)).map(() => "@import"),
           ]);`,
          PANE,
        ),
        [],
        'the drawings hold no script, event attribute, script link or import',
      );
      assert.deepEqual(requests, [], 'nothing was fetched from the local server');
    });
  } finally {
    server.close();
  }
});

test("a timeline's labels sit in the middle of their shapes", async () => {
  const fixture = [
    'A timeline.',
    '',
    '```mermaid',
    'timeline',
    '  title Milestones',
    '  2021 : A rather long first event whose label wraps onto several lines of text',
    '  2022 : Short',
    '```',
    '',
  ].join('\n');
  await withApp('timeline.md', fixture, async (driver) => {
    await waitFor('the timeline is drawn', async () => {
      const [seen] = await diagrams(driver);
      return seen?.state === 'has-diagram' && seen.shown ? true : seen;
    });
    const offsets = await driver.executeScript(
      `return [...document.querySelectorAll(arguments[0] + " .mermaid-preview g.timeline-node")].map((node) => {
         const groups = [...node.children].filter((c) => c.localName === "g");
         const shape = groups[0].querySelector("path, rect").getBoundingClientRect();
         const label = groups.find((g) => g.querySelector(":scope > text")).querySelector("text").getBoundingClientRect();
         return Math.abs((label.top + label.bottom) / 2 - (shape.top + shape.bottom) / 2);
       });`,
      PANE,
    );
    assert.ok(offsets.length >= 4, `the timeline has its nodes (${offsets.length})`);
    for (const offset of offsets) assert.ok(offset <= 1.5, `a label is centred in its shape (off by ${offsets.join(', ')} px)`);
  });
});

test('a diagram an AI tool wrote loads nothing until it is allowed, and stays allowed through edits', async () => {
  const requests = [];
  const server = createServer((req, res) => {
    requests.push(req.url);
    res.writeHead(200, { 'content-type': 'image/png' });
    res.end(PIXEL);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const base = `http://127.0.0.1:${server.address().port}`;
  const diagram = [
    '```mermaid',
    'flowchart TD',
    `  A@{ img: "${base}/shape.png", label: "Shape", pos: "t", w: 60, h: 60 }`,
    `  B["<img src='${base}/label.png' width='24' height='24'> Label"] --> A`,
    '```',
  ].join('\n');
  try {
    await withApp('ai.md', 'Notes before the tool.\n', async (driver) => {
      const snapshot = await driver.executeScript('return window.__quelnorAi.snapshot();');
      const answer = await driver.executeScript(
        'return window.__quelnorAi.applyAiEdit(arguments[0], arguments[1]);',
        `${snapshot.text}\n${diagram}\n`,
        snapshot.revision,
      );
      assert.equal(answer?.changed, 1, JSON.stringify(answer));
      await waitFor('the diagram shows as held', async () => {
        const [seen] = await diagrams(driver);
        return seen?.state === 'held' ? true : seen;
      });
      assert.equal(
        await driver.executeScript(`return document.querySelector(arguments[0] + " .mermaid-held-draw").textContent;`, PANE),
        'Draw This Diagram',
      );
      await new Promise((resolve) => setTimeout(resolve, 1500));
      assert.deepEqual(requests, [], 'a held diagram asks for nothing');

      await driver.findElement(By.css(`${PANE} .mermaid-held-draw`)).click();
      await waitFor('the allowed diagram is drawn', async () => {
        const [seen] = await diagrams(driver);
        return seen?.state === 'has-diagram' ? true : seen;
      });
      await waitFor('its pictures are asked for', async () => (requests.length > 0 ? true : requests));
      assert.ok(
        requests.every((url) => url === '/shape.png' || url === '/label.png'),
        requests.join(', '),
      );

      // An edit of the allowed diagram is the user's: it is drawn, not held.
      await driver.executeScript(
        `document.querySelector(arguments[0] + " .mermaid-preview").dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true }));`,
        PANE,
      );
      await waitFor('the diagram is being edited', async () =>
        driver.executeScript(
          `return document.querySelector(arguments[0] + " .code-block.is-mermaid").classList.contains("is-editing");`,
          PANE,
        ),
      );
      pressKeys('Return');
      typeText('A --> C[More]');
      await waitFor('the edited diagram is drawn again', async () => {
        const [seen] = await diagrams(driver);
        const drawn = await driver.executeScript(
          `return document.querySelector(arguments[0] + " .mermaid-preview svg")?.textContent ?? "";`,
          PANE,
        );
        return seen?.state === 'has-diagram' && drawn.includes('More') ? true : { state: seen?.state, drawn: drawn.slice(-80) };
      });
    });
  } finally {
    server.close();
  }
});
