// The switches of one serialisation. The writer's passes and handlers read
// them from this one module-wide record while a compile runs; serialisations
// never overlap (they run synchronously on the interface thread), and the
// record is put back to its defaults after every compile, also one that throws.

import type { Node } from "@milkdown/kit/prose/model";
import type { MarkdownStyle } from "../markdownStyle";

export interface SerializerFlags {
  /** Rewrite inline nesting so that delimiters read back (default on). */
  restructure: boolean;
  /** Escape every character that could start inline syntax. */
  strictEscape: boolean;
  /** Strong, emphasis and strike-through written as HTML tags: in these text blocks, or everywhere. */
  htmlDelimiters: ReadonlySet<Node> | "all" | null;
  /** Output: whether the restructure pass changed the tree. */
  restructured: boolean;
  /** The author's style, or null for the writer's defaults. */
  style: MarkdownStyle | null;
}

function defaults(): SerializerFlags {
  return { restructure: true, strictEscape: false, htmlDelimiters: null, restructured: false, style: null };
}

export const serializerFlags: SerializerFlags = defaults();

export function resetSerializerFlags(): void {
  Object.assign(serializerFlags, defaults());
}
