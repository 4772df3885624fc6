// "rawSourceCapture": when armed, the next parse records where each top-level
// block sits in the text (the raw-source table of verbatim write-back is
// built from it). Read-backs made to verify a serialisation are not armed, so
// they never replace the capture of the file's text.

import type { Root } from "mdast";
import type { Alignable, AlignGroup, Transform } from "./types";
import { bomOf, sourceOf } from "./types";

export interface CapturedBlock {
  /** mdast type of the block. */
  type: string;
  /** Lists only. */
  ordered?: boolean;
  /** Text offset of the start of the line where the block starts; null when unknown. */
  from: number | null;
  to: number | null;
  /** Index into `groups`, or null. */
  group: number | null;
}

export interface RawSourceCapture {
  source: string;
  blocks: CapturedBlock[];
  groups: { from: number; to: number }[];
}

let armed = false;
let last: RawSourceCapture | null = null;

/** The next parse is captured. */
export function armRawSourceCapture(): void {
  armed = true;
}

/** The last capture, forgotten once taken; an armed capture that found no parse is disarmed. */
export function takeRawSourceCapture(): RawSourceCapture | null {
  const capture = last;
  last = null;
  // Otherwise the next parse, of any text, would be captured and kept here.
  armed = false;
  return capture;
}

export function captureBlocks(tree: Root, source: string): RawSourceCapture {
  const bom = bomOf(source);
  const groups: { from: number; to: number }[] = [];
  const groupIndex = new Map<AlignGroup, number>();
  const blocks: CapturedBlock[] = tree.children.map((node) => {
    const aligned = node as typeof node & Alignable;
    let group: number | null = null;
    if (aligned.alignGroup) {
      let index = groupIndex.get(aligned.alignGroup);
      if (index === undefined) {
        index = groups.length;
        groupIndex.set(aligned.alignGroup, index);
        groups.push({ from: aligned.alignGroup.from, to: aligned.alignGroup.to });
      }
      group = index;
    }
    const start = node.position?.start;
    const end = node.position?.end;
    let from = start?.offset !== undefined ? start.offset - (start.column - 1) + bom : null;
    const to = end?.offset !== undefined ? end.offset + bom : null;
    if ((node.type === "paragraph" || node.type === "heading") && aligned.align && !aligned.alignGroup) from = null;
    const block: CapturedBlock = { type: node.type, from, to, group };
    if (node.type === "list") block.ordered = Boolean(node.ordered);
    return block;
  });
  return { source, blocks, groups };
}

export function rawSourceCapture(): Transform {
  return (tree: Root, file) => {
    if (!armed) return;
    armed = false;
    last = captureBlocks(tree, sourceOf(file));
  };
}
