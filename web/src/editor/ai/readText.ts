// Reading a new text from an AI tool into top-level blocks with their ranges.

import type { Node, Schema } from "@milkdown/kit/prose/model";
import type { RawSourceTable } from "../factory/rawSource";
import { buildRawSourceTable } from "../factory/rawSource";
import { parseMdast } from "../markdown/pipeline";
import { mdastToDoc } from "../model/mdastToDoc";
import type { MdastNode } from "../model/schema";
import type { TextRange } from "./layout";
import { isBlankParagraph } from "./layout";

export const PARSE_FAILED = "Failed to parse the Markdown from the AI tool";

/** The new text read into top-level blocks, with their ranges in it. */
export interface ReadText {
  nodes: Node[];
  /** Per node, its range in the new text, or null when not known. */
  ranges: (TextRange | null)[];
  /** A table over the new text whose entries hold `nodes`, when one could be built. */
  table: RawSourceTable | null;
}

/** Reads the whole text. Throws when it cannot be parsed. */
export function readWhole(schema: Schema, markdown: string): ReadText {
  let doc: Node;
  let table: RawSourceTable | null;
  try {
    const parsed = parseMdast(markdown, { captureRawSource: true });
    doc = mdastToDoc(schema, parsed.tree as unknown as MdastNode);
    table = parsed.capture && parsed.capture.source === markdown ? buildRawSourceTable(parsed.capture, doc) : null;
  } catch (error) {
    throw new Error(PARSE_FAILED, { cause: error });
  }
  const nodes: Node[] = [];
  doc.forEach((child) => nodes.push(child));
  const byNode = new Map<Node, TextRange>();
  for (const entry of table?.entries ?? []) byNode.set(entry.node, { from: entry.from, to: entry.to });
  // An empty text reads as one empty paragraph: no block at all.
  const solid = nodes.filter((n) => !isBlankParagraph(n) || byNode.has(n));
  return { nodes: solid, ranges: solid.map((n) => byNode.get(n) ?? null), table };
}
