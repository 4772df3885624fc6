// Keys in code blocks and list items. In a code block Enter keeps the line's
// indentation and Tab / Shift-Tab indent and outdent by the block's own
// indent unit; in a list item Tab never leaves the editor (the list keymap
// indents or outdents where it can).
//
// Code-block keys are taken on keydown, before the list keymap (which would
// otherwise indent the list item around a code block) and before WebKitGTK
// inserts a tab character or moves the focus.

import type { EditorState, Transaction } from "@milkdown/kit/prose/state";
import { Plugin, PluginKey, TextSelection } from "@milkdown/kit/prose/state";
import { liftListItem, sinkListItem } from "@milkdown/kit/prose/schema-list";

type Dispatch = (tr: Transaction) => void;

const TAB = "\t";

function gcd(a: number, b: number): number {
  return b === 0 ? a : gcd(b, a % b);
}

/**
 * The block's indent unit: a tab when any line's indentation holds one or no
 * line is indented; otherwise the common divisor of the indentation widths of
 * the indented non-blank lines, kept within 2 to 4 spaces.
 */
export function indentUnit(text: string): string {
  let divisor = 0;
  for (const line of text.split("\n")) {
    const lead = /^[ \t]*/.exec(line)![0];
    if (lead.includes(TAB)) return TAB;
    if (lead.length === 0 || lead.length === line.length) continue;
    divisor = gcd(lead.length, divisor);
  }
  if (divisor === 0) return TAB;
  return " ".repeat(Math.max(2, Math.min(4, divisor)));
}

/** The code block around the selection (both ends in it), with its content start; null elsewhere. */
function codeBlockAt(state: EditorState): { text: string; start: number } | null {
  const { $from, $to } = state.selection;
  if ($from.parent.type.name !== "code_block" || !$from.sameParent($to)) return null;
  return { text: $from.parent.textContent, start: $from.start() };
}

/** Enter in a code block: a line feed and the current line's leading blanks, in place of the selection. */
export function codeEnter(state: EditorState, dispatch?: Dispatch): boolean {
  const block = codeBlockAt(state);
  if (!block) return false;
  const before = block.text.slice(0, state.selection.from - block.start);
  const line = before.slice(before.lastIndexOf("\n") + 1);
  const lead = /^[ \t]*/.exec(line)![0];
  dispatch?.(state.tr.insertText("\n" + lead, state.selection.from, state.selection.to).scrollIntoView());
  return true;
}

/** The offsets (within the block's text) of the starts of the lines the selection touches. */
function touchedLineStarts(text: string, from: number, to: number): number[] {
  const starts = [text.lastIndexOf("\n", from - 1) + 1];
  for (let i = text.indexOf("\n", from); i >= 0 && i < to; i = text.indexOf("\n", i + 1)) starts.push(i + 1);
  return starts;
}

/** Tab (`outdent` false) and Shift-Tab in a code block. */
export function codeIndent(outdent: boolean) {
  return (state: EditorState, dispatch?: Dispatch): boolean => {
    const block = codeBlockAt(state);
    if (!block) return false;
    const unit = indentUnit(block.text);
    const from = state.selection.from - block.start;
    const to = state.selection.to - block.start;
    const tr = state.tr;
    if (!outdent && !block.text.slice(from, to).includes("\n")) {
      tr.insertText(unit, state.selection.from, state.selection.to);
      dispatch?.(tr.scrollIntoView());
      return true;
    }
    const starts = touchedLineStarts(block.text, from, to);
    const width = unit === TAB ? 4 : unit.length;
    // From the last line up, so that the earlier offsets stay valid.
    for (const start of starts.reverse()) {
      const at = block.start + start;
      if (!outdent) {
        tr.insertText(unit, at);
        continue;
      }
      const rest = block.text.slice(start);
      let remove = 0;
      if (rest.startsWith(TAB)) remove = 1;
      else while (remove < width && rest[remove] === " ") remove++;
      if (remove > 0) tr.delete(at, at + remove);
    }
    if (!tr.docChanged) return true;
    if (!outdent && state.selection.empty) tr.setSelection(TextSelection.create(tr.doc, state.selection.from + unit.length));
    dispatch?.(tr.scrollIntoView());
    return true;
  };
}

function inListItem(state: EditorState): boolean {
  const $from = state.selection.$from;
  for (let d = $from.depth; d > 0; d--) if ($from.node(d).type.name === "list_item") return true;
  return false;
}

export const codeListKeysKey = new PluginKey("quelnor-code-list-keys");

/** Code-block keys on keydown (ahead of every keymap). */
export function codeKeysPlugin(): Plugin {
  return new Plugin({
    key: codeListKeysKey,
    props: {
      handleDOMEvents: {
        keydown: (view, event) => {
          if (event.defaultPrevented || event.isComposing || view.composing) return false;
          if (event.ctrlKey || event.altKey || event.metaKey) return false;
          const state = view.state;
          let command: ((state: EditorState, dispatch?: Dispatch) => boolean) | null = null;
          if (event.key === "Enter" && !event.shiftKey) command = codeEnter;
          else if (event.key === "Tab") command = codeIndent(event.shiftKey);
          if (!command || !command(state, (tr) => view.dispatch(tr))) return false;
          event.preventDefault();
          return true;
        },
      },
    },
  });
}

/**
 * Tab and Shift-Tab in a list item (outside code): the item is indented or
 * outdented where it can be, and the key stays in the editor either way.
 * The preset's list keymap comes earlier and does the same when its own
 * list item type is at hand; this covers the document model's.
 */
export function listTabPlugin(): Plugin {
  return new Plugin({
    props: {
      handleKeyDown(view, event) {
        if (event.key !== "Tab" || event.ctrlKey || event.altKey || event.metaKey) return false;
        const state = view.state;
        if (!inListItem(state)) return false;
        const item = state.schema.nodes.list_item!;
        (event.shiftKey ? liftListItem(item) : sinkListItem(item))(state, (tr) => view.dispatch(tr));
        return true;
      },
    },
  });
}
