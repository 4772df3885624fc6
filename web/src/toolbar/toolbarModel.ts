// Which toolbar controls are enabled and pressed, from the editor's state at
// the caret. The editor state is absent in source mode, for plain-text
// documents and before a document's editor is ready.
import type { ActiveState } from "../editor/factory/types";

export interface ToolbarInput {
  readonly state: ActiveState | null;
  readonly sourceMode: boolean;
  readonly plainText: boolean;
  readonly painting: boolean;
}

export interface ControlState {
  readonly enabled: boolean;
  /** Present on controls that can be pressed. */
  readonly pressed?: boolean;
}

export type ControlId =
  | "undo"
  | "redo"
  | "painter"
  | "clearFormat"
  | "heading2"
  | "heading3"
  | "headingLevel"
  | "bold"
  | "italic"
  | "strike"
  | "underline"
  | "highlight"
  | "insert"
  | "codeBlock"
  | "divider"
  | "mathBlock"
  | "mermaid"
  | "image"
  | "link"
  | "attachment"
  | "insertTable"
  | "taskList"
  | "quote"
  | "script"
  | "superscript"
  | "subscript"
  | "list"
  | "bulletList"
  | "orderedList"
  | "align"
  | "textColor"
  | "bgColor"
  | "fullScreen";

export type ToolbarControls = Readonly<Record<ControlId, ControlState>>;

/** Formatting is off without an editor state, in the front matter and in math. */
export function formattingDisabled(state: ActiveState | null): boolean {
  return state === null || state.frontmatter || state.math;
}

export function toolbarControls({ state, sourceMode, plainText, painting }: ToolbarInput): ToolbarControls {
  const off = formattingDisabled(state);
  const on = !off;
  const has = state !== null;
  // Undo and Redo act on the source editor when there is no WYSIWYG one.
  const history = has || sourceMode || plainText;
  const marks = state?.marks;
  const level = state?.headingLevel ?? 0;
  const inFront = state?.frontmatter ?? false;
  const inTable = state?.table != null;
  const button = (enabled: boolean, pressed?: boolean): ControlState => (pressed === undefined ? { enabled } : { enabled, pressed });
  return {
    undo: button(history),
    redo: button(history),
    painter: button(on, painting),
    clearFormat: button(on),
    heading2: button(on, level === 2),
    heading3: button(on, level === 3),
    headingLevel: button(on),
    bold: button(on, marks?.bold ?? false),
    italic: button(on, marks?.italic ?? false),
    strike: button(on, marks?.strike ?? false),
    underline: button(on, marks?.underline ?? false),
    highlight: button(on, (marks?.highlight ?? null) !== null),
    insert: button(has),
    codeBlock: button(on),
    divider: button(has),
    mathBlock: button(has && !inFront && !inTable),
    mermaid: button(has && !inFront && !inTable),
    image: button(has && !inFront),
    link: button(on, (marks?.link ?? null) !== null),
    attachment: button(on && !(state?.codeBlock ?? false)),
    insertTable: button(has && !inTable && !(state?.math ?? false)),
    taskList: button(on, state?.list === "task"),
    quote: button(on, state?.blockquote ?? false),
    script: button(on),
    superscript: button(on, marks?.superscript ?? false),
    subscript: button(on, marks?.subscript ?? false),
    list: button(on),
    bulletList: button(on, state?.list === "bullet"),
    orderedList: button(on, state?.list === "ordered"),
    align: button(on),
    textColor: button(on),
    bgColor: button(on),
    fullScreen: button(true),
  };
}
