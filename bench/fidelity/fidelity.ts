// Round-trip fidelity over a corpus: every file is read, written in full in
// the style sniffed from it (verbatim write-back off), and counted as
//   verified      the output reads back to the same document,
//   cmark-agree   for files using only GFM: cmark-gfm renders the original
//                 and the output to the same (normalised) HTML (for a
//                 CommonMark example that cmark-gfm itself misreads, the
//                 output agrees when it renders as the example's HTML),
//   identical     the output is byte for byte the input,
//   text-agree    the editor document has the text cmark-gfm renders for
//                 the original (without front matter), compared where the
//                 two readers agree on what is text (see textDisagreement).
// and, with verbatim write-back on (as the editor saves):
//   saved-same    saving the file untouched gives the bytes read,
//   edit-local    after one word of a random paragraph changed, every
//                 changed byte lies inside that paragraph,
//   read-whole    that edit's save had to read the whole written text back
//                 (not only the stretches around the change),
//   word-alone    one-word edits in text blocks all over the file (up to 24,
//                 outside code and tables, each saved on its own) whose save
//                 changed that word and nothing else.
// Corpus: the CommonMark examples (the npm package of that name), the Markdown
// files Debian packages ship under /usr/share/doc (gzipped ones too), and
// generated variants: "\r\n", lone-"\r" and mixed-line-ending copies of the
// Debian files, CJK tables, large files. Failures are listed with the file and
// the first differing line.
//
// Arguments: extra Markdown files or folders; "--quick" for a small sample;
// "--no-large" without the large generated files; "--no-cmark" to skip the
// renderer; "--verbose" to list every failure and the slowest files.

import { spawnSync } from 'node:child_process';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { gunzipSync } from 'node:zlib';
import { firstDifferingLine, normalizeHtml, roundTrip, textDisagreement } from '../../web/src/test/fixtures/fidelity';
import type { LineDiff } from '../../web/src/test/fixtures/fidelity';
import { frontMatterRange } from '../../web/src/editor/markdown/frontMatter';
import { generateMarkdown } from '../../web/src/test/fixtures/sampleMarkdown';
import { cjkTables, mixedLineEndings } from '../../web/src/test/fixtures/fidelityVariants';
import { probeWriteBack } from '../../web/src/test/fixtures/writeBackProbe';

interface Entry {
  group: string;
  name: string;
  text: string;
  /** The HTML the CommonMark examples give for the text, when it is one of them. */
  expectedHtml?: string;
}

const args = process.argv.slice(2);
const quick = args.includes('--quick');
const verbose = args.includes('--verbose');
const useCmark = !args.includes('--no-cmark');
const skipLarge = args.includes('--no-large');
const extra = args.filter((a) => !a.startsWith('--'));

function commonmarkExamples(): Entry[] {
  const require = createRequire(join(process.cwd(), 'web', 'package.json'));
  const examples = require('commonmark-spec') as { tests: { markdown: string; html: string; number: number; section: string }[] };
  return examples.tests.map((t) => ({
    group: 'commonmark',
    name: `example ${t.number} (${t.section})`,
    text: t.markdown.replace(/→/g, '\t'),
    expectedHtml: t.html.replace(/→/g, '\t'),
  }));
}

function walk(dir: string, out: string[]): void {
  let names: string[];
  try {
    names = readdirSync(dir);
  } catch {
    return;
  }
  for (const name of names) {
    const path = join(dir, name);
    let stat;
    try {
      stat = statSync(path);
    } catch {
      continue;
    }
    if (stat.isDirectory()) walk(path, out);
    else if (/\.(md|markdown)(\.gz)?$/i.test(name)) out.push(path);
  }
}

function readMarkdown(path: string): string {
  const bytes = readFileSync(path);
  return (path.endsWith('.gz') ? gunzipSync(bytes) : bytes).toString('utf8');
}

function files(roots: string[], group: string): Entry[] {
  const paths: string[] = [];
  for (const root of roots) {
    if (statSync(root).isDirectory()) walk(root, paths);
    else paths.push(root);
  }
  return paths.sort().map((path) => ({ group, name: path, text: readMarkdown(path) }));
}

const MB = 1024 * 1024;

/** Whole files, joined by blank lines, up to about `limit` characters. */
function joined(entries: Entry[], limit: number): string {
  const parts: string[] = [];
  let size = 0;
  for (const entry of entries) {
    if (size + entry.text.length > limit) continue;
    parts.push(entry.text);
    size += entry.text.length + 2;
  }
  return parts.join('\n\n');
}

function corpus(): Entry[] {
  const examples = commonmarkExamples();
  const debian = files(['/usr/share/doc'], 'debian');
  const lf = debian.filter((e) => e.text.includes('\n') && !e.text.includes('\r'));
  const crlf = lf.map((e) => ({ group: 'crlf', name: `${e.name} (CRLF)`, text: e.text.replace(/\n/g, '\r\n') }));
  const cr = lf.map((e) => ({ group: 'cr', name: `${e.name} (CR)`, text: e.text.replace(/\n/g, '\r') }));
  const mixed = lf.map((e) => ({ group: 'mixed-eol', name: `${e.name} (mixed line endings)`, text: mixedLineEndings(e.text) }));
  const generated: Entry[] = [
    ...cjkTables().map((t, i) => ({ group: 'cjk-table', name: `CJK table ${i + 1}`, text: t })),
    { group: 'large', name: 'generated 1 MB', text: generateMarkdown(MB, 21) },
    { group: 'large', name: 'generated 5 MB', text: generateMarkdown(5 * MB, 22) },
    { group: 'large', name: 'generated 1 MB (CRLF)', text: generateMarkdown(MB, 23).replace(/\n/g, '\r\n') },
    { group: 'large', name: 'Debian files joined (3 MB)', text: joined(debian, 3 * MB) },
  ];
  const all = [...examples, ...debian, ...crlf, ...cr, ...mixed, ...generated, ...(extra.length > 0 ? files(extra, 'extra') : [])];
  const sample = quick ? all.filter((_, i) => i % 10 === 0) : all;
  return quick || skipLarge ? sample.filter((e) => e.group !== 'large') : sample;
}

const CMARK_ARGS = ['--unsafe', '-e', 'table', '-e', 'strikethrough', '-e', 'autolink', '-e', 'tasklist', '-e', 'footnotes'];

function cmark(text: string): string | null {
  const run = spawnSync('cmark-gfm', CMARK_ARGS, { input: text, encoding: 'utf8', maxBuffer: 1 << 30 });
  return run.status === 0 ? run.stdout : null;
}

const cmarkAvailable = useCmark && spawnSync('cmark-gfm', ['--version']).status === 0;

interface Tally {
  files: number;
  verified: number;
  gfmOnly: number;
  cmarkAgree: number;
  identical: number;
  tables: number;
  savedSame: number;
  edits: number;
  editLocal: number;
  readWhole: number;
  textCompared: number;
  textAgree: number;
  words: number;
  wordAlone: number;
}

function tally(): Tally {
  return {
    files: 0,
    verified: 0,
    gfmOnly: 0,
    cmarkAgree: 0,
    identical: 0,
    tables: 0,
    savedSame: 0,
    edits: 0,
    editLocal: 0,
    readWhole: 0,
    textCompared: 0,
    textAgree: 0,
    words: 0,
    wordAlone: 0,
  };
}

function show(diff: LineDiff | null): string {
  if (!diff) return '';
  const cut = (s: string) => JSON.stringify(s.length > 100 ? `${s.slice(0, 100)}…` : s);
  return `line ${diff.line}: expected ${cut(diff.expected)}, got ${cut(diff.actual)}`;
}

const entries = corpus();
const groups = new Map<string, Tally>();
const total = tally();
const unverified: string[] = [];
const disagreements: string[] = [];
const writerClaims: string[] = [];
const unreadable: string[] = [];
const outdatedOracle: string[] = [];
const notSavedSame: string[] = [];
const editsOutside: string[] = [];
const noTable: string[] = [];
const textDisagreements: string[] = [];
const wordsNotAlone: string[] = [];
const started = performance.now();
const timings: [number, string, number][] = [];

for (const entry of entries) {
  const group = groups.get(entry.group) ?? tally();
  groups.set(entry.group, group);
  const t0 = performance.now();
  const result = roundTrip(entry.text);
  timings.push([performance.now() - t0, entry.name, entry.text.length]);
  group.files++;
  total.files++;
  if (!result) {
    unreadable.push(entry.name);
    continue;
  }
  const probe = probeWriteBack(entry.text);
  const add = (key: 'tables' | 'savedSame' | 'edits' | 'editLocal' | 'readWhole') => {
    group[key]++;
    total[key]++;
  };
  if (!probe.table) noTable.push(entry.name);
  else {
    add('tables');
    if (probe.unchangedIdentical) add('savedSame');
    else notSavedSame.push(entry.name);
    if (probe.edit) {
      add('edits');
      if (probe.edit.local) add('editLocal');
      else editsOutside.push(`${entry.name}: ${probe.edit.detail}`);
      if (probe.edit.readWhole) add('readWhole');
    }
    for (const key of ['words', 'wordAlone'] as const) {
      const n = key === 'words' ? probe.words.tried : probe.words.alone;
      group[key] += n;
      total[key] += n;
    }
    for (const failure of probe.words.failures) wordsNotAlone.push(`${entry.name}: ${failure}`);
  }
  if (result.verified) {
    group.verified++;
    total.verified++;
  } else {
    const block = result.blockDiff;
    unverified.push(
      `${entry.name}\n    ${show(result.firstDiff)}\n    block: expected ${block?.expected.slice(0, 160)}\n           got      ${block?.actual.slice(0, 160)}`,
    );
  }
  if (result.writerVerified && !result.verified) writerClaims.push(entry.name);
  if (result.identical) {
    group.identical++;
    total.identical++;
  }
  const range = cmarkAvailable ? frontMatterRange(entry.text) : null;
  const original = cmarkAvailable ? cmark(range ? entry.text.slice(range.next) : entry.text) : null;
  if (original !== null) {
    group.textCompared++;
    total.textCompared++;
    // As above: for a CommonMark example cmark-gfm 0.29 misreads, the example's own HTML judges.
    const expected = entry.expectedHtml;
    const found = textDisagreement(result.document, original);
    const diff = found && expected !== undefined && textDisagreement(result.document, expected) === null ? null : found;
    if (diff) textDisagreements.push(`${entry.name}\n    cmark-gfm: ${diff.renderer}\n    editor:    ${diff.editor}`);
    else {
      group.textAgree++;
      total.textAgree++;
    }
  }
  if (cmarkAvailable && result.gfmOnly) {
    group.gfmOnly++;
    total.gfmOnly++;
    const before = range ? cmark(entry.text) : original;
    const after = cmark(result.output);
    if (before !== null && after !== null) {
      const a = normalizeHtml(before);
      const b = normalizeHtml(after);
      // cmark-gfm 0.29 predates some rules of the current CommonMark examples
      // (an 8-digit numeric reference is text, a currency sign is punctuation
      // next to "*"): where it reads the original against the example's own
      // expected HTML, it is no judge; the output then agrees when cmark-gfm
      // renders it as that expected HTML.
      const outdated =
        entry.expectedHtml !== undefined && a !== b && a !== normalizeHtml(entry.expectedHtml) && b === normalizeHtml(entry.expectedHtml);
      if (a === b || outdated) {
        group.cmarkAgree++;
        total.cmarkAgree++;
        if (outdated) outdatedOracle.push(entry.name);
      } else {
        disagreements.push(`${entry.name}\n    ${show(firstDifferingLine(a, b))}\n    markdown ${show(result.firstDiff)}`);
      }
    }
  }
}

const seconds = ((performance.now() - started) / 1000).toFixed(1);
const pct = (n: number, of: number) => (of === 0 ? '-' : `${((100 * n) / of).toFixed(1)}%`);
const row = (name: string, t: Tally) =>
  `${name.padEnd(12)} ${String(t.files).padStart(6)} ${`${t.verified} (${pct(t.verified, t.files)})`.padStart(16)} ${(cmarkAvailable ? `${t.cmarkAgree}/${t.gfmOnly} (${pct(t.cmarkAgree, t.gfmOnly)})` : 'n/a').padStart(20)} ${`${t.identical} (${pct(t.identical, t.files)})`.padStart(16)} ${`${t.savedSame}/${t.tables}`.padStart(12)} ${`${t.editLocal}/${t.edits}`.padStart(12)} ${`${t.readWhole}/${t.edits}`.padStart(12)}`;

console.log(`Markdown round-trip fidelity (${entries.length} files, ${seconds} s${cmarkAvailable ? '' : ', cmark-gfm not run'})`);
console.log(
  `${'corpus'.padEnd(12)} ${'files'.padStart(6)} ${'verified'.padStart(16)} ${'cmark-agree'.padStart(20)} ${'identical'.padStart(16)} ${'saved-same'.padStart(12)} ${'edit-local'.padStart(12)} ${'read-whole'.padStart(12)}`,
);
for (const [name, t] of groups) console.log(row(name, t));
console.log(row('total', total));
console.log(
  `\nOne-word edits whose save changed that word alone: ${total.wordAlone}/${total.words} (${pct(total.wordAlone, total.words)})`,
);
console.log(`  ${[...groups].map(([name, t]) => `${name} ${t.wordAlone}/${t.words}`).join(', ')}`);
if (cmarkAvailable) {
  const agree = (t: Tally) => `${t.textAgree}/${t.textCompared}`;
  console.log(
    `\nText content as cmark-gfm reads it: ${agree(total)} files agree (${pct(total.textAgree, total.textCompared)}), ${total.textCompared - total.textAgree} disagree`,
  );
  console.log(`  ${[...groups].map(([name, t]) => `${name} ${agree(t)}`).join(', ')}`);
}

function list(title: string, items: string[], limit = 40): void {
  if (items.length === 0) return;
  console.log(`\n${title} (${items.length}):`);
  for (const item of verbose ? items : items.slice(0, limit)) console.log(`  ${item}`);
  if (!verbose && items.length > limit) console.log(`  … ${items.length - limit} more (--verbose lists all)`);
}

if (verbose) {
  console.log('\nSlowest:');
  for (const [ms, name, size] of timings.sort((a, b) => b[0] - a[0]).slice(0, 10))
    console.log(`  ${ms.toFixed(0).padStart(7)} ms ${String(size).padStart(9)} chars  ${name}`);
}

list('Not verified (output reads back differently)', unverified);
list('Writer reported verified but the output reads back differently', writerClaims);
list('cmark-gfm renders the output differently', disagreements);
list("The document's text differs from what cmark-gfm renders for the original", textDisagreements, 10);
list('Unreadable', unreadable);
list('Saved untouched, but not byte for byte', notSavedSame);
list('A one-word edit changed bytes outside its paragraph', editsOutside);
list('A one-word edit changed more than that word', wordsNotAlone);
list('No raw-source table (saved by full serialisation)', noTable);
list("Counted as agreeing: cmark-gfm reads the original unlike the example's expected HTML, the output as expected", outdatedOracle);
