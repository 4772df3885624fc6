// The one record every formatting action reaches the editor as: the toolbar,
// the menus, the key bindings, the slash menu and the context menus all hand
// `EditorHandle.run` one of these.

import type { CalloutKind } from "../model/callout";

export type MermaidTemplate = "flow" | "mindmap" | "timeline";

export type TableOp = "addRowAbove" | "addRowBelow" | "addColLeft" | "addColRight" | "deleteRow" | "deleteCol" | "deleteTable";

/** One inline formatting mark of a format-painter snapshot. */
export interface FormatMark {
  name: string;
  attrs: Record<string, unknown>;
}

/** The inline formatting copied by the format painter. */
export interface FormatSnapshot {
  marks: FormatMark[];
}

export type FormatCommand =
  | { type: "undo" }
  | { type: "redo" }
  | { type: "heading"; level: number }
  | { type: "headingStep"; direction: "promote" | "demote" }
  | { type: "bold" }
  | { type: "italic" }
  | { type: "strike" }
  | { type: "inlineCode" }
  | { type: "underline" }
  | { type: "superscript" }
  | { type: "subscript" }
  | { type: "link"; href: string }
  | { type: "blockquote" }
  | { type: "bulletList" }
  | { type: "orderedList" }
  | { type: "taskList" }
  | { type: "codeBlock" }
  | { type: "table"; rows: number; cols: number }
  | { type: "tableOp"; op: TableOp }
  | { type: "tableAlign"; align: "left" | "center" | "right" }
  | { type: "tableResize"; rows: number; cols: number }
  | { type: "tableResetWidths" }
  | { type: "tableResetRowHeights" }
  | { type: "hr" }
  | { type: "mathBlock" }
  | { type: "mermaid"; template?: MermaidTemplate }
  | { type: "highlight" }
  | { type: "textColor"; color?: string | null }
  | { type: "bgColor"; color: string | null }
  | { type: "align"; align: "left" | "center" | "right" }
  | { type: "clearFormat" }
  | { type: "applyFormat"; format: FormatSnapshot }
  | { type: "callout"; kind: CalloutKind }
  | { type: "moveBlock"; direction: "up" | "down" }
  | { type: "toc" }
  | { type: "footnote" };

export type FormatCommandType = FormatCommand["type"];

/** The marks clearFormat removes and the format painter copies and applies. */
export const INLINE_FORMAT_MARKS: readonly string[] = [
  "strong",
  "emphasis",
  "strike_through",
  "inlineCode",
  "underline",
  "superscript",
  "subscript",
  "highlight",
  "text_color",
  "kbd",
];
