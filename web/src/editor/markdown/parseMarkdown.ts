// Markdown text → editor document. Never throws: a text the parser cannot
// read gives null ("unreadable").

import type { Node } from "@milkdown/kit/prose/model";
import { editorSchema } from "../model/schema";
import type { MdastNode } from "../model/schema";
import { mdastToDoc } from "../model/mdastToDoc";
import type { DocumentLabels } from "./labels";
import { parseMdast } from "./pipeline";

export function parseMarkdown(text: string): Node | null {
  return readBack(text).doc;
}

/** A text read back: its document (null when unreadable), the labels it defines, and where its last block ends as read. */
export interface ReadBack {
  doc: Node | null;
  labels: DocumentLabels | null;
  /** mdast offset (a leading byte-order mark not counted); null when there is no block. */
  lastBlockEnd: number | null;
}

/** Reads `text` back, as a stretch of a document defining `known` when given. */
export function readBack(text: string, known?: DocumentLabels): ReadBack {
  try {
    const parsed = parseMdast(text, known ? { knownLabels: known } : {});
    return { doc: mdastToDoc(editorSchema, parsed.tree as unknown as MdastNode), labels: parsed.labels, lastBlockEnd: parsed.lastBlockEnd };
  } catch (error) {
    console.warn("[Quelnor] Markdown could not be read:", error);
    return { doc: null, labels: null, lastBlockEnd: null };
  }
}
