// The schema has no node for link-reference definitions, and the link pass
// after this one removes them. So after each definition an html node with its
// text is put in; the definition survives as literal text in the document.

import type { Definition, Html, Nodes, Parent, Root } from "mdast";
import type { Transform } from "./types";
import { bomOf, isParent, sourceOf } from "./types";

/** A definition written on one line, for definitions whose source spans lines. */
export function oneLineDefinition(node: Pick<Definition, "label" | "url" | "title" | "identifier">): string {
  const label = (node.label ?? node.identifier).replace(/[\\[\]]/g, "\\$&");
  const url = node.url === "" || /[\s<>()]/.test(node.url) ? `<${node.url.replace(/[<>]/g, "\\$&")}>` : node.url;
  const title = node.title != null ? ` "${node.title.replace(/"/g, '\\"')}"` : "";
  return `[${label}]: ${url}${title}`;
}

function definitionText(node: Definition, source: string, bom: number): string {
  const start = node.position?.start.offset;
  const end = node.position?.end.offset;
  if (start !== undefined && end !== undefined) {
    const text = source.slice(start + bom, end + bom);
    if (!/[\r\n]/.test(text)) return text;
  }
  return oneLineDefinition(node);
}

/** Puts the html node after each definition among the children of `parent` (not deeper). */
export function keepDefinitionsIn(parent: Parent, source: string, bom: number): void {
  const children = parent.children as Nodes[];
  let found = false;
  for (let i = 0; i < children.length; i++) if (children[i]!.type === "definition") found = true;
  if (!found) return;
  const out: Nodes[] = [];
  for (const child of children) {
    out.push(child);
    if (child.type === "definition") {
      const html: Html = { type: "html", value: definitionText(child, source, bom) };
      if (child.position) html.position = child.position;
      out.push(html);
    }
  }
  (parent as { children: Nodes[] }).children = out;
}

export function keepDefinitions(): Transform {
  return (tree: Root, file) => {
    const source = sourceOf(file);
    const bom = bomOf(source);
    const visit = (parent: Nodes) => {
      if (!isParent(parent)) return;
      for (const child of parent.children) {
        if (child.type === "blockquote" || child.type === "list" || child.type === "listItem" || child.type === "footnoteDefinition")
          visit(child);
      }
      keepDefinitionsIn(parent, source, bom);
    };
    visit(tree);
  };
}
