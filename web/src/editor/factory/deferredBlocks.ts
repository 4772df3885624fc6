// Decorations that wait for their block to be rendered. A change that
// rebuilds most of a long document (a replace-all, or its undo) would have
// every decoration plugin work through tens of thousands of blocks the block
// window does not render, and nobody sees. Such a plugin decorates the
// replaced blocks that are rendered and notes the others here; when the
// window renders one of them, one transaction (kept out of the undo history)
// asks every plugin waiting on it to decorate it.

import type { Node } from "@milkdown/kit/prose/model";
import type { Transaction } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { onBlocksShown, renderedBlocks } from "./blockWindow";

/** Transaction meta: the top-level blocks (of the transaction's document) rendered since, that plugins left undecorated. */
export const DECORATE_SHOWN = "quelnor-decorate-shown";

/** A top-level block of a document: the node, its index and position. */
export interface PlacedBlock {
  node: Node;
  index: number;
  pos: number;
}

/** The blocks `tr` asks to decorate now that they are rendered, or null. */
export function shownBlocksOf(tr: Transaction): readonly PlacedBlock[] | null {
  return (tr.getMeta(DECORATE_SHOWN) as readonly PlacedBlock[] | undefined) ?? null;
}

interface ViewEntry {
  owners: Set<DeferredBlocks>;
  queued: boolean;
  stop: () => void;
}

const perView = new WeakMap<EditorView, ViewEntry>();

/** Looks for waiting blocks the window now renders, and asks for their decorations in one transaction. */
function decorateShown(view: EditorView, entry: ViewEntry): void {
  entry.queued = false;
  if (view.isDestroyed) return;
  const owners = [...entry.owners].filter((owner) => owner.waitingCount() > 0);
  if (owners.length === 0) return;
  const { doc } = view.state;
  const rendered = renderedBlocks(view, doc);
  const shown: PlacedBlock[] = [];
  const present = new Set<Node>();
  doc.forEach((node, pos, index) => {
    if (!owners.some((owner) => owner.isWaiting(node))) return;
    present.add(node);
    if (rendered === null || rendered(index)) shown.push({ node, index, pos });
  });
  // Blocks replaced or gone since they were noted are not waited for.
  for (const owner of owners) owner.keepOnly(present);
  if (shown.length > 0) view.dispatch(view.state.tr.setMeta(DECORATE_SHOWN, shown).setMeta("addToHistory", false));
}

/**
 * One plugin's blocks left undecorated until rendered. Its plugin view
 * calls `attach`; without a view (or a window laying the editor out) every
 * block counts as rendered.
 */
export class DeferredBlocks {
  private view: EditorView | null = null;
  private readonly waiting = new Set<Node>();

  /** Follows the window of `view`; returns the function that stops. */
  attach(view: EditorView): () => void {
    this.view = view;
    let entry = perView.get(view);
    if (!entry) {
      const made: ViewEntry = { owners: new Set(), queued: false, stop: () => {} };
      made.stop = onBlocksShown(view, () => {
        if (made.queued) return;
        made.queued = true;
        // Not inside the window's update, which may run inside the view's.
        queueMicrotask(() => decorateShown(view, made));
      });
      perView.set(view, (entry = made));
    }
    const owners = entry.owners;
    owners.add(this);
    return () => {
      owners.delete(this);
      this.waiting.clear();
      if (this.view === view) this.view = null;
      if (owners.size === 0) {
        entry.stop();
        perView.delete(view);
      }
    };
  }

  /**
   * Which top-level blocks of `doc` (the document the view is about to
   * draw) are to be decorated now: null when all are.
   */
  renderedIn(doc: Node): ((index: number) => boolean) | null {
    return this.view && !this.view.isDestroyed ? renderedBlocks(this.view, doc) : null;
  }

  /** Notes that `block` was left undecorated. */
  defer(block: Node): void {
    this.waiting.add(block);
  }

  /** `block` was decorated whole: it is not waited for. */
  decorated(block: Node): void {
    if (this.waiting.size > 0) this.waiting.delete(block);
  }

  isWaiting(block: Node): boolean {
    return this.waiting.has(block);
  }

  waitingCount(): number {
    return this.waiting.size;
  }

  /** Of `blocks`, those left undecorated here; they are no longer waited for. */
  take(blocks: readonly PlacedBlock[]): PlacedBlock[] {
    const out: PlacedBlock[] = [];
    for (const block of blocks) if (this.waiting.delete(block.node)) out.push(block);
    return out;
  }

  /** Every block is decorated (the whole document was). */
  clear(): void {
    this.waiting.clear();
  }

  keepOnly(present: ReadonlySet<Node>): void {
    for (const node of this.waiting) if (!present.has(node)) this.waiting.delete(node);
  }
}
