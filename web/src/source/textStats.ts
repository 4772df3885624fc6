// Word counts of the source text as the reader sees it: the text of every
// leaf block without its markup, link destinations or front matter, by the
// same counting rules as the WYSIWYG view.
import type { ChangeSet, Text } from "@codemirror/state";
import type { SyntaxNode } from "@lezer/common";
import { TextCounter } from "../editor/stats/countText";
import type { TextCounts } from "../editor/stats/textStats";

export function zeroCounts(): TextCounts {
  return { words: 0, charsNoSpace: 0, charsWithSpace: 0, paragraphs: 0 };
}

export function addCounts(sum: TextCounts, counts: TextCounts): void {
  sum.words += counts.words;
  sum.charsNoSpace += counts.charsNoSpace;
  sum.charsWithSpace += counts.charsWithSpace;
  sum.paragraphs += counts.paragraphs;
}

const CONTAINERS = new Set(["Document", "Blockquote", "BulletList", "OrderedList", "ListItem", "Table", "TableHeader", "TableRow"]);
const LEAVES = new Set(["Paragraph", "TableCell", "Task"]);
const HEADING = /^(?:ATX|Setext)Heading[1-6]$/;
/** Markup that is no text. */
const MARKUP = new Set([
  "HeaderMark",
  "EmphasisMark",
  "CodeMark",
  "StrikethroughMark",
  "QuoteMark",
  "ListMark",
  "TaskMarker",
  "TableDelimiter",
  "LinkMark",
  "FootnoteMark",
  "FootnoteLabel",
  "InlineMathMark",
  "LinkTitle",
  "LinkLabel",
  "Comment",
  "ProcessingInstruction",
  "TocMarker",
]);
/** Inline nodes that separate the text around them and count nothing themselves. */
const SEPARATORS = new Set(["Image", "InlineMath", "HardBreak", "HTMLTag", "FootnoteReference"]);

/** A piece of a block's text: a range of the document, a decoded character, or a break between runs. */
type Piece = { from: number; to: number; text?: string } | null;

let decoder: HTMLTextAreaElement | null = null;

/** The character a character entity stands for. */
function decodeEntity(entity: string): string {
  if (entity.startsWith("&#")) {
    const hex = entity[2] === "x" || entity[2] === "X";
    const code = parseInt(entity.slice(hex ? 3 : 2, -1), hex ? 16 : 10);
    return code > 0 && code <= 0x10ffff && !(code >= 0xd800 && code <= 0xdfff) ? String.fromCodePoint(code) : "\ufffd";
  }
  decoder ??= document.createElement("textarea");
  decoder.innerHTML = entity;
  return decoder.value;
}

/** The pieces of an inline container's text between `from` and `to`. */
function inlinePieces(doc: Text, node: SyntaxNode, out: Piece[]): void {
  let pos = node.from;
  const isLink = node.name === "Link";
  let linkMarks = 0;
  for (let child = node.firstChild; child; child = child.nextSibling) {
    if (child.from > pos) out.push({ from: pos, to: child.from });
    pos = child.to;
    const name = child.name;
    if (name === "LinkMark" && isLink && ++linkMarks === 2) {
      // After the closing bracket come the destination and title, or a label.
      pos = node.to;
      break;
    }
    if (MARKUP.has(name)) continue;
    if (name === "URL") {
      // The address of a link or image is no text; an autolink's is its text.
      if (node.name !== "Link" && node.name !== "Image") out.push({ from: child.from, to: child.to });
      continue;
    }
    if (SEPARATORS.has(name)) {
      out.push(null);
      continue;
    }
    if (name === "Escape") {
      out.push({ from: child.from + 1, to: child.to });
      continue;
    }
    if (name === "Entity") {
      out.push({ from: child.from, to: child.to, text: decodeEntity(doc.sliceString(child.from, child.to)) });
      continue;
    }
    inlinePieces(doc, child, out);
  }
  if (pos < node.to) out.push({ from: pos, to: node.to });
}

/** The code text of a code block: fenced code's content, indented code without up to four spaces per line. */
function codePieces(doc: Text, node: SyntaxNode, out: Piece[]): void {
  const indented = node.name === "CodeBlock";
  for (let child = node.firstChild; child; child = child.nextSibling) {
    if (child.name !== "CodeText") continue;
    if (!indented) {
      out.push({ from: child.from, to: child.to });
      continue;
    }
    for (let pos = child.from; pos < child.to;) {
      const line = doc.lineAt(pos);
      const end = Math.min(line.to, child.to);
      let start = pos;
      // The first line's code text starts after the indentation; later lines carry theirs.
      if (pos === line.from || pos > child.from) {
        let spaces = 0;
        while (spaces < 4 && start < end && doc.sliceString(start, start + 1) === " ") {
          start++;
          spaces++;
        }
      }
      out.push({ from: start, to: end });
      if (end < child.to) out.push({ from: end, to: end + 1 });
      pos = end + 1;
    }
  }
}

function isMermaid(doc: Text, node: SyntaxNode): boolean {
  const info = node.getChild("CodeInfo");
  return info !== null && doc.sliceString(info.from, info.to).trim().toLowerCase() === "mermaid";
}

const counter = new TextCounter();
const BREAK = /[ \t]*(?:\r\n|\r|\n)[ \t]*/;

/** Counts pieces of one block, clipped to [from, to]. */
function countPieces(doc: Text, pieces: readonly Piece[], from: number, to: number): TextCounts {
  const texts: (string | null)[] = [];
  for (const piece of pieces) {
    if (piece === null) {
      texts.push(null);
      continue;
    }
    if (piece.to <= from || piece.from >= to) {
      if (piece.from === piece.to && piece.from >= from && piece.from <= to) texts.push(null);
      continue;
    }
    if (piece.text !== undefined) {
      texts.push(piece.text);
      continue;
    }
    const lines = doc.sliceString(Math.max(from, piece.from), Math.min(to, piece.to), "\n").split(BREAK);
    lines.forEach((line, i) => {
      if (i > 0) texts.push(null);
      texts.push(line);
    });
  }
  // The block's leading and trailing blanks go.
  const blank = (t: string | null | undefined) => t === null || t === undefined || t.trim() === "";
  let first = 0;
  while (first < texts.length && blank(texts[first])) first++;
  let last = texts.length - 1;
  while (last >= first && blank(texts[last])) last--;
  counter.reset();
  for (let i = first; i <= last; i++) {
    let text = texts[i];
    if (text === null || text === undefined) {
      counter.endRun();
      continue;
    }
    if (i === first) text = text.trimStart();
    if (i === last) text = text.trimEnd();
    counter.add(text);
  }
  return {
    words: counter.words,
    charsNoSpace: counter.charsNoSpace,
    charsWithSpace: counter.charsWithSpace,
    paragraphs: counter.charsNoSpace > 0 ? 1 : 0,
  };
}

/** The pieces of a leaf block, or null for a block that counts nothing. */
function leafPieces(doc: Text, node: SyntaxNode): Piece[] | null {
  const name = node.name;
  const out: Piece[] = [];
  if (name === "FencedCode" || name === "CodeBlock") {
    if (name === "FencedCode" && isMermaid(doc, node)) return null;
    codePieces(doc, node, out);
    return out;
  }
  if (LEAVES.has(name) || HEADING.test(name)) {
    inlinePieces(doc, node, out);
    return out;
  }
  return null;
}

/**
 * Counts the leaf blocks of `node` (a top-level block or the document)
 * that lie in [from, to] and after `skipTo` (the front matter's end).
 */
export function countNode(doc: Text, node: SyntaxNode, from: number, to: number, skipTo: number): TextCounts {
  const sum = zeroCounts();
  const visit = (n: SyntaxNode): void => {
    if (n.to <= skipTo || n.to < from || n.from > to) return;
    if (CONTAINERS.has(n.name)) {
      // Only the children overlapping [from, to]: a selection in a long text costs its own blocks, not a walk over all of them.
      const first = from > n.from ? (n.childBefore(from) ?? n.firstChild) : n.firstChild;
      for (let child = first; child && child.from <= to; child = child.nextSibling) visit(child);
      return;
    }
    if (n.from <= skipTo) return;
    const pieces = leafPieces(doc, n);
    if (pieces) addCounts(sum, countPieces(doc, pieces, from, to));
  };
  visit(node);
  return sum;
}

/** Plain text: every line counted; a paragraph at each non-blank line after a blank one or at the start. */
export function countPlain(doc: Text, from = 0, to = doc.length): TextCounts {
  counter.reset();
  let paragraphs = 0;
  let afterBlank = true;
  const start = doc.lineAt(from).number;
  const end = doc.lineAt(to).number;
  for (let n = start; n <= end; n++) {
    const line = doc.line(n);
    const text = line.text.slice(Math.max(from, line.from) - line.from, Math.min(to, line.to) - line.from);
    const blank = line.text.trim() === "";
    if (!blank && afterBlank && text.trim() !== "") paragraphs++;
    afterBlank = blank;
    counter.endRun();
    counter.add(text);
  }
  return { words: counter.words, charsNoSpace: counter.charsNoSpace, charsWithSpace: counter.charsWithSpace, paragraphs };
}

/** Counts of whole lines `first` to `last`, a paragraph starting where a non-blank line follows a blank one (or the start). */
function countPlainLines(doc: Text, first: number, last: number): TextCounts {
  if (first > last) return zeroCounts();
  counter.reset();
  let paragraphs = 0;
  let afterBlank = first === 1 || doc.line(first - 1).text.trim() === "";
  for (let n = first; n <= last; n++) {
    const text = doc.line(n).text;
    const blank = text.trim() === "";
    if (!blank && afterBlank) paragraphs++;
    afterBlank = blank;
    counter.endRun();
    counter.add(text);
  }
  return { words: counter.words, charsNoSpace: counter.charsNoSpace, charsWithSpace: counter.charsWithSpace, paragraphs };
}

/**
 * The plain-text counts of `doc`, from those of `old` and the changes
 * leading from it: lines count on their own, so only the changed lines are
 * counted again, with the line after them (whether it starts a paragraph
 * may have changed).
 */
export function updatePlainCounts(old: Text, counts: TextCounts, changes: ChangeSet, doc: Text): TextCounts {
  let fromA = Infinity;
  let toA = -1;
  let fromB = Infinity;
  let toB = -1;
  changes.iterChangedRanges((fa, ta, fb, tb) => {
    fromA = Math.min(fromA, fa);
    toA = Math.max(toA, ta);
    fromB = Math.min(fromB, fb);
    toB = Math.max(toB, tb);
  });
  if (toA < 0) return { ...counts };
  const firstA = old.lineAt(fromA).number;
  const lastA = Math.min(old.lines, old.lineAt(toA).number + 1);
  const firstB = doc.lineAt(fromB).number;
  const lastB = Math.min(doc.lines, doc.lineAt(toB).number + 1);
  const sum = { ...counts };
  const gone = countPlainLines(old, firstA, lastA);
  const added = countPlainLines(doc, firstB, lastB);
  sum.words += added.words - gone.words;
  sum.charsNoSpace += added.charsNoSpace - gone.charsNoSpace;
  sum.charsWithSpace += added.charsWithSpace - gone.charsWithSpace;
  sum.paragraphs += added.paragraphs - gone.paragraphs;
  return sum;
}
