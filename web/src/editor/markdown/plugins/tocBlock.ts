// "tocBlock": a paragraph that is only "[TOC]" (any letter case) becomes the
// table-of-contents block, keeping its source text. Not when the text only
// reads "[TOC]" after unescaping, not in an aligned paragraph, and not as the
// first paragraph of a list item (that one is the item's own text).

import type { Nodes, Paragraph, Parent, Root } from "mdast";
import type { Alignable, TocNode, Transform } from "./types";
import { bomOf, sourceOf } from "./types";

export const TOC_PATTERN = /^\[toc\]$/i;

function tocSource(node: Paragraph & Alignable, source: string, bom: number): string | null {
  if (node.align || node.children.length !== 1) return null;
  const only = node.children[0]!;
  if (only.type !== "text" || !TOC_PATTERN.test(only.value.trim())) return null;
  const start = node.position?.start.offset;
  const end = node.position?.end.offset;
  if (start === undefined || end === undefined) return null;
  const text = source.slice(start + bom, end + bom).trim();
  return TOC_PATTERN.test(text) ? text : null;
}

export const TOC_CONTAINERS: ReadonlySet<string> = new Set(["root", "blockquote", "list", "listItem", "footnoteDefinition"]);

/** Turns the "[TOC]" paragraphs among the children of the container `parent` (not deeper) into table-of-contents blocks. */
export function tocChildren(parent: Parent, source: string, bom: number): void {
  const children = parent.children as Nodes[];
  for (let i = 0; i < children.length; i++) {
    const node = children[i]!;
    if (node.type !== "paragraph" || (parent.type === "listItem" && i === 0)) continue;
    const text = tocSource(node, source, bom);
    if (text !== null) {
      const toc: TocNode = { type: "toc", text };
      if (node.position) toc.position = node.position;
      children[i] = toc as unknown as Nodes;
    }
  }
}

export function tocBlock(): Transform {
  return (tree: Root, file) => {
    const source = sourceOf(file);
    const bom = bomOf(source);
    const visit = (parent: Parent) => {
      tocChildren(parent, source, bom);
      for (const node of parent.children as Nodes[]) if (TOC_CONTAINERS.has(node.type)) visit(node as Parent);
    };
    visit(tree);
  };
}
