// Images always carry a title and an alt text (empty when the source has none),
// the form the image node's attributes expect.

import type { Root } from "mdast";
import type { Transform } from "./types";
import { walk } from "./commonmark";

export function normalizeImageAttrs(): Transform {
  return (tree: Root) => {
    walk(tree, (node) => {
      if (node.type === "image") {
        node.title ??= "";
        node.alt ??= "";
      }
    });
  };
}
