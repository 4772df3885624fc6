// `<div align="center">` … `</div>` around top-level paragraphs and headings
// (HTML blocks count as paragraphs) is how Markdown centres or right-aligns
// text. The two wrapper blocks are removed and the blocks between them carry
// the alignment; the wrapper's source range is kept as an align group so that
// an unchanged group can be written back byte for byte.

import type { Html, Root, RootContent } from "mdast";
import type { Align, Alignable, Transform } from "./types";
import { bomOf, sourceOf } from "./types";

const OPEN = /^<div\s+align\s*=\s*"(center|right)"\s*>$/i;
const CLOSE = /^<\/div\s*>$/i;

function openingAlign(node: RootContent | undefined): Align | null {
  if (!node || node.type !== "html") return null;
  const match = OPEN.exec(node.value.trim());
  return match ? (match[1]!.toLowerCase() as Align) : null;
}

function isClosing(node: RootContent | undefined): node is Html {
  return node !== undefined && node.type === "html" && CLOSE.test(node.value.trim());
}

/**
 * A paragraph or heading; or an HTML block other than a wrapper tag, which
 * the document holds as a paragraph too (a centred paragraph made only of
 * inline HTML is written as such a block).
 */
function wrappable(node: RootContent): boolean {
  if (node.type === "paragraph" || node.type === "heading") return true;
  return node.type === "html" && !openingAlign(node) && !isClosing(node);
}

export function alignWrappers(): Transform {
  return (tree: Root, file) => {
    const bom = bomOf(sourceOf(file));
    const out: RootContent[] = [];
    const children = tree.children;
    let groups = 0;
    let i = 0;
    while (i < children.length) {
      const node = children[i]!;
      const align = openingAlign(node);
      if (align) {
        let j = i + 1;
        while (j < children.length && wrappable(children[j]!)) j++;
        const closing = children[j];
        if (j > i + 1 && isClosing(closing)) {
          const start = node.position?.start;
          const end = closing.position?.end;
          const group =
            start?.offset !== undefined && end?.offset !== undefined
              ? { id: groups++, from: start.offset - (start.column - 1) + bom, to: end.offset + bom }
              : undefined;
          for (let k = i + 1; k < j; k++) {
            const block = children[k]! as RootContent & Alignable;
            block.align = align;
            if (group) block.alignGroup = group;
            out.push(block);
          }
          i = j + 1;
          continue;
        }
      }
      out.push(node);
      i++;
    }
    tree.children = out;
  };
}
