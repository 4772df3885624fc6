// Images always carry a title and an alt text (empty when the source has none),
// the form the image node's attributes expect.

import type { Nodes, Root } from "mdast";
import type { Transform } from "./types";
import { walk } from "./commonmark";

export function fillImageAttrs(node: Nodes): void {
  if (node.type === "image") {
    node.title ??= "";
    node.alt ??= "";
  }
}

export function normalizeImageAttrs(): Transform {
  return (tree: Root) => walk(tree, fillImageAttrs);
}
