// The content zoom: View → Zoom In, Zoom Out and Actual Size, and their keys.
// The document's text, column and paddings scale through the root's
// --content-zoom; the tabs, toolbar, sidebar and dialogs keep their size.
// A zoom keeps the line in the middle of every pane in the middle.
import { contentZoomChanged } from "../editor/factory/blockWindowZoom";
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

export interface ZoomDeps {
  prefs: Pick<ViewPrefs, "store" | "setZoom">;
  toasts: Pick<ToastService, "push" | "dismiss">;
  root?: HTMLElement;
  /** The editor panes; every `.editor-pane` of the page by default. */
  panes?: () => Iterable<HTMLElement>;
  /** Told the ratio after the zoom is set and before the panes scroll; the block windows by default. */
  scaled?: (ratio: number) => void;
}

export interface ZoomController {
  start(): void;
  run(command: ZoomCommand): void;
}

export function createZoomController(deps: ZoomDeps): ZoomController {
  const root = deps.root ?? document.documentElement;
  const panes = deps.panes ?? (() => document.querySelectorAll<HTMLElement>(".editor-pane"));
  const scaled = deps.scaled ?? contentZoomChanged;
  let toastId: number | null = null;

  /**
   * Scrollers of panes not shown (display: none) answer no offset; the
   * engine gives their offset back when they are shown. The ratio they
   * missed waits here until then.
   */
  const pending = new Map<HTMLElement, number>();
  let watcher: MutationObserver | null = null;

  const laidOut = (el: HTMLElement) => el.isConnected && el.getClientRects().length > 0;

  function scrollersOf(pane: HTMLElement): HTMLElement[] {
    const out = [...pane.querySelectorAll<HTMLElement>(SCROLLERS)];
    if (pane.matches(SCROLLERS)) out.unshift(pane);
    return out;
  }

  function catchUp(): void {
    for (const [el, ratio] of [...pending]) {
      if (!el.isConnected) {
        pending.delete(el);
        continue;
      }
      if (!laidOut(el)) continue;
      pending.delete(el);
      const offset = el.scrollTop;
      if (offset > 0) el.scrollTop = zoomedOffset(offset, el.clientHeight, ratio);
    }
    if (pending.size === 0) {
      watcher?.disconnect();
      watcher = null;
    }
  }

  function watchPending(): void {
    if (watcher || pending.size === 0 || typeof MutationObserver !== "function") return;
    // Panes are shown by their attributes (and editors inside them by theirs).
    watcher = new MutationObserver(catchUp);
    watcher.observe(document.body, { attributes: true, subtree: true, attributeFilter: ["data-shown", "hidden"] });
  }

  function apply(next: number, old: number): void {
    const ratio = old > 0 ? next / old : 1;
    const noted: Array<{ el: HTMLElement; offset: number; height: number }> = [];
    if (ratio !== 1) {
      for (const pane of panes()) {
        for (const el of scrollersOf(pane)) {
          if (laidOut(el)) noted.push({ el, offset: el.scrollTop, height: el.clientHeight });
          else pending.set(el, (pending.get(el) ?? 1) * ratio);
        }
      }
    }
    root.style.setProperty("--content-zoom", String(next));
    if (ratio === 1) return;
    scaled(ratio);
    for (const { el, offset, height } of noted) if (offset > 0) el.scrollTop = zoomedOffset(offset, height, ratio);
    watchPending();
  }

  return {
    start() {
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
