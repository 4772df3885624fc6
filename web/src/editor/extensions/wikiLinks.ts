// Wiki links ("[[target]]", "[[target|label]]", "![[embed]]") stay ordinary
// text and are only decorated: the brackets dimmed, the target and the label
// styled, every piece carrying the target in data-wiki for Ctrl+click.

import type { Node } from "@milkdown/kit/prose/model";
import { Plugin, PluginKey } from "@milkdown/kit/prose/state";
import { Decoration, DecorationSet } from "@milkdown/kit/prose/view";
import { findWikiLinks } from "../model/wikiLink";
import { mayHoldPair } from "../model/highlightSyntax";
import type { Region } from "./regions";
import { eachNode, updateDecorations, wholeDocument } from "./regions";
import { DeferredBlocks } from "../factory/deferredBlocks";

export const wikiLinksKey = new PluginKey<DecorationSet>("quelnor-wiki-links");

/** Inline nodes and text in code or links stand for this character, one per position: no match may span it. */
const OBJECT = "\ufffc";

function searchable(block: Node): string {
  let text = "";
  block.forEach((child) => {
    if (child.isText && !child.marks.some((m) => m.type.name === "inlineCode" || m.type.name === "link")) text += child.text!;
    else text += OBJECT.repeat(child.nodeSize);
  });
  return text;
}

/** The decorations of the wiki links in text block `block` whose content starts at `start`. */
export function wikiDecorations(block: Node, start: number): Decoration[] {
  if (!block.isTextblock || block.type.spec.code || !mayHoldPair(block, "[[")) return [];
  const out: Decoration[] = [];
  const text = searchable(block);
  for (const link of findWikiLinks(text)) {
    if (text.slice(link.from, link.to).includes(OBJECT)) continue;
    const attrs = (cls: string) => ({ class: cls, "data-wiki": link.target });
    const open = link.from + (link.embed ? 3 : 2);
    const close = link.to - 2;
    out.push(Decoration.inline(start + link.from, start + open, attrs("wiki-bracket")));
    if (link.label === null) out.push(Decoration.inline(start + open, start + close, attrs("wiki-link")));
    else {
      const bar = open + link.target.length + 1;
      out.push(Decoration.inline(start + open, start + bar, attrs("wiki-link wiki-link-target")));
      if (bar < close) out.push(Decoration.inline(start + bar, start + close, attrs("wiki-link")));
    }
    out.push(Decoration.inline(start + close, start + link.to, attrs("wiki-bracket")));
  }
  return out;
}

function decorate(regions: readonly Region[]): Decoration[] {
  const out: Decoration[] = [];
  eachNode(regions, (node, pos) => {
    if (!node.isTextblock) return true;
    out.push(...wikiDecorations(node, pos + 1));
    return false;
  });
  return out;
}

function full(doc: Node): DecorationSet {
  return DecorationSet.create(doc, decorate(wholeDocument(doc)));
}

export function wikiLinksPlugin(): Plugin<DecorationSet> {
  const deferred = new DeferredBlocks();
  return new Plugin<DecorationSet>({
    key: wikiLinksKey,
    state: {
      init: (_config, state) => {
        deferred.clear();
        return full(state.doc);
      },
      apply: (tr, set) => updateDecorations(set, tr, decorate, full, deferred),
    },
    props: {
      decorations: (state) => wikiLinksKey.getState(state),
    },
    view: (view) => ({ destroy: deferred.attach(view) }),
  });
}
