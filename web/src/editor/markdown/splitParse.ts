// Markdown → mdast in time linear in the text. micromark keeps one event list
// for the whole document and several of its passes walk or splice that list,
// so one call on a large file grows much faster than the file; and micromark
// itself reads only a few hundred kilobytes a second here. The text is
// therefore cut at top-level block starts that nothing crosses, each piece is
// read on its own — by the fast reader (fastParse.ts) where it covers the
// piece, by micromark otherwise, several such pieces together — and the trees
// are joined with their positions moved to where the pieces sit in the text.
// The result is the tree micromark gives for the whole text: same nodes, same
// positions.
//
// A cut is made only before a line that
//   - follows a blank line,
//   - starts in column 1 with a character that is not a blank,
//   - is not a list item (a list may go on across blank lines),
// and only where the line scan below believes no fence, math block (see
// mathSyntax.ts for the two ways one ends), HTML block or front matter is
// open. The scan is a heuristic; what makes a cut safe is the check after
// parsing: every top-level node of the piece before the cut must end before
// the piece's trailing blank lines. A fence, math block or HTML block left
// open runs to the end of its piece and fails that check; the cut is then
// dropped and the pieces are parsed again as one.
//
// References and footnote calls resolve against definitions anywhere in the
// document. Labels that look defined are guessed from the text first; each
// piece records which labels it looked up in vain and which guessed ones it
// relied on, and when the document's real definitions say otherwise, the
// piece is read again with every label of the document known. For micromark
// this bookkeeping is a small hook that relies on micromark keeping the
// defined labels in `parser.defined` and `parser.gfmFootnotes`; the equality
// tests pin that.

import { fromMarkdown } from "mdast-util-from-markdown";
import type { Extension as FromMarkdownExtension } from "mdast-util-from-markdown";
import type { Nodes, Root, RootContent } from "mdast";
import type { Code, Construct, Effects, Extension, ParseContext, State, TokenizeContext } from "micromark-util-types";
import { frontMatterRange } from "./frontMatter";
import type { DocumentLabels } from "./labels";
import type { FastLabels, PieceStart } from "./fastParse";
import { fastParse, labelKey } from "./fastParse";

export interface SyntaxSet {
  readonly extensions: readonly Extension[];
  readonly mdastExtensions: readonly FromMarkdownExtension[];
  /** Front-matter syntax, switched on only for texts whose front matter is closed. */
  readonly frontmatter?: { readonly extension: Extension; readonly mdastExtension: FromMarkdownExtension } | null;
}

/** Pieces are cut no smaller than this many characters (except the last). */
const PIECE_SIZE = 4096;

interface LabelState {
  /** Labels assumed defined elsewhere in the document. */
  seeds: ReadonlySet<string>;
  footnoteSeeds: ReadonlySet<string>;
  installed: boolean;
  // The four sets are made when first needed: most pieces need none.
  misses: Set<string> | null;
  footnoteMisses: Set<string> | null;
  /** Seeded labels this piece relied on. */
  seedHits: Set<string> | null;
  footnoteSeedHits: Set<string> | null;
  /** The piece was read by the fast reader. */
  fastRead: boolean;
}

const NO_LABELS: ReadonlySet<string> = new Set();

function newLabelState(seeds = NO_LABELS, footnoteSeeds = NO_LABELS): LabelState {
  return {
    seeds,
    footnoteSeeds,
    installed: false,
    misses: null,
    footnoteMisses: null,
    seedHits: null,
    footnoteSeedHits: null,
    fastRead: false,
  };
}

// Replaces the lookups in one of the parser's label lists by set lookups that
// note misses and uses of seeded labels.
function trackLabels(list: string[], seeds: ReadonlySet<string>, misses: Set<string>, seedHits: Set<string>): void {
  const own = new Set(list);
  list.push = (...ids: string[]) => {
    for (const id of ids) own.add(id);
    return Array.prototype.push.apply(list, ids);
  };
  list.includes = (id: string) => {
    if (own.has(id)) return true;
    if (seeds.has(id)) {
      seedHits.add(id);
      return true;
    }
    misses.add(id);
    return false;
  };
}

function labelHook(state: LabelState): Extension {
  const construct: Construct = {
    name: "quelnorLabels",
    tokenize(this: TokenizeContext, _effects: Effects, _ok: State, nok: State): State {
      const parser = this.parser as ParseContext & { gfmFootnotes?: string[] };
      return (code: Code) => {
        if (!state.installed) {
          state.installed = true;
          trackLabels(parser.defined, state.seeds, (state.misses ??= new Set()), (state.seedHits ??= new Set()));
          parser.gfmFootnotes ??= [];
          trackLabels(
            parser.gfmFootnotes,
            state.footnoteSeeds,
            (state.footnoteMisses ??= new Set()),
            (state.footnoteSeedHits ??= new Set()),
          );
        }
        return nok(code);
      };
    },
  };
  // Tried at every new-container check, first of all at "[" (before the
  // footnote-definition start, which already looks labels up).
  return { document: { null: [construct], 91: [construct] } };
}

// Labels of the definitions and footnote definitions a text seems to hold:
// a cheap guess that spares most pieces a second parse. Wrong guesses only
// cost time: every piece reports the labels it missed or took on trust.
const DEFINITION_GUESS = /^[ \t>]*(?:(?:[-+*]|\d{1,9}[.)])[ \t]+)*\[(\^?)((?:[^[\]\\\n\r]|\\.){1,999})\]:/gm;

function guessLabels(text: string): { defined: Set<string>; footnotes: Set<string> } {
  const defined = new Set<string>();
  const footnotes = new Set<string>();
  for (const match of text.matchAll(DEFINITION_GUESS)) {
    if (match[1]) footnotes.add(labelKey(match[2]!));
    else defined.add(labelKey(match[2]!));
  }
  return { defined, footnotes };
}

// Labels a piece really defines, read from its tree (definitions sit only in
// flow containers).
function definedLabels(root: Root, defined: Set<string>, footnotes: Set<string>): void {
  const stack: Nodes[] = [root];
  while (stack.length > 0) {
    const node = stack.pop()!;
    // The identifier is the label's key lower-cased (the label itself is unescaped).
    if (node.type === "definition") defined.add(node.identifier.toUpperCase());
    else if (node.type === "footnoteDefinition") footnotes.add(node.identifier.toUpperCase());
    if (
      node.type === "root" ||
      node.type === "blockquote" ||
      node.type === "list" ||
      node.type === "listItem" ||
      node.type === "footnoteDefinition"
    ) {
      for (const child of node.children) stack.push(child);
    }
  }
}

/** Label lookups for the fast reader, with the same bookkeeping as the hook. */
function fastLabels(state: LabelState): FastLabels {
  return {
    isDefined: (key) => {
      if (state.seeds.has(key)) {
        (state.seedHits ??= new Set()).add(key);
        return true;
      }
      (state.misses ??= new Set()).add(key);
      return false;
    },
    isFootnote: (key) => {
      if (state.footnoteSeeds.has(key)) {
        (state.footnoteSeedHits ??= new Set()).add(key);
        return true;
      }
      (state.footnoteMisses ??= new Set()).add(key);
      return false;
    },
  };
}

/**
 * One piece: the fast reader when it covers the text (its nodes then placed
 * at `at` already), else micromark.
 */
function parsePiece(
  text: string,
  syntax: SyntaxSet,
  frontmatterClosingLine: number | null,
  state: LabelState,
  fast: boolean,
  at: PieceStart,
): Root {
  if (fast) {
    const tree = fastParse(text, fastLabels(state), frontmatterClosingLine, at);
    if (tree) {
      state.installed = true;
      state.fastRead = true;
      return tree;
    }
    state.seedHits = null;
    state.footnoteSeedHits = null;
    state.misses = null;
    state.footnoteMisses = null;
  }
  return parseText(text, syntax, frontmatterClosingLine !== null, state);
}

function parseText(text: string, syntax: SyntaxSet, withFrontmatter: boolean, state: LabelState | null): Root {
  const extensions = [...syntax.extensions];
  const mdastExtensions = [...syntax.mdastExtensions];
  if (withFrontmatter && syntax.frontmatter) {
    extensions.push(syntax.frontmatter.extension);
    mdastExtensions.push(syntax.frontmatter.mdastExtension);
  }
  if (state) extensions.push(labelHook(state));
  return fromMarkdown(text, { extensions, mdastExtensions });
}

/** The plain one-call parse of the whole text (the reference the split parse equals). */
export function parseWhole(text: string, syntax: SyntaxSet, known?: DocumentLabels): Root {
  const labels = known ? newLabelState(new Set(known.definitions.keys()), known.footnotes) : null;
  return parseText(text, syntax, !known && frontMatterRange(text) !== null, labels);
}

// ---------------------------------------------------------------------------
// Line scan for cut candidates.

interface Cut {
  offset: number;
  /** 1-based number of the line starting at `offset`. */
  line: number;
}

const enum Scan {
  Normal,
  Fence,
  Math,
  Html,
}

const LIST_ITEM = /^(?:[-+*]|\d{1,9}[.)])(?:[ \t]|$)/;
const HTML_RAW = /^<(?:script|pre|style|textarea)(?:[\t >]|$)/i;
const HTML_RAW_END = /<\/(?:script|pre|style|textarea)>/i;

function findCuts(text: string, from: number, fromLine: number): Cut[] {
  const cuts: Cut[] = [];
  let state = Scan.Normal;
  let fenceChar = 0;
  let fenceLength = 0;
  let mathOnText = false;
  let htmlEnd: RegExp | string = "";
  let prevBlank = false;
  let line = fromLine;
  let pos = from;
  const n = text.length;
  // Without carriage returns the native search finds line ends much faster.
  const lfOnly = text.indexOf("\r", from) < 0;
  while (pos < n) {
    let end = pos;
    if (lfOnly) {
      end = text.indexOf("\n", pos);
      if (end < 0) end = n;
    } else {
      while (end < n) {
        const c = text.charCodeAt(end);
        if (c === 10 || c === 13) break;
        end++;
      }
    }
    const next = end >= n ? n : text.charCodeAt(end) === 13 && text.charCodeAt(end + 1) === 10 ? end + 2 : end + 1;

    let first = pos;
    while (first < end && text.charCodeAt(first) === 32) first++;
    const indent = first - pos;
    const tabbed = first < end && text.charCodeAt(first) === 9;
    const blank = isBlankRange(text, pos, end);

    if (state === Scan.Normal) {
      if (!blank && prevBlank && indent === 0 && !tabbed && text.charCodeAt(pos) !== 0xfeff) {
        const head = text.slice(pos, Math.min(end, pos + 12));
        if (!LIST_ITEM.test(head)) cuts.push({ offset: pos, line });
      }
      if (!blank && indent <= 3 && !tabbed) {
        const c = text.charCodeAt(first);
        if (c === 96 || c === 126) {
          let run = first;
          while (run < end && text.charCodeAt(run) === c) run++;
          if (run - first >= 3 && (c === 126 || text.indexOf("`", run) < 0 || text.indexOf("`", run) >= end)) {
            state = Scan.Fence;
            fenceChar = c;
            fenceLength = run - first;
          }
        } else if (c === 36 && text.charCodeAt(first + 1) === 36) {
          let run = first;
          while (run < end && text.charCodeAt(run) === 36) run++;
          const rest = text.slice(run, end);
          if (!rest.includes("$")) {
            state = Scan.Math;
            fenceLength = run - first;
            mathOnText = !isBlankRange(text, run, end);
          }
        } else if (c === 60) {
          const head = text.slice(first, Math.min(end, first + 12));
          let close: RegExp | string | null = null;
          let skip = 0;
          if (HTML_RAW.test(head)) close = HTML_RAW_END;
          else if (head.startsWith("<!--")) [close, skip] = ["-->", 4];
          else if (head.startsWith("<?")) [close, skip] = ["?>", 2];
          else if (head.startsWith("<![CDATA[")) [close, skip] = ["]]>", 9];
          else if (/^<![A-Za-z]/.test(head)) [close, skip] = [">", 2];
          if (close !== null) {
            const rest = text.slice(first + skip, end);
            const closed = typeof close === "string" ? rest.includes(close) : close.test(rest);
            if (!closed) {
              state = Scan.Html;
              htmlEnd = close;
            }
          }
        }
      }
      prevBlank = blank;
    } else if (state === Scan.Fence) {
      if (indent <= 3 && !tabbed) {
        let run = first;
        while (run < end && text.charCodeAt(run) === fenceChar) run++;
        if (run - first >= fenceLength && isBlankRange(text, run, end)) state = Scan.Normal;
      }
      prevBlank = false;
    } else if (state === Scan.Math) {
      if (indent <= 3 && !tabbed) {
        let run = first;
        while (run < end && text.charCodeAt(run) === 36) run++;
        if (run - first >= fenceLength && isBlankRange(text, run, end)) state = Scan.Normal;
      }
      // Opened with text, the block may end on a line of text ending in the fence (mathSyntax.ts).
      if (state === Scan.Math && mathOnText) {
        let last = end;
        while (last > pos && (text.charCodeAt(last - 1) === 32 || text.charCodeAt(last - 1) === 9)) last--;
        let run = last;
        while (run > pos && text.charCodeAt(run - 1) === 36) run--;
        if (last - run >= fenceLength && !isBlankRange(text, pos, run)) state = Scan.Normal;
      }
      prevBlank = false;
    } else {
      const body = text.slice(pos, end);
      if (typeof htmlEnd === "string" ? body.includes(htmlEnd) : htmlEnd.test(body)) state = Scan.Normal;
      prevBlank = false;
    }
    pos = next;
    line++;
  }
  return cuts;
}

function isBlankRange(text: string, from: number, to: number): boolean {
  for (let i = from; i < to; i++) {
    const c = text.charCodeAt(i);
    if (c !== 32 && c !== 9) return false;
  }
  return true;
}

// End (exclusive) of the last line of `text[from, to)` holding something other
// than blanks, relative to `from`.
function lastContentEnd(text: string, from: number, to: number): number {
  let i = to - 1;
  while (i >= from) {
    const c = text.charCodeAt(i);
    if (c !== 10 && c !== 13 && c !== 32 && c !== 9) break;
    i--;
  }
  if (i < from) return 0;
  let end = i + 1;
  while (end < to) {
    const c = text.charCodeAt(end);
    if (c === 10 || c === 13) break;
    end++;
  }
  return end - from;
}

/**
 * Whether a text may start afresh at `pos`, as far as its lines tell: the
 * line there follows a blank line (or starts the text), starts in column 1
 * with a character that is not a blank, and does not start a list item (a
 * list before it would take the item in).
 * Whether the block before ends before the blank line is for a parse to show
 * (see `endsClean`).
 */
export function isCutLine(text: string, pos: number): boolean {
  if (pos >= text.length) return false;
  const c = text.charCodeAt(pos);
  if (c === 32 || c === 9 || c === 10 || c === 13 || c === 0xfeff) return false;
  if (pos > 0) {
    const before = text.charCodeAt(pos - 1);
    if (before !== 10 && before !== 13) return false;
    let lineEnd = pos - 1;
    if (before === 10 && text.charCodeAt(lineEnd - 1) === 13) lineEnd--;
    let start = lineEnd;
    while (start > 0) {
      const p = text.charCodeAt(start - 1);
      if (p === 10 || p === 13) break;
      start--;
    }
    if (!isBlankRange(text, start, lineEnd)) return false;
  }
  return !LIST_ITEM.test(text.slice(pos, pos + 12));
}

/** Whether a text read alone, whose last block ends at `lastBlockEnd` (mdast offsets), ends it before its trailing blank lines. */
export function endsClean(text: string, lastBlockEnd: number | null): boolean {
  if (lastBlockEnd === null) return true;
  return lastBlockEnd <= lastContentEnd(text, 0, text.length) - (text.charCodeAt(0) === 0xfeff ? 1 : 0);
}

// ---------------------------------------------------------------------------

interface Piece {
  start: number;
  end: number;
  line: number;
  tree: Root;
  labels: LabelState;
}

function shiftTree(root: Root, lineShift: number, offsetShift: number): void {
  if (lineShift === 0 && offsetShift === 0) return;
  const stack: Nodes[] = [...root.children];
  while (stack.length > 0) {
    const node = stack.pop()!;
    const position = node.position;
    if (position) {
      position.start.line += lineShift;
      position.end.line += lineShift;
      if (position.start.offset !== undefined) position.start.offset += offsetShift;
      if (position.end.offset !== undefined) position.end.offset += offsetShift;
    }
    const children = (node as { children?: Nodes[] }).children;
    if (children) for (let i = 0; i < children.length; i++) stack.push(children[i]!);
  }
}

export interface SplitOptions {
  /**
   * Pieces the fast reader does not cover go to micromark together, this many
   * characters at least (tests use 1 to get as many cuts as possible).
   */
  pieceSize?: number;
  /** Filled with what the parse did, for benchmarks and tests. */
  stats?: SplitStats;
  /** Use the fast reader where it covers a piece (default true). */
  fast?: boolean;
  /** Labels defined outside this text: it is a stretch of a longer document (and holds no front matter). */
  known?: DocumentLabels;
}

export interface SplitStats {
  pieces: number;
  /** Pieces parsed a second time for labels defined in other pieces. */
  reparsed: number;
  /** Cuts given up because a block ran across them. */
  droppedCuts: number;
  /** Pieces read by the fast reader (the rest by micromark). */
  fast?: number;
}

/** Parses `text` piece by piece; the tree equals `parseWhole(text, syntax)`. */
export function splitParse(text: string, syntax: SyntaxSet, options: SplitOptions = {}): Root {
  const pieceSize = options.pieceSize ?? PIECE_SIZE;
  const stats = options.stats;
  const fast = options.fast ?? true;
  if (stats) {
    stats.pieces = 1;
    stats.reparsed = 0;
    stats.droppedCuts = 0;
    stats.fast = 0;
  }
  // Front matter only opens a document, never a stretch of one.
  const known = options.known;
  const front = known ? null : frontMatterRange(text);
  const bom = text.charCodeAt(0) === 0xfeff ? 1 : 0;

  let scanFrom = 0;
  let scanLine = 1;
  if (front) {
    scanFrom = front.next;
    scanLine = front.closingLine + 2;
  }
  const candidates = findCuts(text, scanFrom, scanLine);

  // Fine pieces run from one cut to the next. Each is first given to the fast
  // reader; runs of pieces it does not cover go to micromark together, at
  // least `pieceSize` characters at a time.
  const cuts: Cut[] = [{ offset: 0, line: 1 }, ...candidates];
  const count = cuts.length;
  const endOf = (k: number) => (k + 1 < count ? cuts[k + 1]!.offset : text.length);
  const frontLine = (k: number) => (k === 0 && front !== null ? front.closingLine : null);
  // The fast reader places its nodes where the piece sits (micromark's are moved when joined).
  const startOf = (offset: number, line: number): PieceStart =>
    offset === 0 ? { line: 0, offset: 0 } : { line: line - 1, offset: offset - bom };
  // Every top-level block of a piece must end before the piece's trailing blank lines.
  const clean = (tree: Root, from: number, to: number, shift = 0) => {
    if (to >= count) return true;
    const last = tree.children[tree.children.length - 1];
    const limit = lastContentEnd(text, cuts[from]!.offset, cuts[to]!.offset) - (from === 0 ? bom : 0);
    return !last || (last.position?.end.offset ?? Infinity) - shift <= limit;
  };
  const guess = guessLabels(text);
  if (known) {
    for (const id of known.definitions.keys()) guess.defined.add(id);
    for (const id of known.footnotes) guess.footnotes.add(id);
  }
  const tryFast = (k: number): Piece | null => {
    if (!fast) return null;
    const labels = newLabelState(guess.defined, guess.footnotes);
    const at = startOf(cuts[k]!.offset, cuts[k]!.line);
    const tree = fastParse(text.slice(cuts[k]!.offset, endOf(k)), fastLabels(labels), frontLine(k), at);
    if (!tree || !clean(tree, k, k + 1, at.offset)) return null;
    labels.installed = true;
    labels.fastRead = true;
    return { start: cuts[k]!.offset, end: endOf(k), line: cuts[k]!.line, tree, labels };
  };

  const pieces: Piece[] = [];
  let peeked: { k: number; piece: Piece } | null = null;
  let i = 0;
  while (i < count) {
    const quick = peeked && peeked.k === i ? peeked.piece : tryFast(i);
    peeked = null;
    if (quick) {
      pieces.push(quick);
      i++;
      continue;
    }
    let j = i + 1;
    while (j < count && cuts[j]!.offset - cuts[i]!.offset < pieceSize) {
      const next = tryFast(j);
      if (next) {
        peeked = { k: j, piece: next };
        break;
      }
      j++;
    }
    let failures = 0;
    for (;;) {
      const from = cuts[i]!.offset;
      const to = j < count ? cuts[j]!.offset : text.length;
      const labels = newLabelState(guess.defined, guess.footnotes);
      const tree = parseText(text.slice(from, to), syntax, i === 0 && front !== null, labels);
      if (!clean(tree, i, j)) {
        // Something runs across the cut: take in more pieces, more each time,
        // so that a long unclosed block costs a bounded number of parses.
        const more = Math.min(2 ** failures, count - j);
        j += more;
        if (stats) stats.droppedCuts += more;
        failures++;
        peeked = null;
        continue;
      }
      if (!labels.installed && text.slice(from, to).includes("[")) {
        // The hook never ran, so labels were not tracked: take the slow road.
        return parseWhole(text, syntax, known);
      }
      pieces.push({ start: from, end: to, line: cuts[i]!.line, tree, labels });
      break;
    }
    i = j;
  }

  // The labels the document really defines; pieces that missed one of them,
  // or relied on a guessed one that is not defined, are parsed again.
  const defined = new Set<string>(known?.definitions.keys());
  const footnotes = new Set<string>(known?.footnotes);
  for (const piece of pieces) definedLabels(piece.tree, defined, footnotes);
  for (let k = 0; k < pieces.length; k++) {
    const piece = pieces[k]!;
    const { misses, footnoteMisses, seedHits, footnoteSeedHits } = piece.labels;
    let stale = false;
    if (misses) for (const id of misses) if (defined.has(id)) stale = true;
    if (footnoteMisses) for (const id of footnoteMisses) if (footnotes.has(id)) stale = true;
    if (seedHits) for (const id of seedHits) if (!defined.has(id)) stale = true;
    if (footnoteSeedHits) for (const id of footnoteSeedHits) if (!footnotes.has(id)) stale = true;
    if (!stale) continue;
    piece.labels = newLabelState(defined, footnotes);
    piece.tree = parsePiece(
      text.slice(piece.start, piece.end),
      syntax,
      k === 0 && front !== null ? front.closingLine : null,
      piece.labels,
      fast,
      startOf(piece.start, piece.line),
    );
    if (stats) stats.reparsed++;
  }
  if (stats) {
    stats.pieces = pieces.length;
    stats.fast = pieces.filter((piece) => piece.labels.fastRead).length;
  }

  const children: RootContent[] = [];
  for (let k = 0; k < pieces.length; k++) {
    const piece = pieces[k]!;
    if (k > 0 && !piece.labels.fastRead) shiftTree(piece.tree, piece.line - 1, piece.start - bom);
    for (const child of piece.tree.children) children.push(child);
  }
  const first = pieces[0]!.tree;
  const last = pieces[pieces.length - 1]!;
  const endPoint = last.tree.position!.end;
  return {
    type: "root",
    children,
    position: {
      start: first.position!.start,
      end: {
        line: endPoint.line + last.line - 1,
        column: endPoint.column,
        offset: endPoint.offset! + last.start - bom,
      },
    },
  };
}
