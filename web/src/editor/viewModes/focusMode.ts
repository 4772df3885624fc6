// Focus mode ("quelnor-focus-mode"): while the editor has the focus, every
// top-level block but the one being edited is dimmed; blocks holding search
// matches stay lit. The decorations are rebuilt only when the document, the
// focus block or the match list changed, so typing costs one pass over the
// top-level blocks at most.

import type { Node } from "@milkdown/kit/prose/model";
import type { EditorState, Selection, Transaction } from "@milkdown/kit/prose/state";
import { AllSelection, NodeSelection, Plugin, PluginKey } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { Decoration, DecorationSet } from "@milkdown/kit/prose/view";
import { searchState } from "../search/searchPlugin";
import type { MatchList } from "../search/findMatches";

export const FOCUS_MODE_CLASS = "focus-mode";
export const FOCUS_CURRENT_CLASS = "focus-current";
export const FOCUS_MATCH_CLASS = "focus-match";

export interface FocusModeState {
  enabled: boolean;
  /** The editor has the focus. */
  focused: boolean;
  /** What the decorations were built from, to reuse them while it stays. */
  doc: Node | null;
  block: number;
  matches: MatchList | null;
  decorations: DecorationSet;
}

export type FocusModeMeta = { enabled: boolean } | { focused: boolean };

export const focusModeKey = new PluginKey<FocusModeState>("quelnor-focus-mode");

/** A top-level block: where it starts and ends. */
export interface BlockSpan {
  from: number;
  to: number;
}

/**
 * The block being edited: none for a select-all, the selected node for a
 * node selection at the top level, else the top-level block holding both
 * ends of the selection (none when they lie in different ones).
 */
export function focusBlock(doc: Node, selection: Selection): BlockSpan | null {
  if (selection instanceof AllSelection) return null;
  const { $from, $to } = selection;
  if (selection instanceof NodeSelection && $from.depth === 0) return { from: $from.pos, to: $to.pos };
  if ($from.depth === 0 || $to.depth === 0) return null;
  const from = $from.before(1);
  if ($to.before(1) !== from) return null;
  return { from, to: from + doc.child($from.index(0)).nodeSize };
}

/** The top-level blocks holding at least one match (matches sorted, as pairs of positions). */
export function blocksWithMatches(doc: Node, matches: MatchList): BlockSpan[] {
  const out: BlockSpan[] = [];
  let index = 0;
  let start = 0;
  for (let i = 0; i + 1 < matches.length && index < doc.childCount; i += 2) {
    const at = matches[i]!;
    let end = start + doc.child(index).nodeSize;
    while (at >= end && index + 1 < doc.childCount) {
      index++;
      start = end;
      end = start + doc.child(index).nodeSize;
    }
    if (at < start || at >= end) continue;
    if (out.length === 0 || out[out.length - 1]!.from !== start) out.push({ from: start, to: end });
  }
  return out;
}

// The decorations all sit on top-level blocks, so they belong to the
// document's own set: built directly, as DecorationSet.create would file
// each of them by scanning every top-level block.
const LocalSet = DecorationSet as unknown as new (local: Decoration[], children: (number | DecorationSet)[]) => DecorationSet;

function decorate(block: BlockSpan | null, lit: readonly BlockSpan[]): DecorationSet {
  const local: Decoration[] = [];
  for (const span of lit) {
    if (block && span.from === block.from) continue;
    local.push(Decoration.node(span.from, span.to, { class: FOCUS_MATCH_CLASS }));
  }
  if (block) {
    const at = local.findIndex((d) => d.from > block.from);
    local.splice(at < 0 ? local.length : at, 0, Decoration.node(block.from, block.to, { class: FOCUS_CURRENT_CLASS }));
  }
  return local.length > 0 ? new LocalSet(local, []) : DecorationSet.empty;
}

function initial(enabled: boolean): FocusModeState {
  return { enabled, focused: false, doc: null, block: -1, matches: null, decorations: DecorationSet.empty };
}

/** The state after `tr`: decorations only while enabled and focused, reused while nothing they show changed. */
function next(value: FocusModeState, tr: Transaction, state: EditorState): FocusModeState {
  const meta = tr.getMeta(focusModeKey) as FocusModeMeta | undefined;
  let { enabled, focused } = value;
  if (meta && "enabled" in meta) enabled = meta.enabled;
  if (meta && "focused" in meta) focused = meta.focused;
  if (!enabled || !focused) {
    return enabled === value.enabled && focused === value.focused && value.doc === null ? value : { ...initial(enabled), focused };
  }
  const block = focusBlock(state.doc, state.selection);
  const matches = searchState(state).matches;
  const blockFrom = block?.from ?? -1;
  if (value.doc === state.doc && value.block === blockFrom && value.matches === matches && value.enabled && value.focused) return value;
  const lit = matches.length > 0 ? blocksWithMatches(state.doc, matches) : [];
  return { enabled, focused, doc: state.doc, block: blockFrom, matches, decorations: decorate(block, lit) };
}

export function focusModeState(state: EditorState): FocusModeState | undefined {
  return focusModeKey.getState(state);
}

/**
 * Follows the editor's focus: set at once on focus; cleared on blur only
 * after the current turn, so focus moving between the editor's own elements
 * does not flicker.
 */
class FocusFollower {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private readonly onFocus = () => this.set(true);
  private readonly onBlur = () => {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      this.set(this.view.hasFocus());
    }, 0);
  };

  constructor(private readonly view: EditorView) {
    view.dom.addEventListener("focusin", this.onFocus);
    view.dom.addEventListener("focusout", this.onBlur);
    // Checked once the view is built: no transaction while it is being made.
    this.onBlur();
  }

  private set(focused: boolean): void {
    const current = focusModeKey.getState(this.view.state);
    if (!current || current.focused === focused || this.view.isDestroyed) return;
    this.view.dispatch(this.view.state.tr.setMeta(focusModeKey, { focused }).setMeta("addToHistory", false));
  }

  destroy(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.view.dom.removeEventListener("focusin", this.onFocus);
    this.view.dom.removeEventListener("focusout", this.onBlur);
  }
}

export function focusModePlugin(enabled: boolean): Plugin<FocusModeState> {
  return new Plugin<FocusModeState>({
    key: focusModeKey,
    state: {
      init: () => initial(enabled),
      apply: (tr, value, _old, state) => next(value, tr, state),
    },
    props: {
      attributes: (state): Record<string, string> => {
        const value = focusModeKey.getState(state);
        return value?.enabled && value.focused ? { class: FOCUS_MODE_CLASS } : {};
      },
      decorations: (state) => focusModeKey.getState(state)?.decorations,
    },
    view: (view) => new FocusFollower(view),
  });
}
