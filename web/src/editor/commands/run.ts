// EditorHandle.run: the gates a command passes before it acts, and the
// dispatch of each command type to its rule.
import type { EditorState, Transaction } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { redo, undo } from "@milkdown/kit/prose/history";
import type { FormatCommand, FormatCommandType } from "./formatCommand";
import { align, blockquote, callout, clearFormat, codeBlock, heading, headingStep, list } from "./blocks";
import { footnote, hr, mathBlock, mermaid, table, toc } from "./insert";
import { applyFormat, setBackground, setLink, setTextColor, toggleHighlight, toggleInline } from "./marks";
import { moveBlock } from "./moveBlock";
import { alignColumn, resetRowHeights, resetWidths, resizeTable, tableOp } from "../tables/tableOps";

type Dispatch = (tr: Transaction) => void;
/** A command over the state: false when it does not apply; dispatches only when it does. */
export type StateCommand = (state: EditorState, dispatch: Dispatch, view: EditorView) => boolean;

const IN_FRONTMATTER: ReadonlySet<FormatCommandType> = new Set(["undo", "redo", "table", "hr", "toc"]);
const IN_MATH: ReadonlySet<FormatCommandType> = new Set(["undo", "redo", "hr", "mathBlock", "mermaid", "moveBlock", "toc"]);

function inFrontmatter(state: EditorState): boolean {
  const $from = state.selection.$from;
  return state.doc.firstChild?.type.name === "frontmatter" && $from.depth > 0 && $from.index(0) === 0;
}

function inMath(state: EditorState): boolean {
  const name = state.selection.$from.parent.type.name;
  return name === "math_inline" || name === "math_block";
}

/** Whether `command` may run with the selection where it is. */
export function passesGates(state: EditorState, command: FormatCommand): boolean {
  if (inFrontmatter(state)) return IN_FRONTMATTER.has(command.type);
  if (inMath(state)) return IN_MATH.has(command.type);
  return true;
}

export type Rules = { [T in FormatCommandType]?: (command: Extract<FormatCommand, { type: T }>) => StateCommand };

const RULES: Rules = {
  undo: () => (state, dispatch) => undo(state, dispatch),
  redo: () => (state, dispatch) => redo(state, dispatch),
  heading: (c) => heading(c.level),
  headingStep: (c) => headingStep(c.direction),
  bold: () => toggleInline("strong"),
  italic: () => toggleInline("emphasis"),
  strike: () => toggleInline("strike_through"),
  inlineCode: () => toggleInline("inlineCode"),
  underline: () => toggleInline("underline"),
  superscript: () => toggleInline("superscript"),
  subscript: () => toggleInline("subscript"),
  link: (c) => setLink(c.href),
  blockquote: () => blockquote(),
  bulletList: () => list("bullet"),
  orderedList: () => list("ordered"),
  taskList: () => list("task"),
  codeBlock: () => codeBlock(),
  table: (c) => table(c.rows, c.cols),
  tableOp: (c) => tableOp(c.op),
  tableAlign: (c) => alignColumn(c.align),
  tableResize: (c) => resizeTable(c.rows, c.cols),
  tableResetWidths: () => resetWidths(),
  tableResetRowHeights: () => resetRowHeights(),
  hr: () => hr(),
  mathBlock: () => mathBlock(),
  mermaid: (c) => mermaid(c.template),
  highlight: () => toggleHighlight(),
  textColor: (c) => setTextColor(c.color),
  bgColor: (c) => setBackground(c.color),
  align: (c) => align(c.align),
  clearFormat: () => clearFormat(),
  applyFormat: (c) => applyFormat(c.format),
  callout: (c) => callout(c.kind),
  moveBlock: (c) => moveBlock(c.direction),
  toc: () => toc(),
  footnote: () => footnote(),
};

/**
 * Runs `command` on the view. With `group`, every transaction the command
 * dispatches is marked as appended to `group`, so the undo history keeps them
 * in that transaction's undo step.
 */
export function runFormatCommand(view: EditorView, command: FormatCommand, group?: Transaction): boolean {
  const state = view.state;
  if (!passesGates(state, command)) return false;
  const rule = RULES[command.type] as ((command: FormatCommand) => StateCommand) | undefined;
  if (!rule) return false;
  const dispatch: Dispatch = (tr) => view.dispatch(group ? tr.setMeta("appendedTransaction", group) : tr);
  return rule(command)(state, dispatch, view);
}
