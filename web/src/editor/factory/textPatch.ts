// A changed block whose only change is in the text of its words (a Replace
// All, typing), written as its old source with just those characters
// replaced: every byte of hand-made formatting around them stays, and the
// save writes and merges nothing for it. Where each changed character sits
// in the source is found by a scan of the source against the block's text,
// or, where that fails, by reading the source. A change is taken only where
// the old characters stand there verbatim and the new ones are letters,
// digits, spaces or plain punctuation. Anything else (a mark, an attribute
// or the structure changed, other punctuation typed, text behind an escape
// or an entity) is left to the writer. The caller reads the result back like
// any written text, and writes the block when it reads wrong.

import type { Node } from "@milkdown/kit/prose/model";
import type { Nodes } from "mdast";
import { displayWidth } from "../markdown/displayWidth";
import type { DocumentLabels } from "../markdown/labels";
import { parseMdast } from "../markdown/pipeline";
import type { Edit } from "../merge";
import { diffChars } from "../merge";

/** mdast nodes whose `value` is the text of editor text nodes (in document order). */
const TEXT_VALUES = new Set(["text", "inlineCode", "code", "math", "inlineMath", "yaml"]);
/** Of those, the ones a change may be patched into. */
const PATCHABLE = new Set(["text", "inlineCode", "code"]);

// Punctuation the writer escapes only where it would change what the text
// reads as (a list marker, an autolink), which the read-back of the patched
// text catches; the other ASCII punctuation it escapes wherever it might
// start a construct, so a patch writing that could differ from a write that
// reads the same.
const PLAIN_PUNCTUATION = new Set([..." .,;:'\"?()/%@-+"].map((c) => c.charCodeAt(0)));

/** Whether a patch may write `text`: no control characters, no line endings, no punctuation but the plain kinds. */
function writable(text: string): boolean {
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    const ascii = c < 0x80 && !(c >= 0x30 && c <= 0x39) && !(c >= 0x41 && c <= 0x5a) && !(c >= 0x61 && c <= 0x7a);
    if (ascii && !PLAIN_PUNCTUATION.has(c)) return false;
  }
  return true;
}

const isAsciiPunctuation = (c: string) => /^[!-/:-@[-`{-~]$/.test(c);

/** Attributes the editor derives from the text rather than reads (a heading's id follows its words). */
const DERIVED: Readonly<Record<string, readonly string[]>> = {
  heading: ["id"],
  list_item: ["spread", "label", "listType"],
  bullet_list: ["spread"],
  ordered_list: ["spread"],
};

function sameAttrs(type: string, a: Node["attrs"], b: Node["attrs"]): boolean {
  if (a === b) return true;
  const derived = DERIVED[type] ?? [];
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  return keys.every((key) => derived.includes(key) || a[key] === b[key] || JSON.stringify(a[key]) === JSON.stringify(b[key]));
}

interface TextChange {
  /** Where the old text node starts in the old block's text (its text nodes joined). */
  start: number;
  old: string;
  next: string;
}

/**
 * Walks the two blocks in step: the changed text nodes, with the old block's
 * text; null when anything but text differs.
 */
function textChanges(old: Node, next: Node): { changes: TextChange[]; text: string } | null {
  const changes: TextChange[] = [];
  const texts: string[] = [];
  let offset = 0;
  const walk = (a: Node, b: Node, inTable: boolean): boolean => {
    if (a.type !== b.type || !a.sameMarkup(b)) {
      if (a.type !== b.type || !sameAttrs(a.type.name, a.attrs, b.attrs) || a.marks.length !== b.marks.length) return false;
      if (!a.marks.every((mark, i) => mark.eq(b.marks[i]!))) return false;
    }
    if (a.isText) {
      const text = a.text!;
      if (text !== b.text) {
        // A link whose address is its text (an autolink) would change its address too.
        if (a.marks.some((mark) => Object.values(mark.attrs).some((value) => typeof value === "string" && value.includes(text))))
          return false;
        // A table's columns stay lined up only while its cells keep their widths; else the writer lines them up again.
        if (inTable && displayWidth(text) !== displayWidth(b.text!)) return false;
        changes.push({ start: offset, old: text, next: b.text! });
      }
      texts.push(text);
      offset += text.length;
      return true;
    }
    if (a === b) {
      a.descendants((child) => {
        if (child.isText) {
          texts.push(child.text!);
          offset += child.text!.length;
        }
      });
      return true;
    }
    if (a.childCount !== b.childCount) return false;
    const table = inTable || a.type.name === "table";
    for (let i = 0; i < a.childCount; i++) if (!walk(a.child(i), b.child(i), table)) return false;
    return true;
  };
  return walk(old, next, false) ? { changes, text: texts.join("") } : null;
}

/** Where each character of a value begins in the source (and, at its length, where it ends); -1 where unknown. */
type Places = Int32Array;

interface Segment {
  /** Where the value starts in the joined values. */
  start: number;
  value: string;
  type: string;
  /** Its places in the source; null when they cannot be told. */
  places: () => Places | null;
}

const blank = (c: string | undefined) => c === " " || c === "\t";
const lineEnd = (c: string | undefined) => c === "\n" || c === "\r";

/**
 * `value` read from `source` at `from` (not beyond `to`), character by
 * character: escapes before punctuation, and the blanks around a line
 * ending that reading drops, are stepped over. Null unless all of it is.
 */
function alignForward(source: string, from: number, to: number, value: string): Places | null {
  const at = new Int32Array(value.length + 1).fill(-1);
  let i = from;
  let j = 0;
  while (j < value.length) {
    if (i >= to) return null;
    const c = value[j]!;
    if (source[i] === "\\" && i + 1 < to && isAsciiPunctuation(source[i + 1]!)) {
      if (source[i + 1] !== c) return null;
      at[j++] = i;
      i += 2;
    } else if (source[i] === c) {
      if (at[j]! < 0) at[j] = i;
      j++;
      i++;
    } else if (lineEnd(c) && (blank(source[i]) || (c === "\n" && source[i] === "\r"))) {
      // Blanks before a line ending: an insertion at the end of the line goes before them.
      if (at[j]! < 0) at[j] = i;
      i++;
    } else if (j > 0 && lineEnd(value[j - 1]) && (blank(source[i]) || source[i] === ">")) {
      // A continuation line's indentation or quote markers.
      i++;
    } else return null;
  }
  at[j] = i;
  return at;
}

/** Like `alignForward`, from both ends of a value that spans `from`…`to` exactly, as far as each gets. */
function alignBothWays(source: string, from: number, to: number, value: string): Places {
  const forward = alignForward(source, from, to, value);
  if (forward && forward[value.length] === to) return forward;
  const at = new Int32Array(value.length + 1).fill(-1);
  let i = from;
  let j = 0;
  while (j < value.length && i < to) {
    const c = value[j]!;
    if (source[i] === "\\" && i + 1 < to && isAsciiPunctuation(source[i + 1]!)) {
      if (source[i + 1] !== c) break;
      at[j++] = i;
      i += 2;
    } else if (source[i] === c) {
      at[j++] = i++;
    } else break;
  }
  i = to;
  j = value.length;
  at[j] = to;
  while (j > 0 && i > from) {
    const c = value[j - 1]!;
    if (source[i - 1] !== c) break;
    let slashes = 0;
    while (i - 2 - slashes >= from && source[i - 2 - slashes] === "\\") slashes++;
    if (isAsciiPunctuation(c) && slashes % 2 === 1) {
      at[--j] = i - 2;
      i -= 2;
    } else {
      at[--j] = --i;
    }
  }
  return at;
}

function rangeOf(node: Nodes | undefined, shift: number): { from: number; to: number } | null {
  const from = node?.position?.start.offset;
  const to = node?.position?.end.offset;
  return from === undefined || to === undefined ? null : { from: from + shift, to: to + shift };
}

/** Where the value stands verbatim, and once, in `from`…`to`: its places; else null. */
function verbatimPlaces(source: string, from: number, to: number, value: string): Places | null {
  // Searched in the node's own range: a search for the second occurrence ran
  // on to the end of the source, once per value, quadratic in a long file.
  const region = source.slice(from, to);
  const at = region.indexOf(value);
  if (at < 0 || region.indexOf(value, at + 1) >= 0) return null;
  const places = new Int32Array(value.length + 1);
  for (let j = 0; j <= value.length; j++) places[j] = from + at + j;
  return places;
}

function lazy<T>(make: () => T): () => T {
  let done = false;
  let value: T;
  return () => {
    if (!done) {
      value = make();
      done = true;
    }
    return value;
  };
}

/**
 * The mdast values that make the editor's text, in order, each with a way
 * to its places in the source. Texts that lost their position when their
 * line endings became break nodes are placed as the run they were, from the
 * positioned node before them (or their parent's start).
 */
function segmentsOf(tree: Nodes, source: string, shift: number): { segments: Segment[]; text: string } {
  const segments: Segment[] = [];
  const values: string[] = [];
  let offset = 0;
  const add = (node: Nodes & { value: string }, places: () => Places | null) => {
    segments.push({ start: offset, value: node.value, type: node.type, places });
    values.push(node.value);
    offset += node.value.length;
  };
  const isValue = (node: Nodes): node is Nodes & { value: string } =>
    "value" in node && typeof node.value === "string" && node.value !== "" && TEXT_VALUES.has(node.type);
  const visit = (parent: Nodes) => {
    if (!("children" in parent)) return;
    const children = parent.children as Nodes[];
    const parentRange = rangeOf(parent, shift);
    let anchor = parentRange?.from ?? -1;
    for (let c = 0; c < children.length; c++) {
      const node = children[c]!;
      const range = rangeOf(node, shift);
      if (range || !(node.type === "text" || node.type === "break")) {
        if (isValue(node)) {
          const value = node.value;
          const found = range;
          add(
            node,
            lazy(() =>
              !found
                ? null
                : node.type === "text"
                  ? alignBothWays(source, found.from, found.to, value)
                  : verbatimPlaces(source, found.from, found.to, value),
            ),
          );
        }
        visit(node);
        anchor = range?.to ?? -1;
        continue;
      }
      // A run of texts and breaks without positions: one text of the source, split at its line endings.
      let end = c;
      while (end < children.length && !rangeOf(children[end], shift) && (children[end]!.type === "text" || children[end]!.type === "break"))
        end++;
      const limit = rangeOf(children[end], shift)?.from ?? parentRange?.to ?? -1;
      let joined = "";
      const pieces: { node: Nodes & { value: string }; at: number }[] = [];
      for (let r = c; r < end; r++) {
        const piece = children[r]!;
        if (piece.type === "text") {
          pieces.push({ node: piece as Nodes & { value: string }, at: joined.length });
          joined += piece.value;
        } else joined += "\n";
      }
      const from = anchor;
      const run = lazy(() => (from < 0 || limit < from ? null : alignForward(source, from, limit, joined)));
      for (const piece of pieces) {
        if (!isValue(piece.node)) continue;
        const length = piece.node.value.length;
        add(piece.node, () => run()?.subarray(piece.at, piece.at + length + 1) ?? null);
      }
      anchor = -1;
      c = end - 1;
    }
  };
  visit(tree);
  return { segments, text: values.join("") };
}

type SourceEdit = { from: number; to: number; text: string };

/** The edit's old characters stand verbatim at `at`…`end` of the block's source. */
function verbatim(source: string, from: number, to: number, at: number, end: number, old: string): boolean {
  return at >= from && end >= at && end <= to && source.slice(at, end) === old;
}

const ALPHANUMERIC = /[\p{L}\p{N}]/u;
/** A list item's marker with a task box, or a number's, at a line's start (after indentation and quote markers). */
const LINE_PREFIX = /[ \t>]*(?:(?:[-+*]|\d{1,9}[.)])[ \t]+(?:\[[ xX]\][ \t]+)?)?/y;

/**
 * The edits placed by one scan of the source against the block's text: each
 * character of the text is the next source character that is it (or its
 * escape), stepping over anything but letters and digits, and over list
 * markers and task boxes at line starts. Cheaper than reading the block, and
 * what it places wrongly is caught where its characters are checked or by
 * the caller's read-back. Null when the scan fails.
 */
function placeByScan(
  source: string,
  from: number,
  to: number,
  text: string,
  changes: readonly TextChange[],
  diffs: readonly Edit[][],
): SourceEdit[] | null {
  const at = new Int32Array(text.length);
  const size = new Uint8Array(text.length);
  let i = from;
  let lineStart = true;
  for (let j = 0; j < text.length;) {
    if (i >= to) return null;
    if (lineStart) {
      LINE_PREFIX.lastIndex = i;
      const prefix = LINE_PREFIX.exec(source);
      if (prefix) i += prefix[0].length;
      lineStart = false;
      continue;
    }
    const c = text[j]!;
    const here = source[i]!;
    if (here === "\\" && i + 1 < to && isAsciiPunctuation(source[i + 1]!) && source[i + 1] === c) {
      at[j] = i;
      size[j++] = 2;
      i += 2;
    } else if (here === c) {
      at[j] = i++;
      size[j++] = 1;
    } else if (!ALPHANUMERIC.test(here)) {
      i++;
      if (here === "\n" || here === "\r") lineStart = here === "\n" || source[i] !== "\n";
    } else return null;
  }
  const edits: SourceEdit[] = [];
  for (let c = 0; c < changes.length; c++) {
    const change = changes[c]!;
    const nodeEnd = change.start + change.old.length;
    for (const edit of diffs[c]!) {
      const a = change.start + edit.from;
      const b = change.start + edit.to;
      const start = a < nodeEnd ? at[a]! : at[a - 1]! + size[a - 1]!;
      const end = b > a ? at[b - 1]! + size[b - 1]! : start;
      if (!verbatim(source, from, to, start, end, change.old.slice(edit.from, edit.to))) return null;
      edits.push({ from: start, to: end, text: edit.text });
    }
  }
  return edits;
}

/** The edits placed through the block read (its mdast positions). Null when that cannot be done for certain. */
function placeByReading(
  source: string,
  from: number,
  to: number,
  blockText: string,
  changes: readonly TextChange[],
  diffs: readonly Edit[][],
  read: () => OldTree | null,
): SourceEdit[] | null {
  const oldTree = read();
  if (!oldTree) return null;
  const { tree, shift } = oldTree;
  const { segments, text } = segmentsOf(tree, source, shift);
  if (text !== blockText) return null;

  const edits: SourceEdit[] = [];
  let s = 0;
  for (let c = 0; c < changes.length; c++) {
    const change = changes[c]!;
    for (const edit of diffs[c]!) {
      const a = change.start + edit.from;
      const b = change.start + edit.to;
      while (s < segments.length && segments[s]!.start + segments[s]!.value.length < a) s++;
      // The segment holding the whole edit and some of the changed text node
      // (an insertion where two segments meet goes with the one that is part of the node).
      const nodeStart = change.start;
      const nodeEnd = change.start + change.old.length;
      let segment: Segment | undefined;
      for (let t = s; t < segments.length && segments[t]!.start <= a; t++) {
        const candidate = segments[t]!;
        const end = candidate.start + candidate.value.length;
        if (b <= end && candidate.start < nodeEnd && end > nodeStart) {
          segment = candidate;
          break;
        }
      }
      if (!segment || !PATCHABLE.has(segment.type)) return null;
      const places = segment.places();
      if (!places) return null;
      const at = places[a - segment.start]!;
      const end = places[b - segment.start]!;
      const oldPart = change.old.slice(edit.from, edit.to);
      if (!verbatim(source, from, to, at, end, oldPart)) return null;
      edits.push({ from: at, to: end, text: edit.text });
    }
  }
  return edits;
}

/** An old block read: its mdast, whose offsets are those in the source less `shift`. */
export interface OldTree {
  tree: Nodes;
  shift: number;
}

/** `text` read for its mdast (offsets into `text`); null when it cannot be. */
export function readOld(text: string, labels: DocumentLabels | undefined): Nodes | null {
  if (text.startsWith("\uFEFF")) return null;
  try {
    return parseMdast(text, labels ? { knownLabels: labels } : {}).tree;
  } catch {
    return null;
  }
}

/**
 * `next`, the edited `old`, written as old's text (`source` from `from` to
 * `to`) with only its changed characters replaced; null when the change is
 * not one of text alone or cannot be placed in the source for certain.
 * `read` gives old's text read.
 */
export function patchText(old: Node, next: Node, source: string, from: number, to: number, read: () => OldTree | null): string | null {
  const walked = textChanges(old, next);
  if (!walked) return null;
  const { changes } = walked;
  if (changes.length === 0) return source.slice(from, to);
  // The new characters first: most changes that cannot be patched show there, before any reading.
  const diffs: Edit[][] = [];
  for (const change of changes) {
    const diff = diffChars(change.old, change.next);
    if (!diff || !diff.every((edit) => writable(edit.text))) return null;
    diffs.push(diff);
  }
  const edits =
    placeByScan(source, from, to, walked.text, changes, diffs) ?? placeByReading(source, from, to, walked.text, changes, diffs, read);
  if (!edits) return null;
  edits.sort((x, y) => x.from - y.from || x.to - y.to);
  let out = "";
  let last = from;
  for (const edit of edits) {
    if (edit.from < last) return null;
    out += source.slice(last, edit.from) + edit.text;
    last = edit.to;
  }
  return out + source.slice(last, to);
}
