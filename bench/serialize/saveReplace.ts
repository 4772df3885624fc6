// Save after Replace All: a common word ("the" → "thy") replaced all over
// generated files of 1 MB and 5 MB, plain prose (bench/lib/documents.mjs)
// and the richer sample the find benchmark uses (links, references,
// tables, footnotes: web/src/test/fixtures/sampleMarkdown), with the
// editor's own find and replace, then saved by the verbatim write-back;
// beside a whole serialisation of the same document (serializeDocument: one
// write and its read-back). The saved text must be the file with each
// occurrence replaced and nothing else. "save" is the save as the app makes
// it once the file's style was worked out in the background after opening
// (prepareWriteBack); "first save" includes working it out.
// Best of 3 at 1 MB, once at 5 MB.

import { EditorState } from '@milkdown/kit/prose/state';
import { parseMdast } from '../../web/src/editor/markdown/pipeline';
import { parseMarkdown } from '../../web/src/editor/markdown/parseMarkdown';
import { serializeDocument } from '../../web/src/editor/markdown/serialize';
import { buildRawSourceTable } from '../../web/src/editor/factory/rawSource';
import type { RawSourceTable } from '../../web/src/editor/factory/rawSource';
import { prepareWriteBack, writeBackVerbatim } from '../../web/src/editor/factory/writeBack';
import { findMatches } from '../../web/src/editor/search/findMatches';
import { replaceAll } from '../../web/src/editor/search/replace';
import { largeDocument } from '../lib/documents.mjs';
import { generateMarkdown } from '../../web/src/test/fixtures/sampleMarkdown';

const fmt = (ms: number) => (ms >= 10000 ? `${(ms / 1000).toFixed(1)} s` : `${ms.toFixed(0)} ms`);

interface Opened {
  table: RawSourceTable;
  next: import('@milkdown/kit/prose/model').Node;
  matches: number;
}

function openAndReplace(text: string): Opened {
  const capture = parseMdast(text, { captureRawSource: true }).capture!;
  const doc = parseMarkdown(text)!;
  const table = buildRawSourceTable(capture, doc)!;
  const matches = findMatches(doc, { from: 0, to: doc.content.size, index: 0 }, 'the', true);
  const replaced = replaceAll(EditorState.create({ doc }), matches, 'thy')!;
  return { table, next: replaced.tr.doc, matches: matches.length / 2 };
}

/** Lets the background preparation of `table` run to its end. */
function prepared(table: RawSourceTable): Promise<void> {
  return new Promise((resolve) => prepareWriteBack(table, resolve));
}

function timed<T>(fn: () => T): { ms: number; value: T } {
  const t0 = performance.now();
  const value = fn();
  return { ms: performance.now() - t0, value };
}

console.log('Save after Replace All ("the" → "thy"), in Node (best of 3 at 1 MB, once at 5 MB)');
console.log(
  `${'input'.padEnd(14)} ${'matches'.padStart(8)} ${'save'.padStart(9)} ${'first save'.padStart(11)} ${'whole write'.padStart(12)} ${'save/whole'.padStart(11)}  result`,
);
const documents = [
  { kind: 'prose', make: (bytes: number) => largeDocument(bytes) },
  { kind: 'sample', make: (bytes: number) => generateMarkdown(bytes, 7) },
];
for (const { kind, make } of documents) {
  for (const bytes of [1_000_000, 5_000_000]) {
    const text = make(bytes);
    // The sample has the word in link addresses and other markup, which the search does not see.
    const expected = kind === 'prose' ? text.split('the').join('thy') : null;
    const runs = bytes > 2_000_000 ? 1 : 3;
    let save = Infinity;
    let first = Infinity;
    let whole = Infinity;
    let matches = 0;
    let exact = true;
    let verified = true;
    for (let run = 0; run < runs; run++) {
      const ready = openAndReplace(text);
      matches = ready.matches;
      await prepared(ready.table);
      const saved = timed(() => writeBackVerbatim(ready.table, ready.next, new Map()));
      save = Math.min(save, saved.ms);
      exact &&= expected === null || saved.value?.markdown === expected;
      verified &&= saved.value?.verified === true;
      const cold = openAndReplace(text);
      const firstSaved = timed(() => writeBackVerbatim(cold.table, cold.next, new Map()));
      first = Math.min(first, firstSaved.ms);
      exact &&= expected === null || firstSaved.value?.markdown === expected;
      whole = Math.min(whole, timed(() => serializeDocument(ready.next, null)).ms);
    }
    const exactness = expected === null ? '' : exact ? 'byte-exact, ' : 'NOT byte-exact, ';
    const result = `${exactness}${verified ? 'verified' : 'NOT verified'}`;
    console.log(
      `${`${kind} ${(text.length / 1e6).toFixed(1)} MB`.padEnd(14)} ${String(matches).padStart(8)} ${fmt(save).padStart(9)} ${fmt(first).padStart(11)} ${fmt(whole).padStart(12)} ${`${(save / whole).toFixed(2)}×`.padStart(11)}  ${result}`,
    );
  }
}
