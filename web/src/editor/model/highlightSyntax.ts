// "==text==" highlights: "==", a non-blank non-"=" character, up to the
// nearest "==" on the same line that follows a non-blank non-"=" character.
// A match that cuts into a wiki link is skipped and the search goes on one
// character later. Used when reading Markdown and while typing.

import type { Node } from "@milkdown/kit/prose/model";
import { findWikiLinks } from "./wikiLink";

const HIGHLIGHT = /==([^\s=](?:[^\r\n]*?[^\s=])?)==/g;

export interface HighlightMatch {
  from: number;
  to: number;
  /** The highlighted text, without the delimiters. */
  content: string;
}

export function findHighlights(text: string): HighlightMatch[] {
  const out: HighlightMatch[] = [];
  if (!text.includes("==")) return out;
  const wikis = findWikiLinks(text).map((w) => [w.embed ? w.from + 1 : w.from, w.to] as const);
  HIGHLIGHT.lastIndex = 0;
  for (let m = HIGHLIGHT.exec(text); m; m = HIGHLIGHT.exec(text)) {
    const from = m.index;
    const to = from + m[0].length;
    if (wikis.some(([a, b]) => a < to && from < b && !(from <= a && b <= to))) {
      HIGHLIGHT.lastIndex = from + 1;
      continue;
    }
    out.push({ from, to, content: m[1]! });
  }
  return out;
}

/**
 * Whether the text of `block`'s text nodes, read across the nodes between
 * them, may hold `pair` (two characters): a quick test before reading a
 * block's text for "==" or "[[", which most blocks do not hold.
 */
export function mayHoldPair(block: Node, pair: string): boolean {
  let last = "";
  for (let i = 0; i < block.childCount; i++) {
    const child = block.child(i);
    if (!child.isText) continue;
    const text = child.text!;
    if (text.includes(pair) || (last === pair[0] && text[0] === pair[1])) return true;
    last = text[text.length - 1]!;
  }
  return false;
}
