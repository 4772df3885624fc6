// Table editing (cell selections, keys, pasting cells) with its repair of
// broken tables looked for only in the blocks a change replaced. The
// library's own search compares every top-level block of the old and the new
// document on every transaction, which in a long document costs each
// keystroke time in proportion to the document.

import type { Node } from "@milkdown/kit/prose/model";
import type { EditorState, Transaction } from "@milkdown/kit/prose/state";
import { Plugin } from "@milkdown/kit/prose/state";
import { TableMap, tableEditing } from "@milkdown/kit/prose/tables";
import { blockChangeOfAll } from "../factory/blockChanges";

function hasBrokenTable(node: Node): boolean {
  // As the library decides: any list of problems, even an empty one.
  if (node.type.spec.tableRole === "table") return Boolean(TableMap.get(node).problems);
  if (node.isTextblock || node.isLeaf) return false;
  let broken = false;
  node.forEach((child) => {
    if (!broken && hasBrokenTable(child)) broken = true;
  });
  return broken;
}

/** Whether a table among the blocks `transactions` replaced needs repair. */
export function brokenTableChanged(transactions: readonly Transaction[], state: EditorState): boolean {
  const change = blockChangeOfAll(transactions);
  if (!change) return false;
  const doc = state.doc;
  for (let i = change.from; i < doc.childCount - change.tail; i++) if (hasBrokenTable(doc.child(i))) return true;
  return false;
}

export function tableEditingPlugin(): Plugin {
  const library = tableEditing({ allowTableNodeSelection: true });
  const append = library.spec.appendTransaction!;
  return new Plugin({
    ...library.spec,
    // Given the new state as the old one, the library repairs nothing and
    // only normalises the selection; with the real old state it compares the
    // documents and repairs what changed, here only when something is broken.
    appendTransaction: (transactions, oldState, state) =>
      append.call(library, transactions, brokenTableChanged(transactions, state) ? oldState : state, state),
  });
}
