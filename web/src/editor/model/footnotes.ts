// Footnote keys and numbers. References and definitions find each other by
// key; numbers follow the order in which referenced footnotes first appear.

import type { Node } from "@milkdown/kit/prose/model";

/** Blank runs collapsed to one space, trimmed, case-folded. */
export function footnoteKey(label: string): string {
  return label
    .replace(/[ \t\r\n]+/g, " ")
    .trim()
    .toLowerCase()
    .toUpperCase();
}

/** Number of each footnote key that has a definition and is referenced, in order of first reference. */
export function footnoteNumbers(doc: Node): Map<string, number> {
  const defined = new Set<string>();
  doc.descendants((node) => {
    if (node.type.name === "footnote_definition") defined.add(footnoteKey(node.attrs.label as string));
    return !node.type.spec.code;
  });
  const numbers = new Map<string, number>();
  doc.descendants((node) => {
    if (node.type.name === "footnote_reference") {
      const key = footnoteKey(node.attrs.label as string);
      if (defined.has(key) && !numbers.has(key)) numbers.set(key, numbers.size + 1);
    }
    return !node.type.spec.code;
  });
  return numbers;
}

/** Label for a new footnote: one more than the largest all-digit label, 1 when there is none. */
export function nextFootnoteLabel(doc: Node): string {
  let largest = 0;
  doc.descendants((node) => {
    const name = node.type.name;
    if (name === "footnote_definition" || name === "footnote_reference") {
      const label = node.attrs.label as string;
      if (/^\d+$/.test(label)) largest = Math.max(largest, Number(label));
    }
    return !node.type.spec.code;
  });
  return String(largest + 1);
}
