// Heading and footnote anchors, for links inside the document and for the
// exported outline and table of contents.

import type { Node } from "@milkdown/kit/prose/model";
import { footnoteNumbers } from "./footnotes";

const FOOTNOTE_LIKE = /^fn(ref)?-\d+(-\d+)?$/;

/** The identifier rule, without the footnote guard and de-duplication. */
export function slug(text: string): string {
  const id = text
    .trim()
    .toLowerCase()
    .replace(/\s+/g, "-")
    .replace(/[^\p{L}\p{N}_-]/gu, "");
  return id === "" ? "section" : id;
}

export interface OutlineHeading {
  node: Node;
  /** Position of the heading in the document. */
  pos: number;
  level: number;
  text: string;
  id: string;
}

export interface Outline {
  headings: OutlineHeading[];
  /** Identifier of each heading node. */
  ids: Map<Node, string>;
  toc: { level: number; text: string; id: string }[];
  footnotes: Map<string, number>;
}

/** Headings with unique identifiers, in document order. */
export function headingIdentifiers(doc: Node): OutlineHeading[] {
  const used = new Set<string>();
  const headings: OutlineHeading[] = [];
  doc.descendants((node, pos) => {
    if (node.type.name !== "heading") return !node.type.spec.code;
    const text = node.textContent;
    let base = slug(text);
    if (FOOTNOTE_LIKE.test(base)) base = `h-${base}`;
    let id = base;
    for (let n = 1; used.has(id); n++) id = `${base}-${n}`;
    used.add(id);
    headings.push({ node, pos, level: node.attrs.level as number, text, id });
    return false;
  });
  return headings;
}

export function footnoteAnchor(number: number): string {
  return `fn-${number}`;
}

/** Anchor of the `count`-th reference (1-based) to footnote `number`. */
export function footnoteReferenceAnchor(number: number, count: number): string {
  return count <= 1 ? `fnref-${number}` : `fnref-${number}-${count}`;
}

/** The heading an anchor names: as given, percent-decoded, or after the identifier rule. */
export function findHeading(doc: Node, anchor: string): OutlineHeading | null {
  const headings = headingIdentifiers(doc);
  const byId = new Map(headings.map((h) => [h.id, h]));
  const tries = [anchor];
  try {
    tries.push(decodeURIComponent(anchor));
  } catch {
    // not percent-encoded
  }
  tries.push(slug(tries[tries.length - 1]!));
  for (const id of tries) {
    const heading = byId.get(id);
    if (heading) return heading;
  }
  return null;
}

export function outline(doc: Node): Outline {
  const headings = headingIdentifiers(doc);
  return {
    headings,
    ids: new Map(headings.map((h) => [h.node, h.id])),
    toc: headings.map((h) => ({ level: h.level, text: h.text, id: h.id })),
    footnotes: footnoteNumbers(doc),
  };
}

function escapeHtml(text: string): string {
  return text.replace(/[&<>"]/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" })[c]!);
}

/**
 * The table of contents as HTML: nested lists, one level per heading level
 * above the smallest; a deeper list only opens under an entry.
 */
export function tocHtml(toc: readonly { level: number; text: string; id: string }[]): string {
  if (toc.length === 0) return '<nav class="toc"></nav>';
  const min = Math.min(...toc.map((e) => e.level));
  let html = '<nav class="toc"><ul>';
  let depth = 0;
  let itemOpen = false;
  for (const entry of toc) {
    const target = entry.level - min;
    while (depth < target && itemOpen) {
      html += "<ul>";
      depth++;
      itemOpen = false;
    }
    while (depth > target) {
      html += itemOpen ? "</li></ul>" : "</ul>";
      depth--;
      itemOpen = true;
    }
    if (itemOpen) html += "</li>";
    html += `<li><a href="#${escapeHtml(entry.id)}">${escapeHtml(entry.text)}</a>`;
    itemOpen = true;
  }
  while (depth > 0) {
    html += "</li></ul>";
    depth--;
  }
  return `${html}</li></ul></nav>`;
}
