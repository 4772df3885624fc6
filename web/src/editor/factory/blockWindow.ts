// Rendering only the blocks near the view, for long documents (opened long,
// or made long by a large paste).
//
// WebKitGTK does work in proportion to all the text rendered inside a focused
// editable element on every frame that changes something visible: a caret
// move or a keystroke at the top of a 1 MB document costs 0.2-0.4 s, and
// laying out text with preserved white space costs about 2 µs a character.
// So in a long document only the top-level blocks within a few screens of
// the view, and those holding the selection, are rendered; the others are
// display: none. The space a run of hidden blocks would take becomes the top
// margin of the next rendered block (the bottom margin of the last one), from
// their heights when last rendered or an estimate from their length, so the
// scroll bar and every rendered block stay where they would be. Whatever
// moves when estimates are replaced by measured heights is scrolled back.
//
// CSS would say the same with content-visibility on each block, but this
// engine lays out thousands of such siblings in quadratic time.

import type { Node, ResolvedPos, Schema, DOMOutputSpec } from "@milkdown/kit/prose/model";
import { DOMSerializer } from "@milkdown/kit/prose/model";
import { AllSelection, Plugin, Selection, TextSelection } from "@milkdown/kit/prose/state";
import type { PluginSpec, Transaction } from "@milkdown/kit/prose/state";
import type { DecorationSource, EditorView, NodeView, NodeViewConstructor, ViewMutationRecord } from "@milkdown/kit/prose/view";
import { scrollContainerOf } from "./scroll";
import { reasonOf } from "../model/changeReason";
import type { BlockAt } from "./blockChanges";
import { lastBlockTouching } from "./blockChanges";
import { onContentZoom, scaleMeasured } from "./blockWindowZoom";

/** Blocks are rendered down to this many screens above and below the view. */
const AHEAD_SCREENS = 2;
/** Rounds of rendering and measuring one update may take when estimates fell short. */
const MAX_ROUNDS = 4;
/** Height per character of a block never rendered, until some were measured. */
const DEFAULT_PX_PER_CHAR = 0.3;
/** Space between blocks, until some was measured. */
const DEFAULT_GAP = 16;

interface Entry {
  dom: HTMLElement;
  node: Node;
  /** Whether the block is rendered now (its display). */
  displayed: boolean;
  /** Border-box height when last rendered at the current width (for a hidden block changed since, adjusted to its length); null when never. */
  height: number | null;
  /** The size the height was measured at. */
  measuredChars: number;
  /** The block's own margins, read while no space was added to them. */
  marginTop: number | null;
  marginBottom: number | null;
  /** The margins applied for hidden neighbours, or null for the block's own. */
  setTop: number | null;
  setBottom: number | null;
  gone: boolean;
  /**
   * The content hole of a block created hidden whose content is not drawn
   * yet (null once drawn, or for blocks drawn at once): drawing the inline
   * content of thousands of blocks nobody sees was most of a long load.
   */
  hole: HTMLElement | null;
  /** The attributes the view sets on a block without content, to take back when it gets its content. */
  leafAttrs: { editable: boolean; draggable: boolean } | null;
  /** The block's own node view, when its type has one. */
  inner: WindowedNodeView | null;
}

/** A node view for a type the window also draws at the top level. */
export interface WindowedNodeView extends NodeView {
  /**
   * The view's block is drawn: at creation unless the window hides it, and
   * whenever the window renders it again. Costly painting waits for this.
   */
  shown?(): void;
}

export type WindowedViewConstructor = (
  node: Node,
  view: EditorView,
  getPos: () => number | undefined,
  decorations: readonly unknown[],
  innerDecorations: DecorationSource,
) => WindowedNodeView;

/**
 * Installs node views that keep their top-level blocks in the window. The
 * view takes the first node view registered for a type, and the window
 * registers one for every type: views given in `props.nodeViews` before it
 * would take their blocks out of the window, so they are given here and the
 * window draws them (nested ones as they are).
 */
export function windowedNodeViews(views: Record<string, WindowedViewConstructor>): Plugin {
  return new Plugin({ windowedViews: views } as PluginSpec<unknown>);
}

function windowedViewsOf(view: EditorView): Map<string, WindowedViewConstructor> {
  const plugins = view.state.plugins;
  let found = innerViewCache.get(plugins);
  if (!found) {
    found = new Map();
    for (const plugin of plugins) {
      const views = (plugin.spec as { windowedViews?: Record<string, WindowedViewConstructor> }).windowedViews;
      for (const [name, create] of Object.entries(views ?? {})) if (!found.has(name)) found.set(name, create);
    }
    innerViewCache.set(plugins, found);
  }
  return found;
}

const innerViewCache = new WeakMap<readonly Plugin[], Map<string, WindowedViewConstructor>>();

/** What is used of the view's description of a drawn top-level block. */
interface BlockDesc {
  nodeDOM: globalThis.Node;
  contentDOM: HTMLElement | null;
  children: { destroy(): void }[];
  posAtStart: number;
  updateChildren(view: EditorView, pos: number): void;
}

/** What is used of the view's DOM observer. */
interface DomObserver {
  stopped<T>(f: () => T): T;
}

const windows = new WeakMap<EditorView, BlockWindow>();

/** The block window of `view`, when it has one. */
export function blockWindowOf(view: EditorView): BlockWindow | null {
  return windows.get(view) ?? null;
}

/** Top and bottom of a top-level block's box on the page, estimated where it is not rendered. */
export function blockBox(view: EditorView, dom: Element): { top: number; bottom: number } {
  const estimated = windows.get(view)?.box(dom);
  if (estimated) return estimated;
  const rect = dom.getBoundingClientRect();
  return { top: rect.top, bottom: rect.bottom };
}

/**
 * Every top-level block's top, as blockBox gives it (estimated for a block
 * the window hides), and whether it is rendered; null when the view renders
 * all its blocks. One pass over the blocks: blockBox passes over them once
 * per call.
 */
export function topLevelBoxes(view: EditorView): Array<{ top: number; rendered: boolean }> | null {
  return windows.get(view)?.tops() ?? null;
}

/**
 * Something inside the block holding `dom` changed its height by itself (a
 * picture loaded or was resized): a rendered block is measured again, and
 * the space standing in for hidden blocks follows in the next frame.
 */
export function blockResized(view: EditorView, dom: Element): void {
  windows.get(view)?.remeasure(dom);
}

/** Whether the block holding `dom` is rendered (not so for a block a window hides). */
export function isRendered(view: EditorView, dom: Element): boolean {
  return windows.get(view)?.rendered(dom) ?? true;
}

/**
 * Whether top-level block `index` of `doc` (the view's document, drawn or
 * about to be) is rendered; null when the view renders every block. A block
 * new to the view is taken for the one drawn at its index when the number of
 * blocks stayed (the view updates that one in place), else for rendered.
 */
export function renderedBlocks(view: EditorView, doc: Node): ((index: number) => boolean) | null {
  return windows.get(view)?.renderedIn(doc) ?? null;
}

const shownListeners = new WeakMap<EditorView, Set<() => void>>();

/** Calls `listener` whenever the window of `view` rendered blocks it hid; returns the function that stops it. */
export function onBlocksShown(view: EditorView, listener: () => void): () => void {
  let listeners = shownListeners.get(view);
  if (!listeners) shownListeners.set(view, (listeners = new Set()));
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Pasted content from this size on is placed like a load step: its blocks start hidden, those in view are drawn. */
const LARGE_PASTE = 32 * 1024;

function isLargePaste(tr: Transaction): boolean {
  if (tr.getMeta("uiEvent") !== "paste" && tr.getMeta("uiEvent") !== "drop") return false;
  let size = 0;
  // Replace steps carry the slice they put in (read as data: the step classes may come from more than one copy of the library).
  for (const step of tr.steps) size += (step as { slice?: { size: number } }).slice?.size ?? 0;
  return size >= LARGE_PASTE;
}

/** Whether an end of the selection lies in the block at `pos`. */
function holdsSelection(view: EditorView, pos: number, node: Node): boolean {
  const end = pos + node.nodeSize;
  const { from, to } = view.state.selection;
  return (from >= pos && from <= end) || (to >= pos && to <= end);
}

function px(value: string): number {
  const n = parseFloat(value);
  return Number.isFinite(n) ? n : 0;
}

export class BlockWindow {
  private view: EditorView | null = null;
  private scroller: HTMLElement | null = null;
  private scrollTarget: HTMLElement | Window | null = null;
  private readonly byDom = new WeakMap<Element, Entry>();
  private readonly byNode = new WeakMap<Node, Entry>();
  /**
   * Blocks created for this document start hidden: the state a load step
   * (blocks appended while loading) left, until the view has updated.
   */
  private hiddenFor: Node | null = null;
  /** Blocks created until the view's next update came with a large paste, and start hidden too. */
  private hidePasted = false;
  /** The top-level block last found for a new block, in its document. */
  private lastFound: { doc: Node; at: BlockAt } | null = null;
  /** The blocks in order, for a document and the blocks that existed then. */
  private order: { doc: Node; version: number; entries: Entry[] } | null = null;
  /** Counts blocks created and destroyed: the order of the blocks changes only with them. */
  private version = 0;
  private queued = 0;
  /** A hidden block changed: the margins standing in for it are out of date. */
  private resized = false;
  /** The rendered block in view and its top before the view's last change, for the document then. */
  private before: { doc: Node; entry: Entry; top: number } | null = null;
  private busy = false;
  /** Sums over measured blocks, and the estimates taken from them. */
  private measuredChars = 0;
  private measuredHeight = 0;
  private gapSum = 0;
  private gapCount = 0;
  private perChar = DEFAULT_PX_PER_CHAR;
  private gapGuess = DEFAULT_GAP;
  /** Where the window last scrolled to itself, keeping a block in place; null when the scroll position is someone else's. */
  private ownScrollTop: number | null = null;
  /** Whether the page laid the editor out at the last update (so blocks may be hidden). */
  private laidOut = false;
  private stopZoom: (() => void) | null = null;
  /** The zoom ratio not applied yet: the window was not laid out (its pane not shown) when it changed. */
  private pendingZoom = 1;
  private readonly onScroll = () => {
    // The window's own correction moved nothing into or out of view that it
    // did not just place: another pass would measure the same blocks again,
    // find estimates moved by what was typed meanwhile and scroll again, one
    // pass over every block per frame while the user types.
    const own = this.ownScrollTop;
    this.ownScrollTop = null;
    if (own !== null && this.scroller?.scrollTop === own) return;
    this.update();
  };
  private readonly onResize = () => {
    // Heights measured at another width no longer hold.
    for (const entry of this.entries()) this.forget(entry);
    this.update();
  };

  /** The plugin that renders the blocks and keeps the window; add it to the editor once. */
  plugin(schema: Schema): Plugin {
    const create: NodeViewConstructor = (node, view, getPos, decorations, innerDecorations) =>
      this.create(node, view, getPos, decorations, innerDecorations) as NodeView;
    const nodeViews: Record<string, NodeViewConstructor> = {};
    for (const name of Object.keys(schema.nodes)) if (name !== schema.topNodeType.name && name !== "text") nodeViews[name] = create;
    return new Plugin({
      // The blocks of a new selection are rendered before the view puts the
      // selection into them: a selection set into hidden text is moved by
      // the engine to rendered text, and the view would take that back as
      // the user's.
      appendTransaction: (transactions, old, state) => {
        // Where the block in view is before the view changes: blocks the
        // change creates are rendered in the flow until the window places them.
        if (transactions.some((tr) => tr.docChanged) && this.view?.state.doc === old.doc) this.before = this.anchorInView(old.doc);
        if (transactions.some((tr) => tr.selectionSet)) this.pinSelection(state.doc, state.selection);
        // The view's update places them (see the plugin view).
        if (transactions.some((tr) => reasonOf(tr).loadStep) && this.active()) this.hiddenFor = state.doc;
        // Other plugins may still append to a paste: its blocks start hidden in whatever document the view draws next.
        if (transactions.some(isLargePaste) && this.active()) this.hidePasted = true;
        return null;
      },
      props: {
        nodeViews,
        // The engine would take the caret only as far as the rendered blocks.
        handleKeyDown: (view, event) => {
          if (!(event.ctrlKey || event.metaKey) || event.altKey || (event.key !== "Home" && event.key !== "End")) return false;
          const { doc, selection } = view.state;
          const target = event.key === "Home" ? Selection.atStart(doc) : Selection.atEnd(doc);
          const next = event.shiftKey ? TextSelection.between(selection.$anchor, target.$head) : target;
          view.dispatch(view.state.tr.setSelection(next).scrollIntoView());
          return true;
        },
      },
      view: (view) => {
        this.view = view;
        windows.set(view, this);
        window.addEventListener("resize", this.onResize);
        this.stopZoom = onContentZoom({ zoomed: (ratio) => this.zoomed(ratio), catchUp: () => this.catchUpZoom() });
        this.queue();
        return {
          update: (view, previous) => {
            this.hiddenFor = null;
            this.hidePasted = false;
            // Typing inside rendered blocks leaves the window as it is. New
            // blocks are placed at once: code after the change (keeping the
            // view on the block below an external change) measures them.
            if (view.state.doc !== previous.doc || !view.state.selection.eq(previous.selection)) {
              if (this.resized || this.order?.version !== this.version || !this.selectionShown()) this.update(undefined, previous.doc);
            }
            this.resized = false;
            this.before = null;
          },
          destroy: () => this.detach(),
        };
      },
    });
  }

  /**
   * The content zoom changed by `ratio`: what was measured scales with it,
   * and the margins at once. A window not laid out keeps the ratio until it
   * is (see catchUpZoom).
   */
  private zoomed(ratio: number): void {
    if (!this.view) return;
    this.pendingZoom *= ratio;
    if (this.busy || !this.active()) return;
    this.applyZoom();
  }

  /** Applies a zoom missed while the window was not laid out, once it is. */
  private catchUpZoom(): void {
    if (this.pendingZoom !== 1 && this.view && !this.busy && this.active()) this.applyZoom();
  }

  private applyZoom(): void {
    const ratio = this.pendingZoom;
    this.pendingZoom = 1;
    const entries = this.entries();
    const { before, after } = scaleMeasured(entries, ratio);
    this.measuredHeight += after - before;
    this.gapSum *= ratio;
    // Text wraps anew at the new size: the rendered blocks' real heights
    // feed the estimates now, or the next update would place the view by
    // estimates the margins do not follow yet and lose the blocks in view.
    for (const entry of entries) if (entry.displayed) this.measure(entry);
    this.estimate();
    this.setMargins(entries);
    this.queue();
  }

  /** Renders the top-level block holding `dom`, where it would be. */
  show(dom: Element): void {
    const entry = this.entryOf(dom);
    if (entry && !entry.displayed) this.update(entry);
  }

  remeasure(dom: Element): void {
    const entry = this.entryOf(dom);
    // A hidden block is measured when it is rendered again.
    if (!entry || entry.gone || !entry.displayed || this.busy || !this.active()) return;
    this.measure(entry);
    this.queue();
  }

  rendered(dom: Element): boolean {
    return this.entryOf(dom)?.displayed ?? true;
  }

  renderedIn(doc: Node): ((index: number) => boolean) | null {
    // Whether the page lays the editor out as the last update found it:
    // asking again would lay the page out in the middle of the view's update.
    if (!this.view || !this.laidOut) return null;
    const drawn = this.order && this.order.entries.length === doc.childCount ? this.order.entries : null;
    return (index) => {
      const entry = this.byNode.get(doc.child(index));
      if (entry && !entry.gone) return entry.displayed;
      const there = drawn?.[index];
      return there && !there.gone ? there.displayed : true;
    };
  }

  /** The top-level block holding `dom`. */
  private entryOf(dom: Element): Entry | undefined {
    let block: Element | null = dom;
    while (block && block.parentElement !== this.view?.dom) block = block.parentElement;
    return block ? this.byDom.get(block) : undefined;
  }

  /** How many top-level blocks are not rendered (for tests and benchmarks). */
  hiddenCount(): number {
    let count = 0;
    for (const entry of this.entries()) if (!entry.displayed) count++;
    return count;
  }

  box(dom: Element): { top: number; bottom: number } | null {
    const entry = this.entryOf(dom);
    if (!entry || entry.displayed) return null;
    // From the nearest rendered block above, adding the heights in between.
    const entries = this.entries();
    this.estimate();
    const index = entries.indexOf(entry);
    let ref = index - 1;
    while (ref >= 0 && !entries[ref]!.displayed) ref--;
    let top = ref >= 0 ? entries[ref]!.dom.getBoundingClientRect().top : this.firstTop(entries);
    for (let i = Math.max(ref, 0); i < index; i++) top += this.pitch(entries, i);
    return { top, bottom: top + this.height(entry) };
  }

  tops(): Array<{ top: number; rendered: boolean }> | null {
    if (!this.view) return null;
    const entries = this.entries();
    if (entries.length !== this.view.state.doc.childCount) return null;
    this.estimate();
    const out: Array<{ top: number; rendered: boolean }> = [];
    let top = entries[0]?.displayed ? 0 : this.firstTop(entries);
    for (let i = 0; i < entries.length; i++) {
      const entry = entries[i]!;
      if (entry.displayed) top = entry.dom.getBoundingClientRect().top;
      out.push({ top, rendered: entry.displayed });
      top += this.pitch(entries, i);
    }
    return out;
  }

  /** Where the first block would start, from the top of the editor. */
  private firstTop(entries: Entry[]): number {
    const dom = this.view!.dom;
    return dom.getBoundingClientRect().top + px(getComputedStyle(dom).paddingTop) + (entries[0]?.marginTop ?? this.gap());
  }

  private create(
    node: Node,
    view: EditorView,
    getPos: () => number | undefined,
    decorations: readonly unknown[],
    innerDecorations: DecorationSource,
  ): NodeView | undefined {
    const own = windowedViewsOf(view).get(node.type.name);
    const pos = getPos();
    if (pos === undefined || !this.isTopLevel(view, node, pos)) {
      if (!own) return undefined;
      const nested = own(node, view, getPos, decorations, innerDecorations);
      nested.shown?.();
      return nested;
    }
    let dom: globalThis.Node;
    let contentDOM: HTMLElement | null | undefined;
    let inner: WindowedNodeView | null = null;
    if (own) {
      inner = own(node, view, getPos, decorations, innerDecorations);
      ({ dom, contentDOM } = inner);
    } else {
      const toDOM = node.type.spec.toDOM;
      if (!toDOM) return undefined;
      // As the view renders a node without a node view of its own (the
      // attributes are passed so an array taken from them is refused as markup).
      const renderSpec = DOMSerializer.renderSpec as (
        doc: Document,
        structure: DOMOutputSpec,
        xmlNS: string | null,
        blockArraysIn: unknown,
      ) => { dom: globalThis.Node; contentDOM?: HTMLElement };
      ({ dom, contentDOM } = renderSpec(document, toDOM(node), null, node.attrs));
    }
    if (!(dom instanceof HTMLElement)) {
      inner?.destroy?.();
      return undefined;
    }
    const entry: Entry = {
      dom,
      node,
      // The block the selection goes into is drawn at once: the engine
      // would look through every hidden block for a place to show the caret.
      displayed: (this.hiddenFor !== view.state.doc && !this.hidePasted) || holdsSelection(view, pos, node),
      height: null,
      measuredChars: 0,
      marginTop: null,
      marginBottom: null,
      setTop: null,
      setBottom: null,
      gone: false,
      hole: null,
      leafAttrs: null,
      inner,
    };
    if (!entry.displayed) dom.style.display = "none";
    // A hidden block gets its content drawn when it is first rendered (see
    // fill); a decorated one is drawn at once, as its DOM is the view's own.
    if (!entry.displayed && contentDOM && decorations.length === 0) {
      entry.hole = contentDOM;
      entry.leafAttrs = { editable: dom.hasAttribute("contenteditable"), draggable: dom.hasAttribute("draggable") };
    }
    this.byDom.set(dom, entry);
    this.byNode.set(node, entry);
    this.version++;
    if (entry.displayed) inner?.shown?.();
    const windowView: NodeView = {
      dom,
      contentDOM: entry.hole ? undefined : contentDOM,
      update: (next, nextDecorations, nextInner) => {
        if (inner) {
          if (next.type !== entry.node.type) return false;
          if (inner.update ? !inner.update(next, nextDecorations, nextInner) : !next.sameMarkup(entry.node)) return false;
        } else if (!next.sameMarkup(entry.node) || (!contentDOM && !next.eq(entry.node))) return false;
        if (next !== entry.node) {
          // A hidden block's drawn content is not brought up to date (a
          // replace-all would rewrite the text of every block ever rendered):
          // it is drawn anew when rendered.
          if (!entry.displayed && entry.hole === null && contentDOM && !inner) this.unfill(entry, contentDOM);
          // The space standing in for a hidden block follows its new length.
          if (!entry.displayed) {
            this.resized = true;
            this.resize(entry, next.nodeSize);
          } else this.forget(entry);
          entry.node = next;
          this.byNode.set(next, entry);
        }
        return true;
      },
      // The window's own styles are not edits; everything else as for any node.
      ignoreMutation: (mutation: ViewMutationRecord) =>
        (mutation.type === "attributes" && mutation.target === dom && mutation.attributeName === "style") ||
        (entry.hole === null && inner?.ignoreMutation
          ? inner.ignoreMutation(mutation)
          : (!contentDOM || entry.hole !== null) && mutation.type !== "selection"),
      destroy: () => {
        inner?.destroy?.();
        entry.gone = true;
        this.version++;
        this.forget(entry);
      },
    };
    if (inner) {
      const own = inner;
      if (own.stopEvent) windowView.stopEvent = (event) => own.stopEvent!(event);
      if (own.selectNode) windowView.selectNode = () => own.selectNode!();
      if (own.deselectNode) windowView.deselectNode = () => own.deselectNode!();
      if (own.setSelection) windowView.setSelection = (anchor, head, root) => own.setSelection!(anchor, head, root);
    }
    return windowView;
  }

  /**
   * Whether `node` at `pos` is a child of the document. The view creates
   * blocks in order, so the search goes on from the block found last (or
   * starts at the selection's): walking the top level from its start would
   * cost each new block time in proportion to the document.
   */
  private isTopLevel(view: EditorView, node: Node, pos: number): boolean {
    // While the view builds its DOM, its state is already the new one.
    const doc = view.state.doc;
    if (pos < 0 || pos > doc.content.size) return false;
    const hints: (ResolvedPos | BlockAt)[] = [view.state.selection.$from];
    if (this.lastFound?.doc === doc) hints.push(this.lastFound.at);
    const at = lastBlockTouching(doc, pos, hints);
    this.lastFound = { doc, at };
    return at.start === pos && doc.child(at.index) === node;
  }

  private pinSelection(doc: Node, selection: Selection): void {
    if (selection instanceof AllSelection) return;
    for (const pos of [selection.from, selection.to]) {
      const $pos = doc.resolve(Math.min(pos, doc.content.size));
      const node = $pos.depth > 0 ? $pos.node(1) : $pos.nodeAfter;
      const entry = node ? this.byNode.get(node) : undefined;
      if (entry && !entry.displayed && !entry.gone) this.update(entry);
    }
  }

  /**
   * The top-level blocks in document order: by the document's nodes, or by
   * the page where a node object appears twice.
   */
  private entries(): Entry[] {
    const view = this.view;
    if (!view) return [];
    const doc = view.state.doc;
    const order = this.order;
    // No block created or destroyed since: the view changed blocks in place,
    // and the entries still stand for the document's blocks one for one.
    if (order && (order.doc === doc || (order.version === this.version && order.entries.length === doc.childCount))) {
      order.doc = doc;
      return order.entries;
    }
    const out: Entry[] = [];
    const seen = new Set<Entry>();
    let twice = false;
    let missing = false;
    doc.forEach((node) => {
      const entry = this.byNode.get(node);
      if (!entry || entry.gone) {
        missing = true;
        return;
      }
      if (seen.has(entry)) twice = true;
      seen.add(entry);
      out.push(entry);
    });
    if (twice || missing) {
      out.length = 0;
      for (let el = view.dom.firstElementChild; el; el = el.nextElementSibling) {
        const entry = this.byDom.get(el);
        if (entry && !entry.gone) out.push(entry);
      }
      // The view keeps a block for an equal node of a new document without
      // updating it (a whole-text read that replaced the start with equal
      // blocks): such a block is found by its place and takes the new node.
      if (missing && out.length === doc.childCount) {
        out.forEach((entry, i) => {
          const node = doc.child(i);
          if (entry.node !== node && entry.node.eq(node)) {
            entry.node = node;
            this.byNode.set(node, entry);
          }
        });
      }
    }
    this.order = { doc, version: this.version, entries: out };
    return out;
  }

  /** Drops the block's height from the estimates: it changed or went away. */
  private forget(entry: Entry): void {
    if (entry.height === null) return;
    this.measuredChars -= entry.measuredChars;
    this.measuredHeight -= entry.height;
    entry.height = null;
  }

  /**
   * A hidden block's content changed to `size`: the height it was measured
   * at grows or shrinks by the estimate for the difference. Dropped, every
   * block a replace-all changed would fall back to the estimate from its
   * length: the places of the blocks in view no longer matched the margins
   * standing in for those above them, the window took other blocks for
   * those in view, rendered them and scrolled, hundreds of milliseconds
   * before the next frame.
   */
  private resize(entry: Entry, size: number): void {
    if (entry.height === null) return;
    this.estimate();
    const height = Math.max(1, entry.height + (size - entry.measuredChars) * this.perChar);
    this.measuredChars += size - entry.measuredChars;
    this.measuredHeight += height - entry.height;
    entry.measuredChars = size;
    entry.height = height;
  }

  /** The estimates from what was measured so far; taken before walking the blocks. */
  private estimate(): void {
    this.gapGuess = this.gapCount > 0 ? this.gapSum / this.gapCount : DEFAULT_GAP;
    this.perChar = this.measuredChars > 0 ? this.measuredHeight / this.measuredChars : DEFAULT_PX_PER_CHAR;
  }

  private gap(): number {
    return this.gapGuess;
  }

  private height(entry: Entry): number {
    return entry.height ?? Math.max(1, entry.node.nodeSize * this.perChar);
  }

  /** From the top of block `i` to the top of the next, margins collapsed. */
  private pitch(entries: Entry[], i: number): number {
    const entry = entries[i]!;
    const next = entries[i + 1];
    const below = entry.marginBottom ?? this.gap();
    const above = next ? (next.marginTop ?? this.gap()) : 0;
    return this.height(entry) + Math.max(below, above);
  }

  /** Reads the block's own margins and height; it is rendered. */
  private measure(entry: Entry): void {
    if (entry.marginTop === null || entry.marginBottom === null) {
      const style = entry.dom.style;
      const top = style.marginTop;
      const bottom = style.marginBottom;
      style.removeProperty("margin-top");
      style.removeProperty("margin-bottom");
      const computed = getComputedStyle(entry.dom);
      entry.marginTop = px(computed.marginTop);
      entry.marginBottom = px(computed.marginBottom);
      if (top) style.marginTop = top;
      if (bottom) style.marginBottom = bottom;
      this.gapSum += Math.max(entry.marginTop, entry.marginBottom);
      this.gapCount++;
    }
    // Rendered blocks change height (typing, images, the width): measured every time.
    if (entry.height !== null) {
      this.measuredChars -= entry.measuredChars;
      this.measuredHeight -= entry.height;
    }
    entry.height = entry.dom.offsetHeight;
    entry.measuredChars = entry.node.nodeSize;
    this.measuredChars += entry.measuredChars;
    this.measuredHeight += entry.height;
  }

  private queue(): void {
    if (this.queued || typeof requestAnimationFrame !== "function") return;
    this.queued = requestAnimationFrame(() => {
      this.queued = 0;
      this.update();
    });
  }

  /**
   * Renders the blocks near the view and the selection (and `keep`), hides
   * the others and sets the margins that stand in for them, keeping the first
   * rendered block in view where it is on the screen.
   */
  update(keep?: Entry, previousDoc?: Node): void {
    const view = this.view;
    if (!view || view.isDestroyed || this.busy) return;
    this.laidOut = this.active();
    if (!this.laidOut) return;
    // Shown again after a zoom it missed (the zoom controller applies it
    // first when it shows a pane; any other way in ends up here).
    if (this.pendingZoom !== 1) this.applyZoom();
    const scroller = this.container()!;
    this.busy = true;
    let shownAny = false;
    try {
      const entries = this.entries();
      if (entries.length === 0) return;
      for (let round = 0; round < MAX_ROUNDS; round++) {
        for (const entry of entries) if (entry.displayed) this.measure(entry);
        this.estimate();
        const box = scroller === document.scrollingElement ? { top: 0, bottom: window.innerHeight } : scroller.getBoundingClientRect();
        const screen = Math.max(1, box.bottom - box.top);
        // Where each block is, from the first rendered one, which is where
        // the margins say it is.
        const tops = new Array<number>(entries.length);
        let y = 0;
        for (let i = 0; i < entries.length; i++) {
          tops[i] = y;
          y += this.pitch(entries, i);
        }
        // A rendered block in view stays where it is (where it was before
        // the view's change); after a jump into hidden blocks there is none,
        // and the estimates stand.
        const before = round === 0 && this.before && this.before.doc === previousDoc && !this.before.entry.gone ? this.before : null;
        const anchor = before ? before.entry : this.inView(entries, box, keep);
        const anchorTop = before ? before.top : anchor ? anchor.dom.getBoundingClientRect().top : 0;
        // The view is placed among the blocks from that block, where it is to
        // stay: placed from the first rendered block, a change of the
        // estimates for the thousands of blocks above it (every estimate
        // moves with a new average height per character) moved the view
        // among them, and the window hid the blocks in view to render others.
        const at = anchor?.displayed ? entries.indexOf(anchor) : -1;
        const ref = entries.findIndex((e) => e.displayed);
        const offset =
          at >= 0
            ? anchorTop - tops[at]!
            : ref >= 0
              ? entries[ref]!.dom.getBoundingClientRect().top - tops[ref]!
              : view.dom.getBoundingClientRect().top + px(getComputedStyle(view.dom).paddingTop) + (entries[0]!.marginTop ?? this.gap());
        const from = box.top - AHEAD_SCREENS * screen - offset;
        const to = box.bottom + AHEAD_SCREENS * screen - offset;
        const pinned = this.pinned(entries);
        // The first and last blocks stay rendered: where the editable text
        // starts or ends in hidden text, the engine walks through all of it
        // on every change of the selection.
        pinned.add(entries[0]!);
        pinned.add(entries[entries.length - 1]!);
        if (keep) pinned.add(keep);
        let shown = false;
        for (let i = 0; i < entries.length; i++) {
          const entry = entries[i]!;
          const want = (tops[i]! + this.height(entry) >= from && tops[i]! <= to) || pinned.has(entry);
          if (want === entry.displayed) continue;
          entry.displayed = want;
          if (want) {
            this.fill(entry);
            entry.dom.style.removeProperty("display");
            entry.inner?.shown?.();
            shown = true;
          } else entry.dom.style.display = "none";
        }
        for (const entry of entries) if (entry.displayed) this.measure(entry);
        this.estimate();
        this.setMargins(entries);
        if (anchor && anchor.displayed) {
          const drift = anchor.dom.getBoundingClientRect().top - anchorTop;
          if (Math.abs(drift) >= 1) {
            scroller.scrollTop += drift;
            this.ownScrollTop = scroller.scrollTop;
          }
        }
        shownAny ||= shown;
        // Blocks rendered for the first time replace estimates: look again.
        if (!shown) return;
      }
    } finally {
      this.busy = false;
      if (shownAny) for (const listener of shownListeners.get(view) ?? []) listener();
    }
  }

  /**
   * Draws the content of a block created hidden, as the view would have
   * drawn it: its description gets the content hole and builds its children.
   */
  private fill(entry: Entry): void {
    const hole = entry.hole;
    const view = this.view;
    if (!hole || !view) return;
    entry.hole = null;
    const desc = this.descOf(entry);
    if (!desc || desc.contentDOM) return;
    const drawn = desc;
    // Drawing is not an edit: the DOM observer must not read it back.
    (view as unknown as { domObserver: DomObserver }).domObserver.stopped(() => {
      if (!entry.leafAttrs?.editable) entry.dom.removeAttribute("contenteditable");
      if (!entry.leafAttrs?.draggable) entry.dom.removeAttribute("draggable");
      // What was drawn before the block was hidden and changed.
      if (hole.firstChild) hole.replaceChildren();
      drawn.contentDOM = hole;
      drawn.updateChildren(view, drawn.posAtStart);
    });
  }

  /** Turns a hidden block's drawn content back into a hole, drawn again when it is rendered; inside the view's update. */
  private unfill(entry: Entry, contentDOM: HTMLElement): void {
    const desc = this.descOf(entry);
    if (!desc || desc.contentDOM !== contentDOM) return;
    for (const child of desc.children) child.destroy();
    desc.children = [];
    desc.contentDOM = null;
    entry.hole = contentDOM;
    entry.leafAttrs = { editable: entry.dom.hasAttribute("contenteditable"), draggable: entry.dom.hasAttribute("draggable") };
  }

  /** The view's description of the block: on its DOM, or on a wrapper decorations put around it. */
  private descOf(entry: Entry): BlockDesc | undefined {
    const view = this.view;
    if (!view) return undefined;
    for (let el: Element | null = entry.dom; el && el !== view.dom; el = el.parentElement) {
      const found = (el as { pmViewDesc?: BlockDesc }).pmViewDesc;
      if (found?.nodeDOM === entry.dom) return found;
    }
    return undefined;
  }

  /** The first rendered block in the scroller's `box`, other than `keep`. */
  private inView(entries: Entry[], box: { top: number; bottom: number }, keep?: Entry): Entry | undefined {
    return entries.find((e) => {
      if (!e.displayed || e === keep) return false;
      const rect = e.dom.getBoundingClientRect();
      return rect.bottom > box.top && rect.top < box.bottom;
    });
  }

  /** The rendered block in view now and its top, for `doc` (the view's document). */
  private anchorInView(doc: Node): { doc: Node; entry: Entry; top: number } | null {
    const scroller = this.active() ? this.container() : null;
    if (!scroller) return null;
    const box = scroller === document.scrollingElement ? { top: 0, bottom: window.innerHeight } : scroller.getBoundingClientRect();
    const entry = this.inView(this.entries(), box);
    return entry ? { doc, entry, top: entry.dom.getBoundingClientRect().top } : null;
  }

  /** Whether the blocks holding the selection's ends are rendered. */
  private selectionShown(): boolean {
    for (const entry of this.pinned(this.entries())) if (!entry.displayed) return false;
    return true;
  }

  /** The blocks holding the selection's ends. */
  private pinned(entries: Entry[]): Set<Entry> {
    const out = new Set<Entry>();
    const view = this.view!;
    const { selection, doc } = view.state;
    if (selection instanceof AllSelection) return out;
    if (entries.length !== doc.childCount) return out;
    for (const pos of [selection.from, selection.to]) {
      const entry = entries[doc.resolve(Math.min(pos, doc.content.size)).index(0)];
      if (entry) out.add(entry);
    }
    return out;
  }

  /** Sets the margins standing in for hidden runs; true when any changed. */
  private setMargins(entries: Entry[]): boolean {
    let changed = false;
    let run = 0;
    let prev: Entry | null = null;
    let prevIndex = -1;
    for (let i = 0; i < entries.length; i++) {
      const entry = entries[i]!;
      if (!entry.displayed) {
        run += this.pitch(entries, i);
        continue;
      }
      let top: number | null = null;
      if (i > prevIndex + 1) {
        // The gap above the run, then the run; at the start, the first block's own margin.
        top = (prev ? this.pitch(entries, prevIndex) - this.height(prev) : (entries[0]!.marginTop ?? this.gap())) + run;
      }
      changed = this.setMargin(entry, "top", top) || changed;
      if (prev) changed = this.setMargin(prev, "bottom", null) || changed;
      prev = entry;
      prevIndex = i;
      run = 0;
    }
    if (prev && prevIndex < entries.length - 1) {
      changed = this.setMargin(prev, "bottom", this.pitch(entries, prevIndex) - this.height(prev) + run) || changed;
    } else if (prev) changed = this.setMargin(prev, "bottom", null) || changed;
    return changed;
  }

  private setMargin(entry: Entry, side: "top" | "bottom", value: number | null): boolean {
    const rounded = value === null ? null : Math.round(value);
    const key = side === "top" ? "setTop" : "setBottom";
    if (entry[key] === rounded) return false;
    entry[key] = rounded;
    const property = side === "top" ? "margin-top" : "margin-bottom";
    if (rounded === null) entry.dom.style.removeProperty(property);
    else entry.dom.style.setProperty(property, `${rounded}px`);
    return true;
  }

  /** Whether the page lays the editor out (not so in a document without layout). */
  private active(): boolean {
    const scroller = this.container();
    return scroller !== null && scroller.clientHeight > 0;
  }

  /** The element the editor scrolls in, found once the editor is in the page; its scrolling moves the window. */
  private container(): HTMLElement | null {
    if (this.scroller || !this.view?.dom.isConnected) return this.scroller;
    const scroller = scrollContainerOf(this.view.dom);
    this.scroller = scroller;
    this.scrollTarget = scroller === document.scrollingElement ? window : scroller;
    this.scrollTarget.addEventListener("scroll", this.onScroll, { passive: true });
    return scroller;
  }

  private detach(): void {
    if (this.queued) cancelAnimationFrame(this.queued);
    this.queued = 0;
    window.removeEventListener("resize", this.onResize);
    this.stopZoom?.();
    this.stopZoom = null;
    this.scrollTarget?.removeEventListener("scroll", this.onScroll);
    this.scrollTarget = null;
    this.scroller = null;
    if (this.view) windows.delete(this.view);
    this.view = null;
    // The plugin may outlive the view (a library keeps the last plugins it
    // saw): it must not keep the document and its DOM with it.
    this.order = null;
    this.lastFound = null;
    this.before = null;
    this.hiddenFor = null;
  }
}
