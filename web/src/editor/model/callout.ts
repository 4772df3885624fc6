// Callouts: a blockquote whose first paragraph starts with a marker such as
// "[!TIP]" is shown as a callout of that kind. The marker stays ordinary text.

import type { Node } from "@milkdown/kit/prose/model";

export type CalloutKind = "note" | "tip" | "important" | "warning" | "caution";

const KINDS: Record<CalloutKind, readonly string[]> = {
  note: ["note", "info", "todo", "abstract", "summary", "tldr", "quote", "cite"],
  tip: ["tip", "hint", "success", "check", "done"],
  important: ["important", "example"],
  warning: ["warning", "attention", "question", "help", "faq"],
  caution: ["caution", "danger", "error", "failure", "fail", "missing", "bug"],
};

const BY_NAME = new Map<string, CalloutKind>();
for (const [kind, names] of Object.entries(KINDS) as [CalloutKind, readonly string[]][]) {
  for (const name of names) BY_NAME.set(name, kind);
}

export const CALLOUT_MARKER = /^\[!([A-Za-z0-9_-]+)\][+-]? ?/;

export interface Callout {
  kind: CalloutKind;
  /** The name as written. */
  name: string;
  /** Length of the marker text (brackets, fold sign and one blank). */
  markerLength: number;
}

export function calloutKind(name: string): CalloutKind {
  return BY_NAME.get(name.toLowerCase()) ?? "note";
}

/** The callout a blockquote is, or null. */
export function calloutOf(blockquote: Node): Callout | null {
  if (blockquote.type.name !== "blockquote") return null;
  const paragraph = blockquote.firstChild;
  if (!paragraph || paragraph.type.name !== "paragraph") return null;
  const first = paragraph.firstChild;
  if (!first || !first.isText || first.marks.length > 0) return null;
  const match = CALLOUT_MARKER.exec(first.text ?? "");
  if (!match) return null;
  return { kind: calloutKind(match[1]!), name: match[1]!, markerLength: match[0].length };
}
