// The slash menu: "/" at the start of an empty paragraph, or after a blank,
// opens a filtered list of block insertions that the host draws.
//
// The plugin only tracks where the trigger is and which row is selected; the
// query is read from the document, and the list is reported to the host after
// every view update. Choosing an item clears the trigger and query and runs
// the item's formatting command in the same undo group, so one undo gives the
// typed text back.
import type { EditorState, Transaction } from "@milkdown/kit/prose/state";
import { Plugin, PluginKey, TextSelection } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { ReplaceStep } from "@milkdown/kit/prose/transform";
import { closeHistory, isHistoryTransaction } from "@milkdown/kit/prose/history";
import { $prose } from "@milkdown/kit/utils";
import type { PluginFactory, PluginHost } from "../factory/plugins";
import type { SlashMenuReport } from "../factory/types";
import type { SlashEntry } from "./items";
import { filterSlashItems } from "./items";

export type SlashMode = "block" | "inline";

/** An empty paragraph, by the positions before and after it. */
interface Holder {
  from: number;
  to: number;
}

export interface SlashMenuState {
  /** Position of the trigger character; null while closed. */
  from: number | null;
  mode: SlashMode;
  /** Index of the selected row in the filtered list. */
  selected: number;
  /** While a chosen item's command runs: the empty paragraph it was given. */
  holder: Holder | null;
}

interface SlashMeta {
  close?: true;
  select?: number;
  /** Starts (a holder) or stops (null) following the empty paragraph of a choice. */
  hold?: Holder | null;
}

export const slashMenuKey = new PluginKey<SlashMenuState>("quelnor-slash-menu");

// "、" is what Chinese input methods type for the slash key.
const TRIGGERS = new Set(["/", "、"]);
const BLANKS = new Set([" ", "\u00a0"]);
const LEAF = "\ufffc";

const CLOSED: SlashMenuState = { from: null, mode: "block", selected: 0, holder: null };

function charAt(state: EditorState, pos: number): string {
  if (pos < 0 || pos + 1 > state.doc.content.size) return "";
  return state.doc.textBetween(pos, pos + 1, "\n", LEAF);
}

/**
 * The menu a transaction opens: one typed trigger character (not pasted,
 * dropped or restored by undo) with the caret right after it, in a top-level
 * paragraph that holds nothing else ("block") or after a blank ("inline").
 */
function openingOf(tr: Transaction, state: EditorState): { from: number; mode: SlashMode } | null {
  if (!tr.docChanged || tr.steps.length !== 1 || tr.getMeta("uiEvent") || isHistoryTransaction(tr)) return null;
  const step = tr.steps[0];
  // The slice may come open (a change read back from the DOM); its size is what it adds.
  if (!(step instanceof ReplaceStep) || step.from !== step.to || step.slice.size !== 1) return null;
  const from = step.from;
  const { selection } = state;
  if (!selection.empty || selection.head !== from + 1) return null;
  const $pos = state.doc.resolve(from);
  const paragraph = $pos.parent;
  if ($pos.depth !== 1 || paragraph.type.name !== "paragraph") return null;
  const inserted = state.doc.nodeAt(from);
  if (!inserted?.isText || !TRIGGERS.has(charAt(state, from))) return null;
  if (paragraph.content.size === 1) return { from, mode: "block" };
  if ($pos.parentOffset > 0 && BLANKS.has(charAt(state, from - 1))) return { from, mode: "inline" };
  return null;
}

/** Whether the menu at `from` is still open in `state`. */
function stillOpen(state: EditorState, from: number): boolean {
  const { selection } = state;
  if (!selection.empty || selection.head <= from) return false;
  const $from = state.doc.resolve(from);
  if ($from.depth !== 1 || $from.parent.type.name !== "paragraph" || !selection.$head.sameParent($from)) return false;
  if (!TRIGGERS.has(charAt(state, from))) return false;
  return !/\s/.test(queryAt(state, from));
}

function queryAt(state: EditorState, from: number): string {
  return state.doc.textBetween(from + 1, state.selection.head, "\n", LEAF);
}

function mapHolder(holder: Holder, tr: Transaction): Holder {
  return { from: tr.mapping.map(holder.from, 1), to: tr.mapping.map(holder.to, -1) };
}

function applyTransaction(host: PluginHost, tr: Transaction, value: SlashMenuState, state: EditorState): SlashMenuState {
  const meta = tr.getMeta(slashMenuKey) as SlashMeta | undefined;
  let holder = value.holder && tr.docChanged ? mapHolder(value.holder, tr) : value.holder;
  if (meta && meta.hold !== undefined) holder = meta.hold;
  if (meta?.close) return { ...CLOSED, holder };
  const opened = host.editorOptions().onSlashMenu ? openingOf(tr, state) : null;
  if (opened) return { ...opened, selected: 0, holder };
  if (value.from === null) return holder === value.holder ? value : { ...value, holder };
  // The trigger moves along with anything inserted in front of it.
  const from = tr.docChanged ? tr.mapping.map(value.from, 1) : value.from;
  if (!stillOpen(state, from)) return { ...CLOSED, holder };
  const selected = meta?.select ?? (tr.docChanged ? 0 : value.selected);
  return { from, mode: value.mode, selected, holder };
}

/** The rows the menu shows in `state` (empty while closed). */
export function slashItemsOf(state: EditorState): SlashEntry[] {
  const menu = slashMenuKey.getState(state);
  if (!menu || menu.from === null) return [];
  return filterSlashItems(queryAt(state, menu.from));
}

function anchorOf(view: EditorView, pos: number): SlashMenuReport["anchor"] {
  try {
    const { left, top, bottom } = view.coordsAtPos(pos);
    return { left, top, bottom };
  } catch {
    // No layout (a hidden pane): the host still gets a report.
    return { left: 0, top: 0, bottom: 0 };
  }
}

/** One editor's menu: what is shown, and the actions the report and the keys share. */
class SlashMenu {
  private view: EditorView | null = null;
  /** The rows last reported; null while nothing is shown. */
  private shown: SlashEntry[] | null = null;
  private blurTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly host: PluginHost) {}

  plugin(): Plugin<SlashMenuState> {
    return new Plugin<SlashMenuState>({
      key: slashMenuKey,
      state: {
        init: () => CLOSED,
        apply: (tr, value, _old, state) => applyTransaction(this.host, tr, value, state),
      },
      view: (view) => {
        this.view = view;
        return { update: (updated) => this.report(updated), destroy: () => this.destroy() };
      },
      props: {
        handleKeyDown: (view, event) => this.keyDown(view, event),
        handleDOMEvents: {
          blur: (view) => {
            this.watchBlur(view);
            return false;
          },
        },
      },
    });
  }

  private report(view: EditorView): void {
    const receiver = this.host.editorOptions().onSlashMenu;
    if (!receiver) return;
    const items = view.hasFocus() ? slashItemsOf(view.state) : [];
    const menu = slashMenuKey.getState(view.state);
    if (items.length === 0 || !menu || menu.from === null) {
      if (this.shown) {
        this.shown = null;
        receiver(null);
      }
      return;
    }
    this.shown = items;
    receiver({
      items,
      selected: menu.selected % items.length,
      anchor: anchorOf(view, menu.from),
      choose: (index) => this.choose(index),
      hover: (index) => this.select(index),
    });
  }

  private keyDown(view: EditorView, event: KeyboardEvent): boolean {
    const items = this.shown;
    if (!items || view.composing || event.isComposing) return false;
    const selected = (slashMenuKey.getState(view.state)?.selected ?? 0) % items.length;
    const plain = !event.shiftKey && !event.ctrlKey && !event.altKey && !event.metaKey;
    switch (event.key) {
      case "ArrowDown":
        this.select((selected + 1) % items.length);
        return true;
      case "ArrowUp":
        this.select((selected - 1 + items.length) % items.length);
        return true;
      case "Enter":
      case "Tab":
        if (!plain) return false;
        this.choose(selected);
        return true;
      case "Escape":
        this.close();
        return true;
      default:
        return false;
    }
  }

  private select(index: number): void {
    const view = this.live();
    const menu = view && slashMenuKey.getState(view.state);
    if (!view || !menu || menu.from === null || menu.selected === index) return;
    view.dispatch(view.state.tr.setMeta(slashMenuKey, { select: index } satisfies SlashMeta));
  }

  private close(): void {
    const view = this.live();
    if (!view || slashMenuKey.getState(view.state)?.from == null) return;
    view.dispatch(view.state.tr.setMeta(slashMenuKey, { close: true } satisfies SlashMeta));
  }

  /** Losing focus closes the menu, unless the focus came straight back (the event has settled by then). */
  private watchBlur(view: EditorView): void {
    if (this.blurTimer !== null) clearTimeout(this.blurTimer);
    this.blurTimer = setTimeout(() => {
      this.blurTimer = null;
      if (this.live() === view && !view.hasFocus()) this.close();
    }, 0);
  }

  private choose(index: number): void {
    const view = this.live();
    const menu = view && slashMenuKey.getState(view.state);
    if (!view || !menu || menu.from === null) return;
    const item = slashItemsOf(view.state)[index];
    if (!item) return;
    const { from, mode } = menu;
    const { state } = view;
    const tr = state.tr;
    let holder: Holder;
    if (mode === "block") {
      tr.delete(from, state.selection.head);
      const $at = tr.doc.resolve(from);
      holder = { from: $at.before(1), to: $at.after(1) };
    } else {
      const start = BLANKS.has(charAt(state, from - 1)) ? from - 1 : from;
      tr.delete(start, state.selection.head);
      const after = tr.doc.resolve(start).after(1);
      tr.insert(after, state.schema.nodes.paragraph!.create());
      tr.setSelection(TextSelection.create(tr.doc, after + 1));
      holder = { from: after, to: after + 2 };
    }
    const paragraph = tr.doc.nodeAt(holder.from);
    const empty = paragraph?.type.name === "paragraph" && paragraph.content.size === 0;
    tr.setMeta(slashMenuKey, { close: true, hold: empty ? holder : null } satisfies SlashMeta);
    closeHistory(tr);
    view.dispatch(tr.scrollIntoView());
    this.host.runFormat(item.command, tr);
    if (this.live() === view) this.dropHolder(view, tr);
  }

  /**
   * An insertion that went below the empty paragraph and took the caret
   * along leaves that paragraph behind: it goes, in the choice's undo group.
   */
  private dropHolder(view: EditorView, group: Transaction): void {
    const holder = slashMenuKey.getState(view.state)?.holder;
    if (!holder) return;
    const tr = view.state.tr.setMeta(slashMenuKey, { hold: null } satisfies SlashMeta);
    const node = holder.to - holder.from === 2 ? tr.doc.nodeAt(holder.from) : null;
    const { from, to } = tr.selection;
    const caretInside = from > holder.from && to < holder.to;
    if (node?.type.name === "paragraph" && node.content.size === 0 && !caretInside && tr.doc.childCount > 1) {
      tr.delete(holder.from, holder.to).setMeta("appendedTransaction", group);
    }
    view.dispatch(tr);
  }

  private live(): EditorView | null {
    const view = this.view;
    return view && !view.isDestroyed ? view : null;
  }

  private destroy(): void {
    if (this.blurTimer !== null) clearTimeout(this.blurTimer);
    this.blurTimer = null;
    this.view = null;
    this.shown = null;
    this.host.editorOptions().onSlashMenu?.(null);
  }
}

export const slashMenuPlugins: PluginFactory = (host) => {
  const menu = new SlashMenu(host);
  return [$prose(() => menu.plugin())];
};
