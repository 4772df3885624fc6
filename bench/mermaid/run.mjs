// Runs the diagram benchmark (see ../mermaid.sh). Prints figures only; exits
// 0 whatever they are.
import { readFileSync, statSync } from 'node:fs';
import { mkdir, rename, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { makeProfile, startApp } from '../../e2e/lib/driver.mjs';
import { median } from '../lib/stats.mjs';

const [dist] = process.argv.slice(2);
const RUNS = Number(process.env.MERMAID_BENCH_RUNS ?? 3);
const STEP_MS = 60_000;

const INTRO = 'A document that gets diagrams.\n';
const FIRST = '```mermaid\nflowchart LR\n  A[Write] --> B{Check}\n  B -->|ok| C[Ship]\n  B -->|no| A\n```\n';
const SECOND = '```mermaid\nflowchart TD\n  S[Start] --> T[Test] --> U[Use]\n  T --> V[Fix] --> T\n```\n';

/** The chunks a script file imports statically, by file name. */
function staticImports(file) {
  const text = readFileSync(path.join(dist, 'assets', file), 'utf8');
  const found = new Set();
  for (const m of text.matchAll(/(?:import|export)\s*(?:[\w*{}\s,$]*?from\s*)?["'`]\.\/([^"'`]+\.js)["'`]/g)) found.add(m[1]);
  return [...found];
}

/** A chunk with every chunk it needs before it runs. */
function closure(file) {
  const seen = new Set();
  const todo = [file];
  while (todo.length > 0) {
    const next = todo.pop();
    if (seen.has(next)) continue;
    seen.add(next);
    todo.push(...staticImports(next));
  }
  return seen;
}

const bytes = (files) => [...files].reduce((sum, f) => sum + statSync(path.join(dist, 'assets', f)).size, 0);
const kb = (n) => `${(n / 1024).toFixed(1)} KB`;

/** Writes the file the way an editor elsewhere would: a new file renamed over it. */
async function replace(file, text) {
  await writeFile(`${file}.tmp`, text);
  await rename(`${file}.tmp`, file);
}

// Times in the page: when each preview appears, and when it first holds a drawing.
const WATCH = `
  const bench = (window.__mermaidBench = { appeared: [], drawn: [] });
  const seen = new WeakSet();
  const look = () => {
    for (const el of document.querySelectorAll(".editor-pane[data-active] .mermaid-preview")) {
      if (!seen.has(el)) { seen.add(el); el.__at = performance.now(); bench.appeared.push(el.__at); }
      if (el.classList.contains("has-diagram") && !el.__drawn) { el.__drawn = true; bench.drawn.push(performance.now() - el.__at); }
    }
  };
  new MutationObserver(look).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["class"] });
  look();`;

async function drawnCount(driver, count) {
  const deadline = Date.now() + STEP_MS;
  for (;;) {
    const drawn = await driver.executeScript('return window.__mermaidBench.drawn;');
    if (drawn.length >= count) return drawn;
    if (Date.now() > deadline) throw new Error(`only ${drawn.length} of ${count} diagrams were drawn`);
    await delay(20);
  }
}

const html = readFileSync(path.join(dist, 'index.html'), 'utf8');
const entry = /src="\/assets\/([^"]+\.js)"/.exec(html)[1];
const mainChunk = readFileSync(path.join(dist, 'assets', entry), 'utf8').match(/\.\/(main-[\w-]+\.js)/)?.[1];
const atStart = new Set([...closure(entry), ...(mainChunk ? closure(mainChunk) : [])]);

const cold = [];
const warm = [];
let diagramChunks = null;
let previews = 0;
for (let run = 0; run < RUNS; run++) {
  const profile = await makeProfile();
  profile.env.LANGUAGE = 'en';
  const docs = path.join(profile.dir, 'docs');
  await mkdir(docs, { recursive: true });
  const file = path.join(docs, 'diagrams.md');
  await writeFile(file, INTRO);
  const app = await startApp({ profile, extraArgs: [file] });
  const { driver } = app;
  try {
    await driver.wait(
      () => driver.executeScript('return document.querySelector(".editor-pane[data-active][data-ready] .ProseMirror") !== null;'),
      STEP_MS,
    );
    await driver.executeScript(WATCH);
    await replace(file, `${INTRO}\n${FIRST}`);
    cold.push((await drawnCount(driver, 1))[0]);
    await replace(file, `${INTRO}\n${FIRST}\n${SECOND}`);
    warm.push((await drawnCount(driver, 2))[1]);
    previews = await driver.executeScript('return window.__mermaidBench.appeared.length;');
    if (!diagramChunks) {
      const names = await driver.executeScript(
        `const names = performance.getEntriesByType("resource").map((e) => e.name);
         for (const el of document.querySelectorAll("script[src], link[rel=modulepreload]")) names.push(el.src || el.href);
         return [...new Set(names)].map((n) => new URL(n).pathname);`,
      );
      diagramChunks = names
        .filter((n) => n.startsWith('/assets/') && n.endsWith('.js'))
        .map((n) => n.slice('/assets/'.length))
        .filter((f) => !atStart.has(f) && /mermaid|Diagram|chunk-|cytoscape|dagre|katex|purify/i.test(f));
    }
  } finally {
    await app.stop();
    await profile.remove();
  }
}

console.log(`entry chunk ${entry}: ${kb(statSync(path.join(dist, 'assets', entry)).size)}`);
console.log(`script loaded at start (entry, main module and their static imports, ${atStart.size} files): ${kb(bytes(atStart))}`);
if (diagramChunks) console.log(`script the first flowchart adds (${diagramChunks.length} files): ${kb(bytes(diagramChunks))}`);
console.log(
  `first diagram drawn after a fresh start (cold), median of ${RUNS}: ${median(cold).toFixed(0)} ms  [${cold.map((t) => t.toFixed(0)).join(', ')}]`,
);
console.log(
  `next diagram drawn (warm), median of ${RUNS}:                      ${median(warm).toFixed(0)} ms  [${warm.map((t) => t.toFixed(0)).join(', ')}]`,
);
console.log(`diagram previews made in the last run: ${previews} (2 when the first diagram's block was kept)`);
