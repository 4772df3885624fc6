// The node being edited: a formula or a diagram block holding the selection
// (or selected as a node) gets the class "is-editing", which shows its
// source; the others show only their rendering.

import type { Node } from "@milkdown/kit/prose/model";
import type { EditorState } from "@milkdown/kit/prose/state";
import { NodeSelection, Plugin, PluginKey } from "@milkdown/kit/prose/state";
import { Decoration, DecorationSet } from "@milkdown/kit/prose/view";

/** A math node, or a code block whose language is "mermaid". */
export function isRenderedSource(node: Node): boolean {
  const name = node.type.name;
  if (name === "math_inline" || name === "math_block") return true;
  return (
    name === "code_block" &&
    String(node.attrs.language ?? "")
      .trim()
      .toLowerCase() === "mermaid"
  );
}

/** The innermost math or diagram node whose content holds `pos`, with its position. */
export function renderedSourceAt(state: EditorState, pos: number): { node: Node; pos: number } | null {
  const $pos = state.doc.resolve(pos);
  for (let d = $pos.depth; d > 0; d--) {
    const node = $pos.node(d);
    if (isRenderedSource(node)) return { node, pos: $pos.before(d) };
  }
  return null;
}

/** The nodes being edited in `state`: at most one per end of the selection. */
export function editedNodes(state: EditorState): { node: Node; pos: number }[] {
  const sel = state.selection;
  if (sel instanceof NodeSelection) return isRenderedSource(sel.node) ? [{ node: sel.node, pos: sel.from }] : [];
  const out: { node: Node; pos: number }[] = [];
  for (const end of [sel.anchor, sel.head]) {
    const found = renderedSourceAt(state, end);
    if (found && !out.some((o) => o.pos === found.pos)) out.push(found);
  }
  return out;
}

export const editingDecorationKey = new PluginKey<DecorationSet>("quelnor-math-editing");

export function editingDecoration(): Plugin<DecorationSet> {
  const build = (state: EditorState): DecorationSet => {
    const nodes = editedNodes(state);
    if (nodes.length === 0) return DecorationSet.empty;
    return DecorationSet.create(
      state.doc,
      nodes.map(({ node, pos }) => Decoration.node(pos, pos + node.nodeSize, { class: "is-editing" })),
    );
  };
  return new Plugin<DecorationSet>({
    key: editingDecorationKey,
    state: {
      init: (_config, state) => build(state),
      apply: (tr, old, _previous, state) => (tr.docChanged || tr.selectionSet ? build(state) : old),
    },
    props: {
      decorations: (state) => editingDecorationKey.getState(state),
    },
  });
}
