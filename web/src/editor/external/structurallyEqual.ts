// Whether two document nodes hold the same content, ignoring the attributes
// the editor derives rather than reads: a heading's id, the looseness of lists
// and the list-item label and kind. Used to find the blocks a new text leaves
// unchanged, and by the verbatim write-back to match blocks to their source.

import type { Mark, Node } from "@milkdown/kit/prose/model";

const IGNORED: Readonly<Record<string, readonly string[]>> = {
  heading: ["id"],
  list_item: ["spread", "label", "listType"],
  bullet_list: ["spread"],
  ordered_list: ["spread"],
};

function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const ka = Object.keys(a);
  const kb = Object.keys(b);
  if (ka.length !== kb.length) return false;
  for (const key of ka) {
    if (!sameValue((a as Record<string, unknown>)[key], (b as Record<string, unknown>)[key])) return false;
  }
  return true;
}

function sameAttrs(type: string, a: Node["attrs"], b: Node["attrs"]): boolean {
  if (a === b) return true;
  const ignored = IGNORED[type] ?? [];
  const keys = new Set([...Object.keys(a), ...Object.keys(b)]);
  for (const key of keys) {
    if (ignored.includes(key)) continue;
    if (!sameValue(a[key], b[key])) return false;
  }
  return true;
}

function sameMarks(a: readonly Mark[], b: readonly Mark[]): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) {
    const ma = a[i]!;
    const mb = b[i]!;
    if (ma.type.name !== mb.type.name || !sameValue(ma.attrs, mb.attrs)) return false;
  }
  return true;
}

export function structurallyEqual(a: Node, b: Node): boolean {
  if (a === b) return true;
  const type = a.type.name;
  if (type !== b.type.name) return false;
  if (!sameMarks(a.marks, b.marks)) return false;
  if (a.isText) return a.text === b.text;
  if (!sameAttrs(type, a.attrs, b.attrs)) return false;
  if (a.childCount !== b.childCount) return false;
  for (let i = 0; i < a.childCount; i++) {
    if (!structurallyEqual(a.child(i), b.child(i))) return false;
  }
  return true;
}
