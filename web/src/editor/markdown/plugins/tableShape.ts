// Every table row gets as many cells as the widest row, and the alignment list
// as many entries: the table node of the schema needs a rectangle.

import type { Root, Table, TableCell } from "mdast";
import type { Transform } from "./types";
import { walkBlocks } from "./commonmark";

export function shapeTable(node: Table): void {
  let width = 0;
  for (const row of node.children) width = Math.max(width, row.children.length);
  for (const row of node.children) {
    while (row.children.length < width) row.children.push({ type: "tableCell", children: [] } as TableCell);
  }
  const align = node.align ?? [];
  while (align.length < width) align.push(null);
  node.align = align;
}

export function tableShape(): Transform {
  return (tree: Root) => {
    walkBlocks(tree, (node) => {
      if (node.type === "table") shapeTable(node);
    });
  };
}
