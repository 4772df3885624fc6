// What "reads back to the same document" means. Two documents are the same
// when their canonical forms are equal: the form forgets what Markdown cannot
// tell apart or what the writer is free to choose (list spacing and labels,
// heading ids, the delimiter character of emphasis, how text is split into
// nodes, blank paragraphs, blanks at the edges of a text block, the fence
// length of inline math) and keeps everything a reader would see.
//
// A line ending inside a code span is a blank (as every reader shows it).
// Line endings inside code, math, HTML, front matter and image attributes are
// compared as line feeds: the file's line ending is chosen by the writer for
// the whole file, so a "\r\n" file read back must equal the document it was
// written from even where that document held a line feed typed in the editor.

import type { Mark, Node } from "@milkdown/kit/prose/model";
import { footnoteKey } from "../model/footnotes";

const IGNORED_NODE_ATTRS: Record<string, readonly string[]> = {
  heading: ["id"],
  math_block: ["fenceOnText"],
  list_item: ["spread", "label", "listType"],
  bullet_list: ["spread"],
  ordered_list: ["spread"],
};

const IGNORED_MARK_ATTRS: Record<string, readonly string[]> = {
  strong: ["marker"],
  emphasis: ["marker"],
  link: ["reference"],
};

// A line ending inside inline math that would start a block construct if the
// math were written across lines; the writer turns it into a blank.
const BLOCK_START_EOL =
  /(?:\r\n|\r|\n)(?=[ \t]*(?:[#=>[_`~]|<[!/?A-Za-z]|\*[ \t\r\n*]|\+[ \t\r\n]|-[ \t\r\n:|-]|:-|\|[\t :-]|\$\$|\d+\.(?:[ \t\r\n]|$)|\d+\)))/g;

const EOL = /\r\n?/g;
const WHITESPACE_RUNS = /(\s+)/u;
const BLANK = /^\s*$/u;
// Whitespace as the writer's placeholders carry it counts as blank too.
const BLANK_OR_PLACEHOLDER = /^[\s\uE000-\uE004]*$/u;

function lf(text: string): string {
  return text.includes("\r") ? text.replace(EOL, "\n") : text;
}

function attrsOf(name: string, attrs: Record<string, unknown>, ignored: Record<string, readonly string[]>): Record<string, unknown> | null {
  const skip = ignored[name];
  let out: Record<string, unknown> | null = null;
  for (const key of Object.keys(attrs)) {
    if (skip?.includes(key)) continue;
    (out ??= {})[key] = attrs[key];
  }
  return out;
}

function markKey(marks: readonly Mark[]): string {
  if (marks.length === 0) return "";
  return marks
    .map((mark) => {
      const attrs = attrsOf(mark.type.name, mark.attrs, IGNORED_MARK_ATTRS);
      return attrs ? `${mark.type.name}${JSON.stringify(attrs)}` : mark.type.name;
    })
    .join(",");
}

const CODE_MARK_KEY = "inlineCode";

/** A paragraph holding only whitespace text and hard breaks (or nothing). */
export function isBlankParagraph(node: Node): boolean {
  if (node.type.name !== "paragraph") return false;
  let blank = true;
  node.forEach((child) => {
    if (!blank) return;
    if (child.type.name === "hardbreak") return;
    if (child.isText && BLANK_OR_PLACEHOLDER.test(child.text ?? "") && !child.marks.some((m) => m.type.spec.code)) return;
    // Blank inline math is not written at all.
    if (child.type.name === "math_inline" && /^[ \t\r\n]*$/.test(child.textContent)) return;
    blank = false;
  });
  return blank;
}

interface Run {
  kind: "t";
  text: string;
  marks: string;
  space: boolean;
}

type Item = Run | { kind: "x"; value: unknown };

function pushText(items: Item[], text: string, marks: string, codeOnly: string): void {
  if (!text) return;
  for (const part of text.split(WHITESPACE_RUNS)) {
    if (!part) continue;
    const space = BLANK.test(part);
    const runMarks = space ? codeOnly : marks;
    const last = items[items.length - 1];
    if (last && last.kind === "t" && last.marks === runMarks) {
      last.text += part;
      last.space = last.space && space;
    } else {
      items.push({ kind: "t", text: part, marks: runMarks, space });
    }
  }
}

function mathText(text: string, inTable: boolean): string {
  const trimmed = text.replace(/^[ \t\r\n]+|[ \t\r\n]+$/g, "");
  return lf(inTable ? trimmed.replace(/\r\n|\r|\n/g, " ") : trimmed.replace(BLOCK_START_EOL, " "));
}

function inlineItems(block: Node, footnotes: ReadonlySet<string>, inTable: boolean): unknown[] {
  const items: Item[] = [];
  block.forEach((child) => {
    const name = child.type.name;
    const marks = markKey(child.marks);
    const codeOnly = child.marks.some((m) => m.type.name === CODE_MARK_KEY) ? CODE_MARK_KEY : "";
    if (child.isText) {
      // A line ending inside a code span reads as a blank.
      const text = codeOnly ? (child.text ?? "").replace(/\r\n|\r|\n/g, " ") : lf(child.text ?? "");
      pushText(items, text, marks, codeOnly);
    } else if (name === "html") {
      pushText(items, lf(child.attrs.value as string), marks, codeOnly);
    } else if (name === "hardbreak") {
      items.push({ kind: "x", value: ["br", Boolean(child.attrs.isInline)] });
    } else if (name === "math_inline") {
      // Blank math is not written at all.
      const math = mathText(child.textContent, inTable);
      if (math) items.push({ kind: "x", value: ["math", math] });
    } else if (name === "footnote_reference") {
      const label = child.attrs.label as string;
      if (footnotes.has(footnoteKey(label))) items.push({ kind: "x", value: ["fn", label, marks] });
      else pushText(items, `[^${label}]`, marks, codeOnly);
    } else {
      const attrs = attrsOf(name, child.attrs, {});
      for (const [key, value] of Object.entries(attrs ?? {})) if (typeof value === "string") attrs![key] = lf(value);
      items.push({ kind: "x", value: [name, attrs, marks] });
    }
  });
  // Blanks and breaks at the edges of a text block: Markdown has no way to write them.
  const edge = (item: Item | undefined) =>
    item !== undefined &&
    ((item.kind === "t" && item.space && !item.marks) || (item.kind === "x" && (item.value as unknown[])[0] === "br"));
  while (edge(items[0])) items.shift();
  while (edge(items[items.length - 1])) items.pop();
  // Blanks at the end of a line are dropped by every reader.
  for (let i = items.length - 1; i > 0; i--) {
    const item = items[i]!;
    const before = items[i - 1]!;
    if (item.kind === "x" && (item.value as unknown[])[0] === "br" && before.kind === "t" && !before.marks) {
      before.text = before.text.replace(/\s+$/u, "");
      if (!before.text) items.splice(i - 1, 1);
    }
  }
  const first = items[0];
  if (first?.kind === "t" && !first.marks.split(",").includes(CODE_MARK_KEY)) first.text = first.text.replace(/^\s+/u, "");
  const last = items[items.length - 1];
  if (last?.kind === "t" && !last.marks.split(",").includes(CODE_MARK_KEY)) last.text = last.text.replace(/\s+$/u, "");
  const out: unknown[] = [];
  for (const item of items) {
    if (item.kind === "x") out.push(item.value);
    else if (item.text) out.push(item.marks ? [item.text, item.marks] : item.text);
  }
  return out;
}

export function definedFootnotes(doc: Node): Set<string> {
  const keys = new Set<string>();
  doc.descendants((node) => {
    if (node.type.name === "footnote_definition") keys.add(footnoteKey(node.attrs.label as string));
    return !node.isTextblock;
  });
  return keys;
}

function nodeForm(node: Node, footnotes: ReadonlySet<string>, inTable: boolean): unknown {
  const name = node.type.name;
  const attrs = attrsOf(name, node.attrs, IGNORED_NODE_ATTRS);
  const form: unknown[] = [name];
  if (attrs) form.push(attrs);
  if (node.type.spec.code) {
    form.push(lf(node.textContent));
  } else if (node.isTextblock) {
    form.push(inlineItems(node, footnotes, inTable));
  } else if (!node.isLeaf) {
    const table = inTable || name === "table";
    const content: unknown[] = [];
    node.forEach((child) => {
      if (isBlankParagraph(child) && !(table && child.type.name === "paragraph")) return;
      content.push(nodeForm(child, footnotes, table));
    });
    form.push(content);
  }
  return form;
}

/** The canonical form of `node` (a document or one of its blocks), as a comparable string. */
export function canonicalForm(node: Node, footnotes?: ReadonlySet<string>): string {
  const keys = footnotes ?? definedFootnotes(node);
  return JSON.stringify(nodeForm(node, keys, false));
}

/** Canonical forms of a document's top-level blocks (blank paragraphs skipped). */
export function canonicalBlocks(doc: Node): string[] {
  const keys = definedFootnotes(doc);
  const out: string[] = [];
  doc.forEach((child) => {
    if (!isBlankParagraph(child)) out.push(JSON.stringify(nodeForm(child, keys, false)));
  });
  return out;
}

export interface TextBlockForms {
  /** The canonical form with every text block's content left out. */
  structure: string;
  /** The text blocks (not code) in document order, with their canonical forms. */
  blocks: { node: Node; form: string }[];
}

/** The document's text blocks and its block structure, for finding which blocks read back differently. */
export function textBlockForms(doc: Node): TextBlockForms {
  const footnotes = definedFootnotes(doc);
  const blocks: TextBlockForms["blocks"] = [];
  const shape = (node: Node, inTable: boolean): unknown => {
    const name = node.type.name;
    if (node.isTextblock && !node.type.spec.code) {
      blocks.push({ node, form: JSON.stringify(nodeForm(node, footnotes, inTable)) });
      return name;
    }
    if (node.isLeaf || node.type.spec.code) return nodeForm(node, footnotes, inTable);
    const table = inTable || name === "table";
    const content: unknown[] = [];
    node.forEach((child) => {
      if (isBlankParagraph(child) && !(table && child.type.name === "paragraph")) return;
      content.push(shape(child, table));
    });
    return [name, attrsOf(name, node.attrs, IGNORED_NODE_ATTRS), content];
  };
  const structure = JSON.stringify(shape(doc, false));
  return { structure, blocks };
}

function sameValue(a: unknown, b: unknown): boolean {
  return a === b || (typeof a === "object" && typeof b === "object" && a !== null && b !== null && JSON.stringify(a) === JSON.stringify(b));
}

function sameAttrs(a: Record<string, unknown>, b: Record<string, unknown>): boolean {
  const keys = Object.keys(a);
  return keys.length === Object.keys(b).length && keys.every((key) => sameValue(a[key], b[key]));
}

function sameMarks(a: readonly Mark[], b: readonly Mark[]): boolean {
  return a.length === b.length && a.every((mark, i) => mark.type.name === b[i]!.type.name && sameAttrs(mark.attrs, b[i]!.attrs));
}

/**
 * Whether two nodes are equal, node for node, attribute for attribute: as
 * `eq`, but also across schemas (the editor's and the reader's are two).
 */
function sameNodes(a: Node, b: Node): boolean {
  if (a === b) return true;
  if (a.type.name !== b.type.name || a.childCount !== b.childCount || !sameMarks(a.marks, b.marks)) return false;
  if (a.isText) return a.text === b.text;
  if (!sameAttrs(a.attrs, b.attrs)) return false;
  for (let i = 0; i < a.childCount; i++) if (!sameNodes(a.child(i), b.child(i))) return false;
  return true;
}

/**
 * Whether `a` and `b` have the same canonical form, given the defined
 * footnotes: equal nodes are, and containers are compared child by child, so
 * that one changed row of a long table costs the forms of that row alone.
 */
export function sameForm(a: Node, b: Node, footnotes: ReadonlySet<string>, inTable = false): boolean {
  if (sameNodes(a, b)) return true;
  const name = a.type.name;
  if (name !== b.type.name || a.isTextblock || a.isLeaf || a.type.spec.code || b.isTextblock || b.isLeaf || b.type.spec.code)
    return JSON.stringify(nodeForm(a, footnotes, inTable)) === JSON.stringify(nodeForm(b, footnotes, inTable));
  if (JSON.stringify(attrsOf(name, a.attrs, IGNORED_NODE_ATTRS)) !== JSON.stringify(attrsOf(name, b.attrs, IGNORED_NODE_ATTRS)))
    return false;
  const table = inTable || name === "table";
  const kept = (node: Node) => {
    const out: Node[] = [];
    node.forEach((child) => {
      if (!(isBlankParagraph(child) && !(table && child.type.name === "paragraph"))) out.push(child);
    });
    return out;
  };
  const left = kept(a);
  const right = kept(b);
  return left.length === right.length && left.every((child, i) => sameForm(child, right[i]!, footnotes, table));
}

/** Whether two documents read the same (see the top of this file). */
export function sameContent(a: Node, b: Node): boolean {
  if (a === b) return true;
  return canonicalForm(a) === canonicalForm(b);
}

/** The strict form: every node, attribute and character as it is. */
export function strictForm(node: Node): string {
  return JSON.stringify(node.toJSON());
}
