// Adding many decorations to a set in one go. DecorationSet.add (and
// create) files each top-level block's decorations by scanning all the
// decorations given, and splices each new block's set into the list: adding
// the decorations of a whole long document (after a change that replaced
// most of it, such as a replace-all) took seconds. Here the decorations are
// sorted once and handed out block by block while walking the top level; a
// block's own set is made by the library, as add would make it.

import type { Node } from "@milkdown/kit/prose/model";
import type { Decoration } from "@milkdown/kit/prose/view";
import { DecorationSet } from "@milkdown/kit/prose/view";

/** Below this many decorations the library's own add is as fast. */
const FEW = 64;

/** What is used of a set's tree: its top-level decorations and, per block, [start, end, set]. */
interface SetTree {
  local: Decoration[];
  children: (number | DecorationSet)[];
}

/** Reads the top-level blocks forward, for checking decorations in order of position. */
interface BlockCursor {
  nodeAt(pos: number): Node | null;
}

interface Movable {
  copy(from: number, to: number): Decoration;
  type: { valid(node: Node, span: Decoration, cursor: BlockCursor): boolean };
}

/** The block starting at each position asked, for positions asked in order. */
function blockCursor(doc: Node): BlockCursor {
  let index = 0;
  let start = 0;
  return {
    nodeAt(pos) {
      while (start <= pos && index < doc.childCount) {
        const block = doc.child(index);
        if (start === pos) return block;
        start += block.nodeSize;
        index++;
      }
      return null;
    },
  };
}

const TreeSet = DecorationSet as unknown as new (local: Decoration[], children: (number | DecorationSet)[]) => DecorationSet;

const byPos = (a: Decoration, b: Decoration) => a.from - b.from || a.to - b.to;

function isTree(set: DecorationSet): boolean {
  const tree = set as unknown as Partial<SetTree>;
  return Array.isArray(tree.local) && Array.isArray(tree.children);
}

/** `set` (a set of `doc`) with `decorations` added, as `set.add(doc, decorations)` gives it. */
export function addDecorations(set: DecorationSet, doc: Node, decorations: readonly Decoration[]): DecorationSet {
  if (decorations.length < FEW || !isTree(set)) return decorations.length > 0 ? set.add(doc, [...decorations]) : set;
  const { local, children: old } = set as unknown as SetTree;
  const sorted = [...decorations].sort(byPos);
  const locals: Decoration[] = [];
  const children: (number | DecorationSet)[] = [];
  let d = 0;
  let c = 0;
  doc.forEach((block, start) => {
    const end = start + block.nodeSize;
    const inside: Decoration[] = [];
    // A decoration starting in the block goes into the block's set when it
    // lies strictly inside it, else it stays at the top.
    for (; d < sorted.length && sorted[d]!.from < end; d++) {
      const deco = sorted[d]!;
      if (!block.isLeaf && deco.from > start && deco.to < end)
        inside.push((deco as unknown as Movable).copy(deco.from - start - 1, deco.to - start - 1));
      else locals.push(deco);
    }
    for (; c < old.length && (old[c] as number) < start; c += 3) children.push(old[c]!, old[c + 1]!, old[c + 2]!);
    const own = c < old.length && old[c] === start ? (old[c + 2] as DecorationSet) : null;
    if (own) c += 3;
    if (inside.length > 0) children.push(start, end, own ? own.add(block, inside) : DecorationSet.create(block, inside));
    else if (own) children.push(start, end, own);
  });
  for (; d < sorted.length; d++) locals.push(sorted[d]!);
  for (; c < old.length; c += 3) children.push(old[c]!, old[c + 1]!, old[c + 2]!);
  const cursor = blockCursor(doc);
  const valid = locals.filter((deco) => (deco as unknown as Movable).type.valid(doc, deco, cursor));
  return new TreeSet(valid.length > 0 ? local.concat(valid).sort(byPos) : local, children);
}
