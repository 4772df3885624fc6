// Applying a whole new text from an AI tool: the blocks that differ are
// replaced in one transaction, which is an undo step of its own, carries the
// "ai" origin and the external-change highlight, and keeps what the user
// looks at in place. Blocks the text leaves as they were stay the very same
// node objects, and the raw-source table is pointed at the new text, so the
// next save writes exactly the text the tool sent.

import type { Node } from "@milkdown/kit/prose/model";
import { Fragment } from "@milkdown/kit/prose/model";
import type { Transaction } from "@milkdown/kit/prose/state";
import { closeHistory } from "@milkdown/kit/prose/history";
import type { EditorView } from "@milkdown/kit/prose/view";
import type { HeldCounts, RemoteImageGate } from "../../assets/remoteImages";
import { collectRemoteContent, newRemoteContent } from "../../assets/remoteImages";
import type { RawSourceEntry, RawSourceTable } from "../factory/rawSource";
import { blockBox, isRendered } from "../factory/blockWindow";
import { scrollContainerOf } from "../factory/scroll";
import type { ExternalChanges } from "../factory/types";
import { structurallyEqual } from "../external/structurallyEqual";
import type { ExternalChangeMeta, Range } from "../external/highlight";
import { changeSpots, externalChangeKey } from "../external/highlight";
import { withReason } from "../model/changeReason";
import type { Hunk } from "./blockLcs";
import { diffBlocks } from "./blockLcs";
import type { SourceLayout, TextRange } from "./layout";
export { PARSE_FAILED } from "./readText";
import { isBlankParagraph } from "./layout";
import { readChangedStretch } from "./partialParse";
import { readWhole } from "./readText";

export interface AiEditResult {
  /** How many runs of blocks changed. */
  changed: number;
  changes: ExternalChanges | null;
  held: HeldCounts;
}

export interface AiEditHost {
  gate: RemoteImageGate | undefined;
  /** Makes `table` current, the previous one going to the history. */
  adoptTable(table: RawSourceTable): void;
  /** Schedules the highlight's fade (or its showing once the window is visible). */
  scheduleFade(): void;
}

function childStart(doc: Node, index: number): number {
  let pos = 0;
  for (let i = 0; i < index; i++) pos += doc.child(i).nodeSize;
  return pos;
}

function sameText(a: string, ra: TextRange, b: string, rb: TextRange): boolean {
  if (ra.to - ra.from !== rb.to - rb.from) return false;
  return a.slice(ra.from, ra.to) === b.slice(rb.from, rb.to);
}

/** The block at the scroll container's top left corner, as a top-level index; -1 when none. */
function topBlockIndex(view: EditorView, container: HTMLElement): number {
  const box = container.getBoundingClientRect();
  try {
    const found = view.posAtCoords({ left: box.left + 8, top: box.top + 1 });
    if (!found) return -1;
    return view.state.doc.resolve(found.inside >= 0 ? found.inside : found.pos).index(0);
  } catch {
    return -1;
  }
}

/** `entries` with each node of `nodes` replaced by the node it ends as (`final`, index for index). */
function repointed(entries: readonly RawSourceEntry[], nodes: readonly Node[], final: readonly Node[]): RawSourceEntry[] {
  // Usually the entries are the nodes in order, most of them staying: no map is needed then.
  if (entries.length === nodes.length && entries.every((entry, k) => entry.node === nodes[k]))
    return entries.map((entry, k) => (final[k] === entry.node ? entry : { ...entry, node: final[k]! }));
  const to = new Map<Node, Node>();
  nodes.forEach((node, j) => {
    if (final[j] !== node) to.set(node, final[j]!);
  });
  return entries.map((entry) => {
    const node = to.get(entry.node);
    return node ? { ...entry, node } : entry;
  });
}

/** Reads the text (only its changed stretch where it can) and applies the difference to the editor. */
export function applyAiText(view: EditorView, layout: SourceLayout, markdown: string, host: AiEditHost): AiEditResult {
  const state = view.state;
  const doc = state.doc;
  const read = readChangedStretch(state.schema, layout, markdown) ?? readWhole(state.schema, markdown);

  const solid: number[] = [];
  for (let i = 0; i < doc.childCount; i++) if (!isBlankParagraph(doc.child(i))) solid.push(i);
  const equal = (i: number, j: number): boolean => {
    const old = doc.child(solid[i]!);
    const next = read.nodes[j]!;
    if (old === next) return true;
    if (!structurallyEqual(old, next)) return false;
    // Written otherwise, the block is a change: the next save would write it so.
    const ra = layout.ranges[solid[i]!];
    const rb = read.ranges[j];
    return !ra || !rb || sameText(layout.text, ra, markdown, rb);
  };
  const hunks = diffBlocks(solid.length, read.nodes.length, equal);
  const none = { images: 0, diagrams: 0 };
  if (hunks.length === 0) {
    view.dispatch(closeHistory(view.state.tr));
    return { changed: 0, changes: null, held: none };
  }

  // The node each block of the new text ends as: the old one where it stays.
  const final = [...read.nodes];
  {
    let i = 0;
    let j = 0;
    for (const h of [...hunks, { oldFrom: solid.length, oldTo: solid.length, newFrom: read.nodes.length, newTo: read.nodes.length }]) {
      while (i < h.oldFrom && j < h.newFrom) final[j++] = doc.child(solid[i++]!);
      i = h.oldTo;
      j = h.newTo;
    }
  }

  let tr: Transaction = state.tr;
  const placed: { step: number; from: number; size: number }[] = [];
  const span = (h: Hunk): { from: number; to: number } => {
    if (h.oldTo > h.oldFrom) {
      const from = childStart(doc, solid[h.oldFrom]!);
      const lastIndex = solid[h.oldTo - 1]!;
      return { from, to: childStart(doc, lastIndex) + doc.child(lastIndex).nodeSize };
    }
    // An insertion goes right after the block before it.
    if (h.oldFrom === 0) return { from: 0, to: 0 };
    const before = solid[h.oldFrom - 1]!;
    const at = childStart(doc, before) + doc.child(before).nodeSize;
    return { from: at, to: at };
  };
  for (let k = hunks.length - 1; k >= 0; k--) {
    const h = hunks[k]!;
    const { from, to } = span(h);
    const inserted = read.nodes.slice(h.newFrom, h.newTo);
    tr = tr.replaceWith(from, to, Fragment.fromArray(inserted));
    placed.push({ step: tr.steps.length, from, size: inserted.reduce((s, n) => s + n.nodeSize, 0) });
  }
  const marks: Range[] = [];
  for (const p of placed) {
    if (p.size === 0) continue;
    const from = tr.mapping.slice(p.step).map(p.from, -1);
    marks.push({ from, to: from + p.size });
  }
  marks.sort((a, b) => a.from - b.from);
  closeHistory(tr);
  const hidden = typeof document !== "undefined" && document.visibilityState === "hidden";
  const meta: ExternalChangeMeta = hidden ? { mark: marks, hold: true } : { mark: marks };
  tr.setMeta(externalChangeKey, meta);
  withReason(tr, { origin: "ai" });

  // Web content the tool added waits for the user's consent.
  let held = none;
  if (host.gate) {
    const added: Node[] = [];
    for (const h of hunks) added.push(...read.nodes.slice(h.newFrom, h.newTo));
    if (added.length > 0) {
      const fresh = collectRemoteContent(doc.type.create(null, Fragment.fromArray(added)));
      if (fresh.urls.size > 0 || fresh.diagrams.size > 0) held = host.gate.hold(newRemoteContent(collectRemoteContent(doc), fresh));
    }
  }

  // The table of the new text, its entries pointed at the nodes that stay.
  if (read.table) host.adoptTable({ ...read.table, entries: repointed(read.table.entries, read.nodes, final) });

  dispatchAnchored(view, tr, hunks, solid);
  host.scheduleFade();
  const container = scrollContainerOf(view.dom);
  return { changed: hunks.length, changes: { container, spots: () => changeSpots(view) }, held };
}

/**
 * Dispatches so the text the user looks at stays put: when the first change
 * begins above the visible area, the first unchanged block at or below both
 * the block after that change and the block at the top of the view keeps
 * its screen position.
 */
function dispatchAnchored(view: EditorView, tr: Transaction, hunks: readonly Hunk[], solid: readonly number[]): void {
  const doc = view.state.doc;
  let follower: { pos: number; top: number } | null = null;
  const container = scrollContainerOf(view.dom);
  const first = hunks[0]!;
  const firstIndex = first.oldFrom < solid.length ? solid[first.oldFrom]! : doc.childCount;
  if (typeof document !== "undefined" && firstIndex < doc.childCount) {
    const dom = view.nodeDOM(childStart(doc, firstIndex));
    const containerTop = container.getBoundingClientRect().top;
    if (dom instanceof Element && blockBox(view, dom).top < containerTop) {
      const changed = new Set<number>();
      for (const h of hunks) for (let i = h.oldFrom; i < h.oldTo; i++) changed.add(solid[i]!);
      const after = first.oldTo < solid.length ? solid[first.oldTo]! : doc.childCount;
      let index = Math.max(after, topBlockIndex(view, container));
      while (index < doc.childCount && changed.has(index)) index++;
      if (index < doc.childCount) {
        const pos = childStart(doc, index);
        const kept = view.nodeDOM(pos);
        if (kept instanceof Element && isRendered(view, kept))
          follower = { pos: tr.mapping.map(pos, 1), top: kept.getBoundingClientRect().top };
      }
    }
  }
  view.dispatch(tr);
  view.dispatch(closeHistory(view.state.tr));
  if (follower) {
    const dom = view.nodeDOM(follower.pos);
    if (dom instanceof Element && isRendered(view, dom)) container.scrollTop += dom.getBoundingClientRect().top - follower.top;
  }
}
