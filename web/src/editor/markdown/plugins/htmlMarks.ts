// "htmlMarks": inline HTML tags that the editor shows as formatting, and
// "==" pairs.
//
// Among the children of each paragraph, heading and table cell, an html node
// holding one of the opening tags below becomes a mark node around the
// siblings up to its closing tag (nested openings of the same tag are
// counted). Openings without a closing partner stay html. Only those direct
// children are looked at: tags inside a mark stay html nodes carrying it.
//
// Then, in text outside highlights, "==" + a non-blank non-"=" character up
// to the nearest "==" on the same line that follows a non-blank non-"="
// character becomes a highlight without colour. A match that cuts into a wiki
// link is skipped.

import type { Nodes, Parent, PhrasingContent, Root, Text } from "mdast";
import type { MarkNode, Transform } from "./types";
import { isParent } from "./types";
import { isColor } from "../../model/colors";
import { findHighlights } from "../../model/highlightSyntax";

type MarkType = MarkNode["type"] | "strong" | "emphasis" | "delete";

interface Opening {
  type: MarkType;
  tag: string;
  color: string | null;
}

const SIMPLE: Record<string, Opening> = {
  "<u>": { type: "underline", tag: "u", color: null },
  "<sup>": { type: "superscript", tag: "sup", color: null },
  "<sub>": { type: "subscript", tag: "sub", color: null },
  "<mark>": { type: "highlight", tag: "mark", color: null },
  "<kbd>": { type: "kbd", tag: "kbd", color: null },
  "<strong>": { type: "strong", tag: "strong", color: null },
  "<em>": { type: "emphasis", tag: "em", color: null },
  "<del>": { type: "delete", tag: "del", color: null },
};

const STYLED_MARK = /^<mark\s+style\s*=\s*"background-color:[ \t]*([^";\s]+)[ \t]*;?[ \t]*"\s*>$/i;
const STYLED_SPAN = /^<span\s+style\s*=\s*"color:[ \t]*([^";\s]+)[ \t]*;?[ \t]*"\s*>$/i;

export function parseOpeningTag(html: string): Opening | null {
  const value = html.trim();
  const simple = SIMPLE[value.toLowerCase()];
  if (simple) return simple;
  let match = STYLED_MARK.exec(value);
  if (match && isColor(match[1]!)) return { type: "highlight", tag: "mark", color: match[1]! };
  match = STYLED_SPAN.exec(value);
  if (match && isColor(match[1]!)) return { type: "textColor", tag: "span", color: match[1]! };
  return null;
}

function isOpeningOf(node: Nodes, tag: string): boolean {
  if (node.type !== "html") return false;
  const value = node.value.trim();
  if (value.endsWith("/>")) return false;
  const lower = value.toLowerCase();
  if (!lower.startsWith(`<${tag}`)) return false;
  const next = lower.charAt(tag.length + 1);
  return next === ">" || next === " " || next === "\t" || next === "\n" || next === "\r";
}

function isClosingOf(node: Nodes, tag: string): boolean {
  return node.type === "html" && node.value.trim().toLowerCase() === `</${tag}>`;
}

function closingIndex(children: Nodes[], from: number, opening: Opening): number {
  let depth = 1;
  for (let j = from + 1; j < children.length; j++) {
    const node = children[j]!;
    if (isOpeningOf(node, opening.tag)) {
      // A keyboard key never holds another one.
      if (opening.type === "kbd") return -1;
      depth++;
    } else if (isClosingOf(node, opening.tag)) {
      depth--;
      if (depth === 0) return j;
    }
  }
  return -1;
}

/** Pairs the tags among the children of `parent` (a paragraph, heading or table cell); returns the marks made, or null. */
export function pairTags(parent: Parent): Nodes[] | null {
  const children = parent.children as Nodes[];
  if (!children.some((child) => child.type === "html")) return null;
  let made: Nodes[] | null = null;
  const out: Nodes[] = [];
  let i = 0;
  while (i < children.length) {
    const node = children[i]!;
    const opening = node.type === "html" ? parseOpeningTag(node.value) : null;
    const j = opening ? closingIndex(children, i, opening) : -1;
    if (opening && j > i) {
      const mark = {
        type: opening.type,
        children: children.slice(i + 1, j) as PhrasingContent[],
      } as Nodes & { color?: string | null };
      if (opening.type === "highlight" || opening.type === "textColor") mark.color = opening.color;
      const start = node.position?.start;
      const end = children[j]!.position?.end;
      if (start && end) mark.position = { start: { ...start }, end: { ...end } };
      out.push(mark);
      (made ??= []).push(mark);
      i = j + 1;
      continue;
    }
    out.push(node);
    i++;
  }
  (parent as { children: Nodes[] }).children = out;
  return made;
}

function splitHighlights(node: Text): PhrasingContent[] | null {
  const matches = findHighlights(node.value);
  if (matches.length === 0) return null;
  const value = node.value;
  const out: PhrasingContent[] = [];
  let last = 0;
  for (const { from, to, content } of matches) {
    if (from > last) out.push({ type: "text", value: value.slice(last, from) });
    out.push({ type: "highlight", color: null, children: [{ type: "text", value: content }] } as unknown as PhrasingContent);
    last = to;
  }
  if (last < value.length) out.push({ type: "text", value: value.slice(last) });
  return out;
}

/** "==" pairs in the text children of `parent` (not deeper). */
export function highlightTexts(parent: Parent): void {
  const children = parent.children as Nodes[];
  let out: Nodes[] | null = null;
  for (let i = 0; i < children.length; i++) {
    const node = children[i]!;
    if (node.type === "text") {
      const split = splitHighlights(node);
      if (split) {
        out ??= children.slice(0, i);
        out.push(...split);
        continue;
      }
    }
    if (out) out.push(node);
  }
  if (out) (parent as { children: Nodes[] }).children = out;
}

function highlightPairs(parent: Parent): void {
  highlightTexts(parent);
  for (const node of parent.children as Nodes[]) if (isParent(node) && (node.type as string) !== "highlight") highlightPairs(node);
}

/** Whether tags are paired among the children of a node of this type. */
export function pairsTags(type: string): boolean {
  return type === "paragraph" || type === "heading" || type === "tableCell";
}

export function htmlMarks(): Transform {
  return (tree: Root) => {
    const visit = (parent: Parent) => {
      if (pairsTags(parent.type)) pairTags(parent);
      for (const child of parent.children as Nodes[]) if (isParent(child)) visit(child);
    };
    visit(tree);
    highlightPairs(tree);
  };
}
