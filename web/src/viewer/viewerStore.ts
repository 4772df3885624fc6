// The viewer overlay's state. While it shows something the interface counts
// as blocked: shortcuts, menu commands, drops and context menus ask
// `overlayOpen()` and do nothing.
import { useStore } from "zustand";
import { createStore, type StoreApi } from "zustand/vanilla";

export type ViewerContent =
  | {
      readonly kind: "image";
      readonly src: string;
      readonly alt: string;
      readonly width: number;
      readonly height: number;
    }
  | {
      readonly kind: "svg";
      /** A detached copy of the diagram, sized to its viewBox. */
      readonly svg: SVGSVGElement;
      readonly width: number;
      readonly height: number;
    };

export interface ViewerState {
  readonly content: ViewerContent | null;
  /** Increased at each opening; the dialog is rebuilt from scratch for each. */
  readonly seq: number;
}

export interface ViewerStore extends StoreApi<ViewerState> {
  open(content: ViewerContent): void;
  close(): void;
  isBlocked(): boolean;
}

interface Saved {
  readonly focus: HTMLElement | SVGElement | null;
  readonly scrolls: ReadonlyArray<readonly [Element, number, number]>;
  readonly ranges: readonly Range[];
}

/** What was focused, scrolled and selected before opening, so closing can put it all back. */
function saveView(): Saved {
  const active = document.activeElement;
  const focus = active instanceof HTMLElement || active instanceof SVGElement ? active : null;
  const scrolls: Array<readonly [Element, number, number]> = [];
  for (let el: Element | null = active ?? document.body; el; el = el.parentElement) {
    scrolls.push([el, el.scrollTop, el.scrollLeft]);
  }
  const selection = document.getSelection();
  const ranges: Range[] = [];
  if (selection) {
    for (let i = 0; i < selection.rangeCount; i++) ranges.push(selection.getRangeAt(i).cloneRange());
    selection.removeAllRanges();
  }
  return { focus, scrolls, ranges };
}

function restoreView(saved: Saved): void {
  const selection = document.getSelection();
  if (selection && saved.ranges.length > 0 && saved.ranges.every((r) => r.startContainer.isConnected && r.endContainer.isConnected)) {
    selection.removeAllRanges();
    for (const range of saved.ranges) selection.addRange(range);
  }
  if (saved.focus?.isConnected) saved.focus.focus({ preventScroll: true });
  const scroll = () => {
    for (const [el, top, left] of saved.scrolls) {
      el.scrollTop = top;
      el.scrollLeft = left;
    }
  };
  scroll();
  // Focusing and the editor's own selection handling may scroll once more on the next frame.
  requestAnimationFrame(scroll);
}

export function createViewerStore(): ViewerStore {
  const store = createStore<ViewerState>()(() => ({ content: null, seq: 0 }));
  let saved: Saved | null = null;
  return Object.assign(store, {
    open(content: ViewerContent) {
      // Opening over an open viewer keeps what was saved from the page underneath.
      if (!store.getState().content) saved = saveView();
      store.setState((s) => ({ content, seq: s.seq + 1 }));
    },
    close() {
      if (!store.getState().content) return;
      store.setState({ content: null });
      const view = saved;
      saved = null;
      if (view) restoreView(view);
    },
    isBlocked() {
      return store.getState().content !== null;
    },
  });
}

export const viewerStore: ViewerStore = createViewerStore();

/** True while the viewer overlay is open. */
export function overlayOpen(): boolean {
  return viewerStore.isBlocked();
}

/** The same, for components. */
export function useOverlayOpen(): boolean {
  return useStore(viewerStore, (s) => s.content !== null);
}

/** Wraps a shortcut, menu, drop or context-menu handler so it does nothing while the overlay is open. */
export function unlessBlocked<A extends unknown[]>(
  handler: (...args: A) => void,
  blocked: () => boolean = overlayOpen,
): (...args: A) => void {
  return (...args) => {
    if (!blocked()) handler(...args);
  };
}
