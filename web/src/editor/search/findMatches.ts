// Finding the matches of a query in the document. Every text block is
// searched except those whose text is no prose (block math, diagram sources);
// inside a block each run of consecutive text nodes is searched on its own,
// so a match never spans an image, inline math or any other inline node.

import type { Node } from "@milkdown/kit/prose/model";
import { foldCase } from "./fold";

export interface SearchMatch {
  from: number;
  to: number;
}

/**
 * Matches as flat pairs of positions, [from0, to0, from1, to1, …]: a long
 * document can have tens of thousands, and every change of the document moves
 * those after it, which costs little when no objects are made for them.
 */
export type MatchList = ArrayLike<number>;

/** The text the query is looked for in `text`: as it is, or folded like the query. */
export function searchText(text: string, caseSensitive: boolean): string {
  return caseSensitive ? text : foldCase(text);
}

function isSearched(block: Node): boolean {
  switch (block.type.name) {
    case "math_block":
      return false;
    case "code_block":
      return (
        String(block.attrs.language ?? "")
          .trim()
          .toLowerCase() !== "mermaid"
      );
    default:
      return true;
  }
}

function searchRun(text: string, start: number, needle: string, caseSensitive: boolean, out: number[]): void {
  if (text.length < needle.length) return;
  const hay = searchText(text, caseSensitive);
  for (let at = hay.indexOf(needle); at >= 0; at = hay.indexOf(needle, at + needle.length)) {
    out.push(start + at, start + at + needle.length);
  }
}

/** Appends the matches inside the text block whose content starts at `start`. */
function searchBlock(block: Node, start: number, needle: string, caseSensitive: boolean, out: number[]): void {
  let runStart = start;
  let run = "";
  let pos = start;
  for (let i = 0; i < block.childCount; i++) {
    const child = block.child(i);
    if (child.isText) {
      if (run === "") runStart = pos;
      run += child.text!;
    } else if (run !== "") {
      searchRun(run, runStart, needle, caseSensitive, out);
      run = "";
    }
    pos += child.nodeSize;
  }
  if (run !== "") searchRun(run, runStart, needle, caseSensitive, out);
}

/** Whole top-level blocks: from the start of child `index` of the document to a block's end. */
export interface BlockRange {
  from: number;
  to: number;
  index: number;
}

/**
 * The matches of `needle` (already folded unless `caseSensitive`) in the
 * blocks of `range`, in document order and without overlap, as pairs of
 * positions.
 */
export function findMatches(doc: Node, range: BlockRange, needle: string, caseSensitive: boolean): number[] {
  const out: number[] = [];
  if (needle === "") return out;
  const visit = (node: Node, pos: number): boolean => {
    if (node.isTextblock) {
      if (isSearched(node)) searchBlock(node, pos + 1, needle, caseSensitive, out);
      return false;
    }
    return !node.isAtom;
  };
  for (let c = range.index, pos = range.from; c < doc.childCount && pos < range.to; c++) {
    const block = doc.child(c);
    if (visit(block, pos)) block.descendants((node, offset) => visit(node, pos + 1 + offset));
    pos += block.nodeSize;
  }
  return out;
}
