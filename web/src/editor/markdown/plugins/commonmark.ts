// The mdast passes of Milkdown's CommonMark preset, in its order, as this
// editor runs them: list numbering labels, references turned into inline
// links, soft line breaks kept as inline break nodes ("remarkLineBreakFlat",
// in place of the preset's line-break pass), block-level HTML wrapped into
// paragraphs, and the delimiter character of emphasis and strong. The
// preset's empty-line pass is left out on purpose.

import type { Break, Definition, Nodes, Paragraph, Parent, Root, Text } from "mdast";
import type { Transform } from "./types";
import { bomOf, isParent, sourceOf } from "./types";

/** Ordered list items get `label` = their number. */
export function addOrderInList(): Transform {
  return (tree) => {
    walkBlocks(tree, (node) => {
      if (node.type === "list" && node.ordered) {
        const start = node.start ?? 1;
        node.children.forEach((child, index) => {
          (child as unknown as { label: number }).label = index + start;
        });
      }
    });
  };
}

/** References become links and images; definitions leave the tree (the first of a label wins). */
export function inlineLinks(): Transform {
  return (tree) => {
    const definitions = new Map<string, Definition>();
    walkBlocks(tree, (node) => {
      if (node.type === "definition") {
        const id = String(node.identifier ?? "").toUpperCase();
        if (id && !definitions.has(id)) definitions.set(id, node);
      }
    });
    const visit = (parent: Parent) => {
      let removed = false;
      const children = parent.children as Nodes[];
      for (let i = 0; i < children.length; i++) {
        const node = children[i]!;
        if (node.type === "definition") {
          removed = true;
          continue;
        }
        if (node.type === "linkReference" || node.type === "imageReference") {
          const def = definitions.get(String(node.identifier).toUpperCase());
          if (def) {
            children[i] =
              node.type === "imageReference"
                ? { type: "image", url: def.url, title: def.title, alt: node.alt }
                : { type: "link", url: def.url, title: def.title, children: node.children };
            if (node.type === "imageReference") continue;
          }
        }
        const current = children[i]!;
        if (isParent(current)) visit(current);
      }
      if (removed) (parent as { children: Nodes[] }).children = children.filter((child) => child.type !== "definition");
    };
    visit(tree);
  };
}

// Start a match only at the start of a blank run, so that a long run of
// blanks without a line ending after it costs linear time.
const LINE_BREAK = /(?<![\t ])[\t ]*(?:\r?\n|\r)/g;

/** Every line ending in text (with the blanks before it) becomes an inline break node. */
export function lineBreakFlat(): Transform {
  return (tree) => {
    const visit = (parent: Parent) => {
      const children = parent.children as Nodes[];
      let out: Nodes[] | null = null;
      for (let i = 0; i < children.length; i++) {
        const node = children[i]!;
        if (node.type === "text" && /[\r\n]/.test(node.value)) {
          out ??= children.slice(0, i);
          splitText(node, out);
          continue;
        }
        if (isParent(node)) visit(node);
        if (out) out.push(node);
      }
      if (out) (parent as { children: Nodes[] }).children = out;
    };
    visit(tree);
  };
}

function splitText(node: Text, out: Nodes[]): void {
  const value = node.value;
  let start = 0;
  LINE_BREAK.lastIndex = 0;
  for (let match = LINE_BREAK.exec(value); match; match = LINE_BREAK.exec(value)) {
    if (match.index > start) out.push({ type: "text", value: value.slice(start, match.index) });
    out.push({ type: "break", data: { isInline: true } } as Break);
    start = match.index + match[0].length;
  }
  if (start < value.length) out.push({ type: "text", value: value.slice(start) });
}

const BLOCK_CONTAINERS = new Set(["root", "blockquote", "listItem", "footnoteDefinition"]);

/** HTML directly inside a block container is wrapped into a paragraph (the schema has inline html only). */
export function htmlTransformer(): Transform {
  return (tree) => {
    const visit = (parent: Parent) => {
      const container = BLOCK_CONTAINERS.has(parent.type);
      const children = parent.children as Nodes[];
      for (let i = 0; i < children.length; i++) {
        const node = children[i]!;
        if (isParent(node)) visit(node);
        else if (node.type === "html" && container) {
          const leaf = { ...node };
          if (node.position) leaf.position = { start: { ...node.position.start }, end: { ...node.position.end } };
          const paragraph = node as unknown as Paragraph;
          paragraph.type = "paragraph";
          paragraph.children = [leaf];
          delete (paragraph as { value?: string }).value;
        }
      }
    };
    visit(tree);
  };
}

/** Emphasis and strong remember whether they were written with "*" or "_". */
export function marker(): Transform {
  return (tree, file) => {
    const source = sourceOf(file);
    const bom = bomOf(source);
    walk(tree, (node) => {
      if ((node.type === "strong" || node.type === "emphasis") && node.position?.start.offset !== undefined) {
        (node as unknown as { marker: string }).marker = source.charAt(node.position.start.offset + bom);
      }
    });
  };
}

/** Depth-first visit of every node (parents before children). */
export function walk(tree: Root | Nodes, visit: (node: Nodes, parent: Parent | null) => void): void {
  const step = (node: Nodes, parent: Parent | null) => {
    visit(node, parent);
    const children = (node as Parent).children as Nodes[] | undefined;
    if (children) for (let i = 0; i < children.length; i++) step(children[i]!, node as Parent);
  };
  step(tree, null);
}

const FLOW = new Set(["root", "blockquote", "list", "listItem", "footnoteDefinition"]);

/** Visit of the block nodes only: flow containers and their children, no inline content. */
export function walkBlocks(tree: Root | Nodes, visit: (node: Nodes) => void): void {
  const step = (node: Nodes) => {
    visit(node);
    if (FLOW.has(node.type)) {
      const children = (node as Parent).children as Nodes[];
      for (let i = 0; i < children.length; i++) step(children[i]!);
    }
  };
  step(tree);
}
