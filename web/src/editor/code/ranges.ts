// A code block's highlighting as ranges of its text: what the decorations
// are made from, on the page or in the highlighting worker.

import type { HighlightTree } from "./languages";

/** One highlighted stretch of a block's text, in offsets of the text. */
export interface HighlightRange {
  from: number;
  to: number;
  /** The class names of every enclosing highlight element, joined with blanks. */
  className: string;
}

interface TreeNode {
  type: string;
  value?: string;
  properties?: { className?: unknown };
  children?: TreeNode[];
}

/** The text leaves of `tree` inside at least one highlight element, as ranges; null when the leaves do not add up to `length`. */
export function rangesOf(tree: HighlightTree, length: number): HighlightRange[] | null {
  const out: HighlightRange[] = [];
  const classes: string[] = [];
  let offset = 0;
  const walk = (node: TreeNode): void => {
    if (node.type === "text") {
      const size = node.value?.length ?? 0;
      if (size > 0 && classes.length > 0) out.push({ from: offset, to: offset + size, className: classes.join(" ") });
      offset += size;
      return;
    }
    const own = node.type === "element" ? node.properties?.className : undefined;
    const names = Array.isArray(own) ? own.map(String) : typeof own === "string" ? [own] : [];
    classes.push(...names);
    for (const child of node.children ?? []) walk(child);
    classes.length -= names.length;
  };
  walk(tree as unknown as TreeNode);
  return offset === length ? out : null;
}
