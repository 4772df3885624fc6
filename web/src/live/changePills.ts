// The "Updates above" / "Updates below" pills: after an external change lands
// outside the visible part of the active document, they point at it until the
// user scrolls it into view, follows a pill, or six seconds pass.
import { createStore, type StoreApi } from "zustand/vanilla";
import type { DocumentStore } from "../documents/documentStore";
import type { ChangeSpot, ExternalChanges } from "./editorPort";
import { PILL_LIFETIME_MS, PILL_SCROLL_MARGIN_PX } from "./timings";

export type PillSide = "above" | "below";

export interface PillState {
  readonly docId: string;
  readonly above: boolean;
  readonly below: boolean;
}

export interface ChangePillsState {
  readonly pills: PillState | null;
}

export interface ChangePills {
  readonly store: StoreApi<ChangePillsState>;
  /** Follows a freshly applied change of the (active) document. */
  track(docId: string, changes: ExternalChanges): void;
  /** Scrolls to the nearest changed block on that side and hides the pills. */
  activate(side: PillSide): void;
  dismiss(): void;
  /** Stops following the change of a document that was closed: it holds on to the document's editor. */
  forget(docId: string): void;
}

export interface ChangePillsOptions {
  document?: Document;
  prefersReducedMotion?: () => boolean;
}

const reducedMotionQuery = () => typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;

export function createChangePills(options: ChangePillsOptions = {}): ChangePills {
  const doc = options.document ?? document;
  const reducedMotion = options.prefersReducedMotion ?? reducedMotionQuery;
  const store = createStore<ChangePillsState>()(() => ({ pills: null }));

  // What the current tracking holds on to; undone by dismiss.
  let tracked: { changes: ExternalChanges; docId: string } | null = null;
  /** The document followed, also while waiting for a hidden page. */
  let following: string | null = null;
  let cleanups: Array<() => void> = [];

  function dismiss(): void {
    for (const undo of cleanups) undo();
    cleanups = [];
    tracked = null;
    following = null;
    if (store.getState().pills !== null) store.setState({ pills: null });
  }

  function sides(spots: readonly ChangeSpot[], container: HTMLElement) {
    const top = container.scrollTop;
    const bottom = top + container.clientHeight;
    const above: ChangeSpot[] = [];
    const below: ChangeSpot[] = [];
    let seen = false;
    for (const spot of spots) {
      if (spot.bottom <= top) above.push(spot);
      else if (spot.top >= bottom) below.push(spot);
      else seen = true;
    }
    return { above, below, seen };
  }

  function evaluate(): void {
    if (!tracked) return;
    const { changes, docId } = tracked;
    const { above, below, seen } = sides(changes.spots(), changes.container);
    if (seen || (above.length === 0 && below.length === 0)) {
      dismiss();
      return;
    }
    const next: PillState = { docId, above: above.length > 0, below: below.length > 0 };
    const current = store.getState().pills;
    if (current?.docId === next.docId && current.above === next.above && current.below === next.below) return;
    store.setState({ pills: next });
  }

  function begin(docId: string, changes: ExternalChanges): void {
    tracked = { changes, docId };
    const onScroll = () => evaluate();
    changes.container.addEventListener("scroll", onScroll, { passive: true });
    const timer = setTimeout(dismiss, PILL_LIFETIME_MS);
    cleanups.push(
      () => changes.container.removeEventListener("scroll", onScroll),
      () => clearTimeout(timer),
    );
    evaluate();
  }

  function track(docId: string, changes: ExternalChanges): void {
    dismiss();
    following = docId;
    if (doc.visibilityState !== "hidden") {
      begin(docId, changes);
      return;
    }
    // A hidden page shows its highlight only once visible; the pills follow it.
    const onVisible = () => {
      if (doc.visibilityState === "hidden") return;
      doc.removeEventListener("visibilitychange", onVisible);
      cleanups = cleanups.filter((c) => c !== stopWaiting);
      begin(docId, changes);
    };
    const stopWaiting = () => doc.removeEventListener("visibilitychange", onVisible);
    doc.addEventListener("visibilitychange", onVisible);
    cleanups.push(stopWaiting);
  }

  function activate(side: PillSide): void {
    if (!tracked) return;
    const { changes } = tracked;
    const spots = changes.spots();
    const { container } = changes;
    const { above, below } = sides(spots, container);
    const candidates = side === "above" ? above : below;
    // Nearest to the visible area: the lowest of those above, the highest of those below.
    let target: ChangeSpot | undefined;
    for (const spot of candidates) {
      if (!target || (side === "above" ? spot.top > target.top : spot.top < target.top)) target = spot;
    }
    dismiss();
    if (!target) return;
    if (changes.scrollTo) {
      changes.scrollTo(spots.indexOf(target), PILL_SCROLL_MARGIN_PX);
      return;
    }
    const top = Math.max(0, target.top - PILL_SCROLL_MARGIN_PX);
    if (!reducedMotion() && typeof container.scrollTo === "function") container.scrollTo({ top, behavior: "smooth" });
    else container.scrollTop = top;
  }

  function forget(docId: string): void {
    if (following === docId) dismiss();
  }

  return { store, track, activate, dismiss, forget };
}

/**
 * The controller's onApplied for the pills: only a change of the document in
 * view is pointed at.
 */
export function pillsForActive(documents: DocumentStore, pills: ChangePills) {
  return (id: string, changes: ExternalChanges): void => {
    if (documents.getState().activeId === id) pills.track(id, changes);
  };
}
