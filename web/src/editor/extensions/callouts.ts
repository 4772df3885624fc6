// Callouts: a quote whose first paragraph starts with a marker such as
// "[!TIP]" is styled as a callout of its kind. The marker stays text in the
// document; the quote and the marker are only decorated.

import type { Node } from "@milkdown/kit/prose/model";
import { Plugin, PluginKey } from "@milkdown/kit/prose/state";
import { Decoration, DecorationSet } from "@milkdown/kit/prose/view";
import { calloutOf } from "../model/callout";
import type { Region } from "./regions";
import { eachNode, updateDecorations, wholeDocument } from "./regions";
import { DeferredBlocks } from "../factory/deferredBlocks";

export const calloutsKey = new PluginKey<DecorationSet>("quelnor-callout");

/** The decorations of `quote` at `pos` when it is a callout. */
export function calloutDecorations(quote: Node, pos: number): Decoration[] {
  const callout = calloutOf(quote);
  if (!callout) return [];
  const marker = quote.firstChild!.firstChild!.text!.slice(0, callout.markerLength).trimEnd();
  // The quote's content starts at pos + 1, its first paragraph's at pos + 2.
  return [
    Decoration.node(pos, pos + quote.nodeSize, { class: "callout", "data-callout": callout.kind }),
    Decoration.inline(pos + 2, pos + 2 + marker.length, { class: "callout-marker" }),
  ];
}

function decorate(regions: readonly Region[]): Decoration[] {
  const out: Decoration[] = [];
  eachNode(regions, (node, pos) => {
    if (node.isTextblock || node.isAtom) return false;
    if (node.type.name === "blockquote") out.push(...calloutDecorations(node, pos));
    return true;
  });
  return out;
}

function full(doc: Node): DecorationSet {
  return DecorationSet.create(doc, decorate(wholeDocument(doc)));
}

export function calloutsPlugin(): Plugin<DecorationSet> {
  const deferred = new DeferredBlocks();
  return new Plugin<DecorationSet>({
    key: calloutsKey,
    state: {
      init: (_config, state) => {
        deferred.clear();
        return full(state.doc);
      },
      apply: (tr, set) => updateDecorations(set, tr, decorate, full, deferred),
    },
    props: {
      decorations: (state) => calloutsKey.getState(state),
    },
    view: (view) => ({ destroy: deferred.attach(view) }),
  });
}
