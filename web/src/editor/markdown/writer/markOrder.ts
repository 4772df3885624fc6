// The order in which a node's marks are opened (outermost first): marks that
// are already open keep their place; the others by priority (inline code,
// which holds its own text, last), and among equal priority the mark that
// runs on over more of the following nodes first, so that it wraps the
// shorter ones instead of being cut in two by them ("[*foo* bar](u)" rather
// than "*[foo](u)*[ bar](u)").

import type { Mark, Node } from "@milkdown/kit/prose/model";

function priority(mark: Mark): number {
  return (mark.type.spec.priority as number | undefined) ?? 50;
}

/** How many nodes from `index` on carry `mark` without a gap. */
export function extentOf(children: readonly Node[], index: number, mark: Mark): number {
  let end = index;
  while (end < children.length && mark.isInSet(children[end]!.marks)) end++;
  return end - index;
}

export function orderMarks(children: readonly Node[], index: number, open: readonly Mark[]): Mark[] {
  const node = children[index]!;
  const rest = [...node.marks];
  const continuing: Mark[] = [];
  for (const mark of open) {
    const at = rest.findIndex((m) => m.eq(mark));
    if (at >= 0) continuing.push(...rest.splice(at, 1));
  }
  if (rest.length > 1) {
    const extents = new Map(rest.map((mark) => [mark, extentOf(children, index, mark)]));
    rest.sort((a, b) => priority(a) - priority(b) || extents.get(b)! - extents.get(a)!);
  }
  return [...continuing, ...rest];
}
