// The pass over the mdast tree at the start of every compile, driven by the
// compile's serializer flags:
//   1. strong, emphasis and strike-through written as HTML tags, in chosen
//      blocks or everywhere;
//   2. ("restructure") inline nesting rewritten so that "*", "_" and "~"
//      delimiters read back as the same marks;
//   3. placeholders turned back into whitespace (character references at the
//      very edge of a delimiter mark);
//   4. text that must be escaped strictly marked for the text writer;
//   5. "$" that would pair into math across nodes marked for escaping.

import type { Parent, PhrasingContent, Root } from "mdast";
import { parseOpeningTag } from "../plugins/htmlMarks";
import type { SerializerFlags } from "./flags";
import { markDollarPairs } from "./dollarPairs";
import { sourceOf } from "./docToMdast";
import { KEEPABLE_WHITESPACE, PLACEHOLDERS, fromPlaceholders, placeholderReference, toPlaceholders } from "./placeholders";

type AnyNode = { type: string; children?: AnyNode[]; value?: string; data?: unknown; [key: string]: unknown };

const DELIMITED = new Set(["strong", "emphasis", "delete"]);
const HTML_DELIMITED: Record<string, string> = { strong: "htmlStrong", emphasis: "htmlEmphasis", delete: "htmlDelete" };
const HTML_MARKS = new Set(["underline", "superscript", "subscript", "highlight", "textColor", "kbd"]);
const PHRASING_BLOCKS = new Set(["paragraph", "heading", "tableCell"]);

const RANK: Record<string, number> = {
  underline: 0,
  superscript: 1,
  subscript: 2,
  highlight: 3,
  textColor: 4,
  kbd: 5,
  emphasis: 6,
  htmlEmphasis: 6,
  strong: 7,
  htmlStrong: 7,
  link: 9,
  delete: 10,
  htmlDelete: 10,
};

const WORD = /[^\s\p{P}\p{S}\uE000-\uE003]/u;
const TAG_BEFORE = /#\S+$/u;

function isParentNode(node: AnyNode): node is AnyNode & { children: AnyNode[] } {
  return Array.isArray(node.children);
}

function text(value: string): AnyNode {
  return { type: "text", value } as AnyNode;
}

function literal(value: string): AnyNode {
  return { type: "literal", value } as unknown as AnyNode;
}

function reference(char: string): string {
  return `&#x${char.codePointAt(0)!.toString(16).toUpperCase()};`;
}

// ---- 1. HTML delimiters -------------------------------------------------

function toHtmlDelimiters(node: AnyNode): void {
  if (HTML_DELIMITED[node.type]) (node as { type: string }).type = HTML_DELIMITED[node.type]!;
  if (isParentNode(node)) for (const child of node.children) toHtmlDelimiters(child);
}

function applyHtmlDelimiters(node: AnyNode, chosen: SerializerFlags["htmlDelimiters"]): void {
  if (!chosen) return;
  if (chosen === "all") {
    toHtmlDelimiters(node);
    return;
  }
  if (PHRASING_BLOCKS.has(node.type)) {
    const source = sourceOf(node);
    if (source && chosen.has(source)) toHtmlDelimiters(node);
    return;
  }
  if (isParentNode(node)) for (const child of node.children) applyHtmlDelimiters(child, chosen);
}

// ---- 2. Restructure -----------------------------------------------------

interface Change {
  changed: boolean;
}

function isBreak(node: AnyNode): boolean {
  return node.type === "break" || (node.type === "text" && /^[\r\n]+$/.test(node.value ?? ""));
}

/** Moves edge whitespace and breaks of a delimiter mark outside it; returns [before, node | null, after]. */
function moveEdges(node: AnyNode, change: Change): [AnyNode[], AnyNode | null, AnyNode[]] {
  const children = node.children!;
  const before: AnyNode[] = [];
  const after: AnyNode[] = [];
  const isDelete = node.type === "delete";
  while (children.length > 0) {
    const first = children[0]!;
    if (isBreak(first)) {
      before.push(children.shift()!);
      change.changed = true;
      continue;
    }
    if (first.type !== "text") break;
    const lead = /^\s+/u.exec(first.value ?? "")?.[0];
    if (!lead) break;
    change.changed = true;
    if (isDelete && KEEPABLE_WHITESPACE.test(lead)) {
      first.value = toPlaceholders(lead) + first.value!.slice(lead.length);
      break;
    }
    before.push(text(lead));
    first.value = first.value!.slice(lead.length);
    if (!first.value) children.shift();
  }
  while (children.length > 0) {
    const last = children[children.length - 1]!;
    if (isBreak(last)) {
      after.unshift(children.pop()!);
      change.changed = true;
      continue;
    }
    if (last.type !== "text") break;
    const trail = /\s+$/u.exec(last.value ?? "")?.[0];
    if (!trail) break;
    change.changed = true;
    if (isDelete && KEEPABLE_WHITESPACE.test(trail)) {
      last.value = last.value!.slice(0, last.value!.length - trail.length) + toPlaceholders(trail);
      break;
    }
    after.unshift(text(trail));
    last.value = last.value!.slice(0, last.value!.length - trail.length);
    if (!last.value) children.pop();
  }
  return [before, children.length > 0 ? node : null, after];
}

function sameMark(a: AnyNode, b: AnyNode): boolean {
  if (a.type !== b.type) return false;
  const { children: _a, position: _pa, data: _da, ...restA } = a as AnyNode & { position?: unknown };
  const { children: _b, position: _pb, data: _db, ...restB } = b as AnyNode & { position?: unknown };
  return JSON.stringify(restA) === JSON.stringify(restB);
}

function isMarkNode(node: AnyNode): boolean {
  return RANK[node.type] !== undefined && isParentNode(node);
}

function shallow(node: AnyNode, children: AnyNode[]): AnyNode {
  return { ...node, children } as AnyNode;
}

const SPLITTABLE = new Set(["strong", "emphasis", "delete", "link", "htmlStrong", "htmlEmphasis", "htmlDelete"]);

function restructureChildren(children: AnyNode[], change: Change): AnyNode[] {
  // Inner content first.
  let out: AnyNode[] = [];
  for (const child of children) {
    if (!isMarkNode(child)) {
      out.push(child);
      continue;
    }
    child.children = restructureChildren(child.children!, change);
    let node: AnyNode = child;
    // A mark whose only child is a mark of lower rank swaps places with it.
    while (node.children!.length === 1 && isMarkNode(node.children![0]!) && RANK[node.children![0]!.type]! < RANK[node.type]!) {
      const inner: AnyNode = node.children![0]!;
      node = shallow(inner, [shallow(node, inner.children!)]);
      change.changed = true;
    }
    const pieces = SPLITTABLE.has(node.type) ? liftHtmlMarks(node, change) : [node];
    for (const piece of pieces) out.push(...withEdgesOutside(piece, change));
  }
  out = mergeNeighbours(out, change);
  out = regroup(out, change);
  return out;
}

/** A delimiter mark with its edge whitespace and breaks moved outside (also one wrapped in an HTML-style mark). */
function withEdgesOutside(node: AnyNode, change: Change): AnyNode[] {
  if (DELIMITED.has(node.type)) {
    const [before, kept, after] = moveEdges(node, change);
    return [...before, ...(kept ? [kept] : []), ...after];
  }
  if (HTML_MARKS.has(node.type) && node.children?.length === 1 && DELIMITED.has(node.children[0]!.type)) {
    node.children = withEdgesOutside(node.children[0]!, change);
    return node.children.length > 0 ? [node] : [];
  }
  return [node];
}

/**
 * HTML-style marks are paired by the reader only among a block's own
 * children, so none may stay inside a delimiter mark or a link: the outer
 * mark is split around them, and each one carries a piece of it inside.
 */
function liftHtmlMarks(node: AnyNode, change: Change): AnyNode[] {
  const children = node.children!;
  if (!children.some((child) => HTML_MARKS.has(child.type) && isParentNode(child))) return [node];
  change.changed = true;
  const out: AnyNode[] = [];
  let run: AnyNode[] = [];
  const flush = () => {
    if (run.length > 0) out.push(shallow(node, run));
    run = [];
  };
  for (const child of children) {
    if (HTML_MARKS.has(child.type) && isParentNode(child)) {
      flush();
      out.push(shallow(child, [shallow(node, child.children)]));
    } else {
      run.push(child);
    }
  }
  flush();
  return out;
}

function mergeNeighbours(nodes: AnyNode[], change: Change): AnyNode[] {
  const out: AnyNode[] = [];
  for (const node of nodes) {
    const last = out[out.length - 1];
    if (last && isMarkNode(last) && isMarkNode(node) && sameMark(last, node)) {
      out[out.length - 1] = shallow(last, mergeNeighbours([...last.children!, ...node.children!], change));
      change.changed = true;
    } else {
      out.push(node);
    }
  }
  return out;
}

function onlyChild(node: AnyNode, type?: string): AnyNode | null {
  if (!isParentNode(node) || node.children.length !== 1) return null;
  const child = node.children[0]!;
  return !type || child.type === type ? child : null;
}

/**
 * X(Y(a)) followed by Y(b) becomes Y(X(a), b), and Y(a) followed by X(Y(b))
 * becomes Y(a, X(b)), for two of strong, emphasis and strike-through: one
 * run of Y instead of two that would touch.
 */
function regroup(nodes: AnyNode[], change: Change): AnyNode[] {
  const out: AnyNode[] = [];
  for (const node of nodes) {
    const last = out[out.length - 1];
    if (last && DELIMITED.has(last.type) && DELIMITED.has(node.type) && last.type !== node.type) {
      const innerOfLast = onlyChild(last, node.type);
      if (innerOfLast && sameMark(innerOfLast, node)) {
        out[out.length - 1] = shallow(node, [shallow(last, innerOfLast.children!), ...node.children!]);
        change.changed = true;
        continue;
      }
      const innerOfNode = onlyChild(node, last.type);
      if (innerOfNode && sameMark(innerOfNode, last)) {
        out[out.length - 1] = shallow(last, [...last.children!, shallow(node, innerOfNode.children!)]);
        change.changed = true;
        continue;
      }
    }
    out.push(node);
  }
  return out;
}

// The character next to a delimiter run on its inner side: nested delimiters
// join the run, so their text counts; anything else starts or ends with
// punctuation ("[", "<", "`", "!", "&").
function firstChar(node: AnyNode): string {
  if (node.type === "text") return node.value?.charAt(0) ?? "";
  if (isParentNode(node) && node.children.length > 0 && DELIMITED.has(node.type)) return firstChar(node.children[0]!);
  return "<";
}

function lastChar(node: AnyNode): string {
  if (node.type === "text") {
    const value = node.value ?? "";
    return value.charAt(value.length - 1);
  }
  if (isParentNode(node) && node.children.length > 0 && DELIMITED.has(node.type)) return lastChar(node.children[node.children.length - 1]!);
  return ">";
}

/**
 * A delimiter run next to a word character must have a word character on its
 * inner side too, or it does not open or close: where it has not, the outer
 * word character is written as a character reference.
 */
function flanking(nodes: AnyNode[], change: Change): AnyNode[] {
  const out: AnyNode[] = [...nodes];
  for (let i = 0; i < out.length; i++) {
    const node = out[i]!;
    if (isParentNode(node)) node.children = flanking(node.children, change);
    if (!DELIMITED.has(node.type) || !isParentNode(node) || node.children.length === 0) continue;
    const next = out[i + 1];
    const inner = node.children;
    if (next?.type === "text" && next.value && WORD.test(next.value.charAt(0)) && !WORD.test(lastChar(inner[inner.length - 1]!))) {
      const char = String.fromCodePoint(next.value.codePointAt(0)!);
      out.splice(i + 1, 1, literal(reference(char)), ...(next.value.length > char.length ? [text(next.value.slice(char.length))] : []));
      change.changed = true;
    }
    const previous = out[i - 1];
    if (previous?.type === "text" && previous.value && !WORD.test(firstChar(inner[0]!)) && !TAG_BEFORE.test(previous.value)) {
      const chars = Array.from(previous.value);
      const char = chars[chars.length - 1]!;
      if (WORD.test(char)) {
        const rest = previous.value.slice(0, previous.value.length - char.length);
        out.splice(i - 1, 1, ...(rest ? [text(rest)] : []), literal(reference(char)));
        if (!rest) i--;
        i++;
        change.changed = true;
      }
    }
  }
  return out;
}

function trimBlockEdges(block: AnyNode, change: Change): void {
  const children = block.children!;
  // Blank text and breaks at the edges of a block: a break there cannot be
  // written (it would come back as a backslash or as nothing).
  for (let trimmed = true; trimmed;) {
    trimmed = false;
    while (children.length > 0 && isBreak(children[0]!)) {
      children.shift();
      trimmed = true;
    }
    while (children.length > 0 && isBreak(children[children.length - 1]!)) {
      children.pop();
      trimmed = true;
    }
    const first = children[0];
    if (first?.type === "text") {
      const value = first.value!.replace(/^[ \t]+/, "");
      if (value !== first.value) {
        trimmed = true;
        if (value) first.value = value;
        else children.shift();
      }
    }
    const last = children[children.length - 1];
    if (last?.type === "text") {
      const value = last.value!.replace(/[ \t]+$/, "");
      if (value !== last.value) {
        trimmed = true;
        if (value) last.value = value;
        else children.pop();
      }
    }
    if (trimmed) change.changed = true;
  }
}

function restructure(node: AnyNode, change: Change): void {
  if (!isParentNode(node)) return;
  if (PHRASING_BLOCKS.has(node.type)) {
    node.children = flanking(restructureChildren(node.children, change), change);
    trimBlockEdges(node, change);
    return;
  }
  for (const child of node.children) restructure(child, change);
}

// ---- 3. Placeholders ------------------------------------------------------

function splitEdgePlaceholders(node: AnyNode): void {
  const children = node.children!;
  const first = children[0];
  if (first?.type === "text" && PLACEHOLDERS.test(first.value?.charAt(0) ?? "")) {
    const run = /^[\uE000-\uE003]+/.exec(first.value!)![0];
    const rest = first.value!.slice(run.length);
    children.splice(0, 1, literal(Array.from(run, placeholderReference).join("")), ...(rest ? [text(rest)] : []));
  }
  const last = children[children.length - 1];
  if (last?.type === "text" && PLACEHOLDERS.test(last.value?.charAt(last.value.length - 1) ?? "")) {
    const run = /[\uE000-\uE003]+$/.exec(last.value!)![0];
    const rest = last.value!.slice(0, last.value!.length - run.length);
    children.splice(children.length - 1, 1, ...(rest ? [text(rest)] : []), literal(Array.from(run, placeholderReference).join("")));
  }
}

function placeholders(node: AnyNode): void {
  if (node.type === "text") {
    if (node.value && PLACEHOLDERS.test(node.value)) node.value = fromPlaceholders(node.value);
    return;
  }
  if (!isParentNode(node)) return;
  if (DELIMITED.has(node.type) || node.type.startsWith("html")) splitEdgePlaceholders(node);
  for (const child of node.children) placeholders(child);
}

// ---- 4. Strict text -------------------------------------------------------

const TAG_START = /<[A-Za-z/]/;

function isMarkTag(value: string): boolean {
  const trimmed = value.trim();
  if (parseOpeningTag(trimmed)) return true;
  return /^<\/(u|sup|sub|mark|kbd|strong|em|del|span)\s*>$/i.test(trimmed);
}

function strictText(node: AnyNode, strict: boolean): void {
  if (node.type === "text") {
    if (strict || TAG_START.test(node.value ?? "")) (node as { type: string }).type = "strictText";
    return;
  }
  if (node.type === "html" && strict && isMarkTag(node.value ?? "")) {
    (node as { type: string }).type = "strictText";
    return;
  }
  if (isParentNode(node)) for (const child of node.children) strictText(child, strict);
}

/** Blank inline math is not written at all; taking it out lets the blocks around it be trimmed. */
function dropBlankMath(node: AnyNode): void {
  if (!isParentNode(node)) return;
  if (node.children.some((child) => child.type === "inlineMath" && !/[^ \t\r\n]/.test(child.value ?? ""))) {
    node.children = node.children.filter((child) => !(child.type === "inlineMath" && !/[^ \t\r\n]/.test(child.value ?? "")));
  }
  for (const child of node.children) dropBlankMath(child);
}

/** Runs the pass on `tree` with `flags`; returns whether the restructure step changed the tree. */
export function writerPass(tree: Root, flags: SerializerFlags): { restructured: boolean } {
  const root = tree as unknown as AnyNode;
  dropBlankMath(root);
  applyHtmlDelimiters(root, flags.htmlDelimiters);
  let restructured = false;
  if (flags.restructure) {
    const change = { changed: false };
    restructure(root, change);
    restructured = change.changed;
  }
  placeholders(root);
  strictText(root, flags.strictEscape);
  if (!flags.strictEscape) markDollarPairs(root);
  return { restructured };
}

export type { PhrasingContent, Parent };
