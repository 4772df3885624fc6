// Links the source wrote by reference are written by reference again; a
// reference whose definition the user removed, or that came from another
// document (pasted), would read back as plain text, so such links are
// written out in full instead.

import { Fragment } from "@milkdown/kit/prose/model";
import type { Node } from "@milkdown/kit/prose/model";
import { labelKey } from "../markdown/fastCommon";

// A definition kept in the document: its source text, starting with the label.
const DEFINITION = /^\[((?:[^\\[\]]|\\.){1,999})\]:/;

/** The label keys the definitions in `nodes` define. */
export function definedLabels(nodes: Iterable<Node>): Set<string> {
  const out = new Set<string>();
  for (const node of nodes) {
    node.descendants((child) => {
      if (child.type.name === "html") {
        const m = DEFINITION.exec(child.attrs.value as string);
        if (m) out.add(labelKey(m[1]!));
      }
      return !child.isTextblock || child.childCount > 0;
    });
  }
  return out;
}

function referenceOf(node: Node, dead: (key: string) => boolean): boolean {
  return node.marks.some((m) => {
    const reference = m.attrs.reference as { label: string; key?: string } | null | undefined;
    return m.type.name === "link" && reference && dead(reference.key ?? labelKey(reference.label));
  });
}

/** `node` with its links by reference to a `dead` label made plain links (the same node when it has none). */
export function withoutReferencesTo(node: Node, dead: (key: string) => boolean): Node {
  if (node.isText) {
    if (!referenceOf(node, dead)) return node;
    return node.mark(
      node.marks.map((m) => (m.type.name === "link" && m.attrs.reference ? m.type.create({ ...m.attrs, reference: null }) : m)),
    );
  }
  if (node.isLeaf) return node;
  let changed = false;
  const children: Node[] = [];
  node.forEach((child) => {
    const next = withoutReferencesTo(child, dead);
    if (next !== child) changed = true;
    children.push(next);
  });
  return changed ? node.copy(Fragment.fromArray(children)) : node;
}
