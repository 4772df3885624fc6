// The content zoom: View → Zoom In, Zoom Out and Actual Size, and their keys.
// The document's text, column and paddings scale through the root's
// --content-zoom; the tabs, toolbar, sidebar and dialogs keep their size.
// A zoom keeps the line in the middle of every pane in the middle.
import { contentZoomCatchUp, contentZoomChanged } from "../editor/factory/blockWindowZoom";
import { translate } from "../i18n/translate";
import type { ToastService } from "../toast/toastStore";
import { ZOOM_STEPS, type ViewPrefs } from "./viewPrefs";

export type ZoomCommand = "in" | "out" | "reset";

/** The zoom one command leads to from `zoom`; the ends stay where they are. */
export function nextZoom(zoom: number, command: ZoomCommand): number {
  const EPSILON = 0.000001;
  if (command === "reset") return 1;
  if (command === "in") return ZOOM_STEPS.find((step) => step > zoom + EPSILON) ?? ZOOM_STEPS[ZOOM_STEPS.length - 1]!;
  return [...ZOOM_STEPS].reverse().find((step) => step < zoom - EPSILON) ?? ZOOM_STEPS[0]!;
}

/** The offset that keeps the middle of a view `height` high in the middle after a zoom by `ratio`. */
export function zoomedOffset(offset: number, height: number, ratio: number): number {
  return Math.max(0, (offset + height / 2) * ratio - height / 2);
}

/** The elements that scroll a pane's document: the WYSIWYG editor's root and the source editor's scroller. */
const SCROLLERS = ".editor-root, .cm-scroller";
/** The element holding a scroller's blocks or lines. */
const CONTENT = ".ProseMirror, .cm-content";

/** Where the middle of a view is looked for a block, in pixels from the middle: the gaps between blocks are narrower. */
const MIDDLE_PROBES = [0, -12, 12, -24, 24, -48, 48];

/** A block of the document and a point in it, by the fraction of its height (below 0 or above 1 in the gap beside it). */
interface Anchor {
  block: Element;
  fraction: number;
}

/**
 * The block at the vertical middle of `scroller`'s view and where in it the
 * middle lies. The text column is narrower than the pane below some zoom, so
 * lines wrap anew and the document does not scale evenly: the offset worked
 * out from the ratio lands near the middle line, and this block puts it back
 * exactly.
 */
function middleAnchor(scroller: HTMLElement): Anchor | null {
  const content = scroller.querySelector(CONTENT);
  if (!content || typeof document.elementFromPoint !== "function") return null;
  const view = scroller.getBoundingClientRect();
  const box = content.getBoundingClientRect();
  const y = view.top + view.height / 2;
  // The middle may fall between two blocks (on neither): the nearest block
  // above or below it then, the point given by where it lies from that block.
  for (const dy of MIDDLE_PROBES) {
    let hit = document.elementFromPoint(box.left + box.width / 2, y + dy);
    while (hit && hit.parentElement !== content) hit = hit.parentElement;
    if (!hit) continue;
    const rect = hit.getBoundingClientRect();
    if (rect.height > 0) return { block: hit, fraction: (y - rect.top) / rect.height };
  }
  return null;
}

/** Scrolls so the anchor's point is at the middle of the view again. */
function restoreAnchor(scroller: HTMLElement, anchor: Anchor): void {
  if (!anchor.block.isConnected || !scroller.isConnected) return;
  const rect = anchor.block.getBoundingClientRect();
  if (rect.height === 0) return;
  const view = scroller.getBoundingClientRect();
  const drift = rect.top + anchor.fraction * rect.height - (view.top + view.height / 2);
  if (Math.abs(drift) >= 1) scroller.scrollTop += drift;
}

export interface ZoomDeps {
  prefs: Pick<ViewPrefs, "store" | "setZoom">;
  toasts: Pick<ToastService, "push" | "dismiss">;
  root?: HTMLElement;
  /** The editor panes; the editor stack's by default. */
  panes?: () => Iterable<HTMLElement>;
  /** Told the ratio after the zoom is set and before the panes scroll; the block windows by default. */
  scaled?: (ratio: number) => void;
  /** Told that panes missing a zoom are shown, before they scroll; the block windows by default. */
  caughtUp?: () => void;
}

export interface ZoomController {
  start(): void;
  run(command: ZoomCommand): void;
}

export function createZoomController(deps: ZoomDeps): ZoomController {
  const root = deps.root ?? document.documentElement;
  // The stack's own children: a query over the page walks every background document.
  const panes =
    deps.panes ??
    (() =>
      [...(document.querySelector(".editor-stack")?.children ?? [])].filter(
        (el): el is HTMLElement => el instanceof HTMLElement && el.classList.contains("editor-pane"),
      ));
  const scaled = deps.scaled ?? contentZoomChanged;
  const caughtUp = deps.caughtUp ?? contentZoomCatchUp;
  let toastId: number | null = null;

  /**
   * Scrollers of panes not shown (display: none) answer no offset; the
   * engine gives their offset back when they are shown. The ratio they
   * missed waits here until then.
   */
  const pending = new Map<HTMLElement, { ratio: number; anchor: Anchor | null }>();
  /**
   * Panes not shown, with the ratio they missed: their scrollers are looked
   * for once the pane is shown. A background pane holds a whole document,
   * and searching every one of them at each zoom costs more than the zoom.
   */
  const pendingPanes = new Map<HTMLElement, number>();
  /**
   * The middle of each scroller's view as of its last scroll: a pane not
   * shown cannot be measured, and its middle line is found again by this
   * once it is shown.
   */
  const lastMiddle = new WeakMap<HTMLElement, Anchor>();
  const toNote = new Set<HTMLElement>();
  let noting = 0;
  const noteMiddles = () => {
    noting = 0;
    for (const el of toNote) {
      if (!laidOut(el)) continue;
      // An anchor from before this scroll would put back a middle the view has left.
      const anchor = middleAnchor(el);
      if (anchor) lastMiddle.set(el, anchor);
      else lastMiddle.delete(el);
    }
    toNote.clear();
  };
  const onScroll = (event: Event) => {
    const el = event.target;
    if (!(el instanceof HTMLElement) || !el.matches(SCROLLERS) || !el.closest(".editor-pane")) return;
    toNote.add(el);
    if (!noting && typeof requestAnimationFrame === "function") noting = requestAnimationFrame(noteMiddles);
  };
  let watcher: MutationObserver | null = null;

  const laidOut = (el: HTMLElement) => el.isConnected && el.getClientRects().length > 0;

  function scrollersOf(pane: HTMLElement): HTMLElement[] {
    const out = [...pane.querySelectorAll<HTMLElement>(SCROLLERS)];
    if (pane.matches(SCROLLERS)) out.unshift(pane);
    return out;
  }

  function catchUp(): void {
    let shown = false;
    for (const [pane, ratio] of [...pendingPanes]) {
      if (!pane.isConnected) {
        pendingPanes.delete(pane);
        continue;
      }
      if (!laidOut(pane)) continue;
      pendingPanes.delete(pane);
      shown = true;
      for (const el of scrollersOf(pane)) {
        const earlier = pending.get(el);
        pending.set(el, { ratio: (earlier?.ratio ?? 1) * ratio, anchor: lastMiddle.get(el) ?? null });
      }
    }
    // Their block windows scale the space standing in for hidden blocks
    // first, so the offsets below are taken in the document at its new size.
    if (shown) caughtUp();
    for (const [el, { ratio, anchor }] of [...pending]) {
      if (!el.isConnected) {
        pending.delete(el);
        continue;
      }
      if (!laidOut(el)) continue;
      pending.delete(el);
      const offset = el.scrollTop;
      if (offset <= 0) continue;
      el.scrollTop = zoomedOffset(offset, el.clientHeight, ratio);
      if (anchor) {
        restoreAnchor(el, anchor);
        if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => restoreAnchor(el, anchor));
      }
    }
    if (pending.size === 0 && pendingPanes.size === 0) {
      watcher?.disconnect();
      watcher = null;
    }
  }

  function watchPending(): void {
    if (watcher || (pending.size === 0 && pendingPanes.size === 0) || typeof MutationObserver !== "function") return;
    // Panes are shown by their attributes (and editors inside them by
    // theirs). Only a change on or around one that waits can show it: the
    // code blocks and menus of the shown document change these attributes
    // too, and each look at the waiting panes forced a layout.
    watcher = new MutationObserver((records) => {
      const waiting = [...pendingPanes.keys(), ...pending.keys()];
      if (records.some(({ target }) => waiting.some((el) => target.contains(el)))) catchUp();
    });
    watcher.observe(document.body, { attributes: true, subtree: true, attributeFilter: ["data-shown", "hidden"] });
  }

  function apply(next: number, old: number): void {
    const ratio = old > 0 ? next / old : 1;
    const noted: Array<{ el: HTMLElement; offset: number; height: number; anchor: Anchor | null }> = [];
    if (ratio !== 1) {
      for (const pane of panes()) {
        if (!laidOut(pane)) {
          pendingPanes.set(pane, (pendingPanes.get(pane) ?? 1) * ratio);
          continue;
        }
        for (const el of scrollersOf(pane)) {
          if (laidOut(el)) {
            const offset = el.scrollTop;
            noted.push({ el, offset, height: el.clientHeight, anchor: offset > 0 ? middleAnchor(el) : null });
          } else pending.set(el, { ratio: (pending.get(el)?.ratio ?? 1) * ratio, anchor: lastMiddle.get(el) ?? null });
        }
      }
    }
    root.style.setProperty("--content-zoom", String(next));
    if (ratio === 1) return;
    scaled(ratio);
    for (const { el, offset, height } of noted) if (offset > 0) el.scrollTop = zoomedOffset(offset, height, ratio);
    watchPending();
    const anchored = noted.filter((n) => n.anchor !== null);
    for (const { el, anchor } of anchored) restoreAnchor(el, anchor!);
    // Again once the block windows have measured at the new size (on the
    // scroll, in the next frame), before it is painted.
    if (anchored.length > 0 && typeof requestAnimationFrame === "function") {
      requestAnimationFrame(() => {
        for (const { el, anchor } of anchored) restoreAnchor(el, anchor!);
      });
    }
  }

  return {
    start() {
      if (typeof document !== "undefined") document.addEventListener("scroll", onScroll, { capture: true, passive: true });
      const zoom = deps.prefs.store.getState().zoom;
      if (zoom !== 1) apply(zoom, 1);
    },
    run(command) {
      const old = deps.prefs.store.getState().zoom;
      const next = nextZoom(old, command);
      if (next !== old) {
        deps.prefs.setZoom(next);
        apply(next, old);
      }
      if (toastId !== null) deps.toasts.dismiss(toastId);
      toastId = deps.toasts.push(translate("view.zoomToast", { percent: Math.round(next * 100) }));
    },
  };
}
