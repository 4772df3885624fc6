// The "external-change" highlight: blocks replaced by something other than
// the user's typing (a file changed on disk, an AI edit) glow for a moment.
// A change that arrives while the window is hidden is kept as "held" spots
// and only lit once the window is shown, so it is never missed.

import type { Node } from "@milkdown/kit/prose/model";
import type { EditorState, Transaction } from "@milkdown/kit/prose/state";
import { Plugin, PluginKey } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { Decoration, DecorationSet } from "@milkdown/kit/prose/view";
import { HIGHLIGHT_COMPOSING_RETRY_MS, HIGHLIGHT_LIFETIME_MS } from "../merge/constants";
import { scrollContainerOf } from "../factory/scroll";
import { blockBox } from "../factory/blockWindow";
import "./externalChange.css";

export const EXTERNAL_CHANGE_CLASS = "external-change";

export interface Range {
  from: number;
  to: number;
}

export interface ExternalChangeState {
  highlight: DecorationSet;
  /** Document ranges of the last change. */
  spots: Range[];
  /** The change arrived while the window was hidden and is not shown yet. */
  held: boolean;
}

export type ExternalChangeMeta = { mark: Range[]; hold?: true } | { reveal: true } | { clearHighlight: true };

export const externalChangeKey = new PluginKey<ExternalChangeState>("externalChange");

function decorate(doc: Node, ranges: readonly Range[]): DecorationSet {
  const decorations: Decoration[] = [];
  const seen = new Set<number>();
  for (const range of ranges) {
    doc.nodesBetween(range.from, range.to, (node, pos) => {
      if (!seen.has(pos) && pos < range.to && pos + node.nodeSize > range.from) {
        seen.add(pos);
        decorations.push(Decoration.node(pos, pos + node.nodeSize, { class: EXTERNAL_CHANGE_CLASS }));
      }
      return false;
    });
  }
  return DecorationSet.create(doc, decorations);
}

function mapSpots(spots: readonly Range[], tr: Transaction): Range[] {
  const out: Range[] = [];
  for (const spot of spots) {
    const from = tr.mapping.map(spot.from, 1);
    const to = tr.mapping.map(spot.to, -1);
    if (to > from) out.push({ from, to });
  }
  return out;
}

const EMPTY: ExternalChangeState = { highlight: DecorationSet.empty, spots: [], held: false };

export function externalChangePlugin(): Plugin<ExternalChangeState> {
  return new Plugin<ExternalChangeState>({
    key: externalChangeKey,
    state: {
      init: () => EMPTY,
      apply(tr, value, _old, state) {
        let next = value;
        if (tr.docChanged && (value.spots.length > 0 || value.highlight !== DecorationSet.empty)) {
          next = { highlight: value.highlight.map(tr.mapping, tr.doc), spots: mapSpots(value.spots, tr), held: value.held };
        }
        const meta = tr.getMeta(externalChangeKey) as ExternalChangeMeta | undefined;
        if (!meta) return next;
        if ("mark" in meta) {
          if (meta.hold) {
            const spots = next.held ? [...next.spots, ...meta.mark] : [...meta.mark];
            spots.sort((a, b) => a.from - b.from);
            return { highlight: DecorationSet.empty, spots, held: true };
          }
          return { highlight: decorate(state.doc, meta.mark), spots: [...meta.mark], held: false };
        }
        if ("reveal" in meta) {
          return next.held ? { highlight: decorate(state.doc, next.spots), spots: next.spots, held: false } : next;
        }
        return { highlight: DecorationSet.empty, spots: next.spots, held: next.held };
      },
    },
    props: {
      decorations: (state) => externalChangeKey.getState(state)?.highlight,
    },
  });
}

export function externalChangeState(state: EditorState): ExternalChangeState {
  return externalChangeKey.getState(state) ?? EMPTY;
}

function send(view: EditorView, meta: ExternalChangeMeta): void {
  view.dispatch(view.state.tr.setMeta(externalChangeKey, meta).setMeta("addToHistory", false));
}

// What is scheduled for a view: the fade of its highlight (a newer schedule
// replaces it, so an early timer never cuts short the highlight of a later
// change) and the wait for the window to be shown.
interface Scheduled {
  timer: ReturnType<typeof setTimeout> | null;
  stopWaiting: (() => void) | null;
}

const scheduled = new WeakMap<EditorView, Scheduled>();

/**
 * Lights held spots once the window is visible, then fades the highlight
 * after its lifetime. Returns the function that cancels what is scheduled
 * for the view (its editor is going away).
 */
export function scheduleHighlightFade(view: EditorView, alive: () => boolean): () => void {
  const own: Scheduled = scheduled.get(view) ?? { timer: null, stopWaiting: null };
  scheduled.set(view, own);
  const cancel = () => {
    if (own.timer !== null) clearTimeout(own.timer);
    own.timer = null;
    own.stopWaiting?.();
  };
  if (own.timer !== null) clearTimeout(own.timer);
  own.timer = null;
  if (externalChangeState(view.state).held) {
    if (own.stopWaiting) return cancel;
    const onVisible = () => {
      if (document.visibilityState === "hidden") return;
      stopWaiting();
      if (!alive()) return;
      send(view, { reveal: true });
      scheduleHighlightFade(view, alive);
    };
    const stopWaiting = () => {
      document.removeEventListener("visibilitychange", onVisible);
      own.stopWaiting = null;
    };
    own.stopWaiting = stopWaiting;
    document.addEventListener("visibilitychange", onVisible);
    onVisible();
    return cancel;
  }
  const fade = () => {
    own.timer = null;
    if (!alive()) return;
    if (view.composing) {
      own.timer = setTimeout(fade, HIGHLIGHT_COMPOSING_RETRY_MS);
      return;
    }
    send(view, { clearHighlight: true });
  };
  own.timer = setTimeout(fade, HIGHLIGHT_LIFETIME_MS);
  return cancel;
}

/** The last change's blocks as extents in the scroll container's content coordinates. */
export function changeSpots(view: EditorView): { top: number; bottom: number }[] {
  const container = scrollContainerOf(view.dom);
  const box = container.getBoundingClientRect();
  const origin = box.top - container.scrollTop;
  const out: { top: number; bottom: number }[] = [];
  const doc = view.state.doc;
  for (const spot of externalChangeState(view.state).spots) {
    let top = Infinity;
    let bottom = -Infinity;
    doc.nodesBetween(spot.from, spot.to, (_node, pos) => {
      const dom = view.nodeDOM(pos);
      if (dom instanceof Element) {
        const rect = blockBox(view, dom);
        top = Math.min(top, rect.top - origin);
        bottom = Math.max(bottom, rect.bottom - origin);
      }
      return false;
    });
    if (top !== Infinity) out.push({ top, bottom });
  }
  return out;
}
