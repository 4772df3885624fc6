// Markdown text → editor document. Never throws: a text the parser cannot
// read gives null ("unreadable").

import type { Node } from "@milkdown/kit/prose/model";
import { editorSchema } from "../model/schema";
import type { MdastNode } from "../model/schema";
import { mdastToDoc } from "../model/mdastToDoc";
import { markdownToMdast } from "./pipeline";

export function parseMarkdown(text: string): Node | null {
  try {
    return mdastToDoc(editorSchema, markdownToMdast(text) as unknown as MdastNode);
  } catch (error) {
    console.warn("[Quelnor] Markdown could not be read:", error);
    return null;
  }
}
