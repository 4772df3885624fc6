// The switches of one serialisation. They are passed to the compile as an
// argument and handed down to the writer's passes, so that nothing outlives
// the compile it was made for.

import type { Node } from "@milkdown/kit/prose/model";
import type { MarkdownStyle } from "../markdownStyle";

export interface SerializerFlags {
  /** Rewrite inline nesting so that delimiters read back (default on). */
  restructure: boolean;
  /** Escape every character that could start inline syntax. */
  strictEscape: boolean;
  /** Strong, emphasis and strike-through written as HTML tags: in these text blocks, or everywhere. */
  htmlDelimiters: ReadonlySet<Node> | "all" | null;
  /** The author's style, or null for the writer's defaults. */
  style: MarkdownStyle | null;
}

/** `flags` completed with the defaults. */
export function completeFlags(flags: Partial<SerializerFlags> = {}): SerializerFlags {
  return { restructure: true, strictEscape: false, htmlDelimiters: null, style: null, ...flags };
}
