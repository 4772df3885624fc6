// Typing math: a closing "$" turns "$…$" into an inline formula, a digit
// typed right after a formula made that way takes it back (it was a price,
// "$5$0"), "$$" and Enter make a block, Ctrl+Enter leaves a block, and an
// inline formula left empty is removed once the caret leaves it.

import type { Mark, Node, NodeType } from "@milkdown/kit/prose/model";
import type { EditorState, Transaction } from "@milkdown/kit/prose/state";
import { Plugin, PluginKey, TextSelection } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { parseMarkdown } from "../markdown/parseMarkdown";
import { AFTER_COMPOSITION_MS } from "../tables/tableKeys";

/**
 * An opening "$" not preceded by "$", content that neither starts nor ends
 * with a blank (a backslash escapes the next character), a closing "$" at
 * the end of the typed text.
 */
const CLOSING = /(?<!\$)\$((?:[^\s$\\]|\\[^\s])(?:(?:[^$\\]|\\.)*(?:[^\s$\\]|\\[^\s]))?)\$$/;

/** Stands for every position of an inline node other than text: no match spans it. */
const OBJECT = "\ufffc";

/** The inline formula the typing rule has just made. */
export interface FreshConversion {
  /** Its start. */
  pos: number;
  /** The position right after it. */
  after: number;
  /** The typed text, both "$" included. */
  source: string;
}

export const mathInputFreshKey = new PluginKey<FreshConversion | null>("mathInputFresh");

function isCodeMark(mark: Mark): boolean {
  return mark.type.spec.code === true;
}

/** The text of `parent` up to `offset`, one character per position. */
function textUpTo(parent: Node, offset: number): string {
  let out = "";
  parent.forEach((child, at) => {
    if (at >= offset) return;
    const take = Math.min(child.nodeSize, offset - at);
    out += child.isText ? child.text!.slice(0, take) : OBJECT.repeat(take);
  });
  return out;
}

/** Whether the parser reads `text` as one paragraph holding exactly one "$" formula of `content`. */
function readsAsOneFormula(text: string, content: string): boolean {
  const doc = parseMarkdown(text);
  if (!doc || doc.childCount !== 1) return false;
  const paragraph = doc.child(0);
  if (paragraph.type.name !== "paragraph" || paragraph.childCount !== 1) return false;
  const math = paragraph.child(0);
  return math.type.name === "math_inline" && math.textContent === content && math.attrs.fence === 1;
}

/**
 * The closing-"$" rule for `text` typed over `from`-`to`: the transaction
 * making the formula, or null when the text stays text.
 */
export function closingDollar(state: EditorState, from: number, to: number, text: string): Transaction | null {
  if (!text.endsWith("$")) return null;
  const mathType: NodeType | undefined = state.schema.nodes.math_inline;
  if (!mathType) return null;
  const $from = state.doc.resolve(from);
  const parent = $from.parent;
  if (!parent.isTextblock || parent.type.spec.code || !$from.sameParent(state.doc.resolve(to))) return null;
  const before = textUpTo(parent, $from.parentOffset);
  const typed = before + text;
  const match = CLOSING.exec(typed);
  if (!match) return null;
  const content = match[1]!;
  const startOffset = match.index;
  const start = $from.start() + startOffset;
  // 3. The opening "$" is not escaped.
  let slashes = 0;
  for (let i = startOffset - 1; i >= 0 && typed[i] === "\\"; i--) slashes++;
  if (slashes % 2 === 1) return null;
  // 2. Only plain text in the range, and no code mark after the opening "$".
  if (startOffset < $from.parentOffset) {
    let plain = true;
    state.doc.nodesBetween(start, from, (node) => {
      if (node === parent) return true;
      if (!node.isText || node.marks.some(isCodeMark)) plain = false;
      return false;
    });
    if (!plain) return null;
  }
  // The marks of the formula's first character, typed now or before.
  const marks = start + 1 < from ? state.doc.resolve(start + 1).nodeAfter!.marks : (state.storedMarks ?? $from.marks());
  if (marks.some(isCodeMark)) return null;
  // 1. Inline math is allowed here, with those marks.
  const $start = state.doc.resolve(start);
  const $to = state.doc.resolve(to);
  if (!parent.canReplaceWith($start.index(), $to.indexAfter(), mathType, marks)) return null;
  // 4. The Markdown reader agrees.
  const source = match[0];
  if (!readsAsOneFormula(source, content)) return null;
  const node = mathType.create(null, state.schema.text(content), marks);
  const tr = state.tr.replaceWith(start, to, node);
  const after = start + node.nodeSize;
  tr.setSelection(TextSelection.create(tr.doc, after)).setStoredMarks(marks);
  tr.setMeta(mathInputFreshKey, { pos: start, after, source } satisfies FreshConversion);
  return tr.scrollIntoView();
}

/** A single digit typed right after a fresh formula: the formula goes back to its text, followed by the digit. */
export function priceUndo(state: EditorState, from: number, to: number, text: string): Transaction | null {
  const fresh = mathInputFreshKey.getState(state);
  if (!fresh || !/^[0-9]$/.test(text) || from !== to || from !== fresh.after || !state.selection.empty) return null;
  if (state.selection.head !== fresh.after) return null;
  const node = state.doc.nodeAt(fresh.pos);
  if (!node || node.type.name !== "math_inline" || fresh.pos + node.nodeSize !== fresh.after) return null;
  if ("$" + node.textContent + "$" !== fresh.source) return null;
  const replaced = state.schema.text(fresh.source + text, node.marks);
  const tr = state.tr.replaceWith(fresh.pos, fresh.after, replaced);
  tr.setSelection(TextSelection.create(tr.doc, fresh.pos + replaced.nodeSize)).setMeta(mathInputFreshKey, null);
  return tr.scrollIntoView();
}

function freshState(): Plugin<FreshConversion | null>["spec"]["state"] {
  return {
    init: () => null,
    apply: (tr, value) => {
      const meta = tr.getMeta(mathInputFreshKey) as FreshConversion | null | undefined;
      if (meta !== undefined) return meta;
      if (!value) return null;
      if (!tr.docChanged && !tr.selectionSet) return value;
      // Work the system appends, or that stays out of the undo history, keeps the record when it does not move the selection.
      const systems = tr.getMeta("appendedTransaction") !== undefined || tr.getMeta("addToHistory") === false;
      if (!systems || tr.selectionSet) return null;
      const pos = tr.mapping.mapResult(value.pos, 1);
      const after = tr.mapping.mapResult(value.after, -1);
      if (pos.deleted || after.deleted) return null;
      return { ...value, pos: pos.pos, after: after.pos };
    },
  };
}

/** Whether a key event carries no modifier but (when allowed) Shift. */
function plainKey(event: KeyboardEvent): boolean {
  return !event.shiftKey && !event.altKey && !event.metaKey && !event.ctrlKey;
}

/** "$$" and Enter in a paragraph: an empty math block with the caret inside. */
export function dollarsEnter(state: EditorState, dispatch?: (tr: Transaction) => void): boolean {
  const sel = state.selection;
  if (!sel.empty) return false;
  const $head = sel.$head;
  const paragraph = $head.parent;
  if (paragraph.type.name !== "paragraph" || paragraph.childCount !== 1 || paragraph.textContent !== "$$") return false;
  if (!paragraph.firstChild?.isText) return false;
  const mathType = state.schema.nodes.math_block;
  if (!mathType || $head.depth < 1) return false;
  const container = $head.node($head.depth - 1);
  const index = $head.index($head.depth - 1);
  const before = $head.before();
  const tr = state.tr;
  if (container.canReplaceWith(index, index + 1, mathType)) {
    tr.replaceWith(before, before + paragraph.nodeSize, mathType.create());
    tr.setSelection(TextSelection.create(tr.doc, before + 1));
  } else if (container.canReplaceWith(index + 1, index + 1, mathType)) {
    // The "$$" goes (the paragraph keeps its place), then the block follows the emptied paragraph.
    tr.delete(before + 1, before + 1 + paragraph.content.size);
    const after = before + 2;
    tr.insert(after, mathType.create());
    tr.setSelection(TextSelection.create(tr.doc, after + 1));
  } else return false;
  dispatch?.(tr.scrollIntoView());
  return true;
}

/** Ctrl+Enter in a math block: the caret goes to the start of the paragraph after it, made when there is none. */
export function leaveMathBlock(state: EditorState, dispatch?: (tr: Transaction) => void): boolean {
  const { $from, $to } = state.selection;
  if ($from.parent.type.name !== "math_block" || !$from.sameParent($to)) return false;
  const paragraphType = state.schema.nodes.paragraph!;
  const after = $from.after();
  const next = state.doc.resolve(after).nodeAfter;
  const tr = state.tr;
  if (!next || next.type !== paragraphType) {
    const $after = state.doc.resolve(after);
    if (!$after.parent.canReplaceWith($after.index(), $after.index(), paragraphType)) return false;
    tr.insert(after, paragraphType.create());
  }
  tr.setSelection(TextSelection.create(tr.doc, after + 1));
  dispatch?.(tr.scrollIntoView());
  return true;
}

/**
 * An inline formula the selection has left that is now empty is removed
 * (where it was, mapped through the change).
 */
function emptyFormulaCleanup(transactions: readonly Transaction[], old: EditorState, state: EditorState): Transaction | null {
  if (!transactions.some((tr) => tr.docChanged || tr.selectionSet)) return null;
  const ends = new Set<number>();
  for (const end of [old.selection.anchor, old.selection.head]) {
    const $end = old.doc.resolve(end);
    if ($end.parent.type.name !== "math_inline") continue;
    let at = $end.before();
    for (const tr of transactions) at = tr.mapping.map(at, 1);
    ends.add(at);
  }
  let tr: Transaction | null = null;
  for (const pos of [...ends].sort((a, b) => b - a)) {
    const node = state.doc.nodeAt(pos);
    if (!node || node.type.name !== "math_inline" || node.content.size > 0) continue;
    const inside = (p: number) => p > pos && p < pos + node.nodeSize;
    if (inside(state.selection.anchor) || inside(state.selection.head)) continue;
    tr ??= state.tr;
    tr.delete(pos, pos + node.nodeSize);
  }
  return tr;
}

export interface MathInputOptions {
  now?: () => number;
}

/** The typing rules, the fresh-conversion record and the Enter keys of math. */
export function mathInputPlugin(options: MathInputOptions = {}): Plugin<FreshConversion | null> {
  const now = options.now ?? (() => Date.now());
  let compositionEnded = -Infinity;
  return new Plugin<FreshConversion | null>({
    key: mathInputFreshKey,
    state: freshState(),
    appendTransaction: emptyFormulaCleanup,
    props: {
      handleTextInput(view: EditorView, from: number, to: number, text: string) {
        if (view.composing) return false;
        const tr = priceUndo(view.state, from, to, text) ?? closingDollar(view.state, from, to, text);
        if (!tr) return false;
        view.dispatch(tr);
        return true;
      },
      handleDOMEvents: {
        compositionend: () => {
          compositionEnded = now();
          return false;
        },
      },
      handleKeyDown(view, event) {
        if (event.key !== "Enter" || event.isComposing || view.composing) return false;
        if ((event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey) {
          return leaveMathBlock(view.state, (tr) => view.dispatch(tr));
        }
        if (!plainKey(event) || now() - compositionEnded < AFTER_COMPOSITION_MS) return false;
        return dollarsEnter(view.state, (tr) => view.dispatch(tr));
      },
    },
  });
}
