// "rawSourceCapture": a parse that asks for it records where each top-level
// block sits in the text (the raw-source table of verbatim write-back is
// built from it) and returns the record with its tree. Read-backs made to
// verify a serialisation do not ask, so they never make one.

import type { Root } from "mdast";
import type { DocumentLabels, LabelData } from "../labels";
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
  /** The labels the text defines. */
  labels?: DocumentLabels;
}

/** What a parse asks of the capture, and where it leaves it: the parse's own file data. */
export type CaptureData = {
  /** Set by the caller: this parse is captured. */
  captureRawSource?: boolean;
  /** Set by the capture. */
  rawSourceCapture?: RawSourceCapture;
};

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
    const data = file.data as CaptureData;
    if (!data.captureRawSource) return;
    const capture = captureBlocks(tree, sourceOf(file));
    const labels = (file.data as LabelData).documentLabels;
    if (labels) capture.labels = labels;
    data.rawSourceCapture = capture;
  };
}
