// The element that scrolls the editor, and keeping a revealed block in place
// while content above it changes height (images loading, views rendering).

import { Plugin } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { isLoading } from "../model/changeReason";

const SCROLLING = /^(auto|scroll|overlay)$/;

/** The nearest ancestor that scrolls vertically, else the document's scrolling element. */
export function scrollContainerOf(element: Element): HTMLElement {
  for (let el = element.parentElement; el; el = el.parentElement) {
    if (SCROLLING.test(getComputedStyle(el).overflowY)) return el;
  }
  return (document.scrollingElement as HTMLElement | null) ?? document.documentElement;
}

/** Top of `element` relative to the container's visible top. */
export function topInContainer(element: Element, container: HTMLElement): number {
  return element.getBoundingClientRect().top - container.getBoundingClientRect().top;
}

const KEEP_MS = 5_000;
const USER_EVENTS = ["wheel", "mousedown", "keydown", "touchstart"] as const;

/**
 * Holds `element` at its current screen position inside `container` for at
 * most five seconds, or until the user scrolls, clicks, types or touches.
 * Returns the function that stops it early.
 */
export function keepInPlace(element: Element, container: HTMLElement): () => void {
  const target = topInContainer(element, container);
  const deadline = performance.now() + KEEP_MS;
  let frame = 0;
  let stopped = false;
  const stop = () => {
    if (stopped) return;
    stopped = true;
    cancelAnimationFrame(frame);
    for (const type of USER_EVENTS) window.removeEventListener(type, stop, true);
  };
  const tick = () => {
    if (stopped) return;
    if (!element.isConnected || performance.now() > deadline) {
      stop();
      return;
    }
    const drift = topInContainer(element, container) - target;
    if (Math.abs(drift) >= 1) container.scrollTop += drift;
    frame = requestAnimationFrame(tick);
  };
  for (const type of USER_EVENTS) window.addEventListener(type, stop, { capture: true, passive: true });
  frame = requestAnimationFrame(tick);
  return stop;
}

/**
 * Turns ProseMirror's own scroll keeping off for the view update of a load
 * step. Where the engine has no native scroll anchoring (WebKit), ProseMirror
 * keeps the position on every update by hit-testing the page, which costs
 * more the longer the document is; blocks loaded below the first screens need
 * none of it. The view skips its scroll keeping while its element has an
 * `overflow-anchor` style, which is set between the state's change and the
 * view's update and removed once the view has updated.
 */
export function loadScrollPlugin(): Plugin {
  let view: EditorView | null = null;
  let set = false;
  const clear = () => {
    if (!set || !view) return;
    set = false;
    delete (view.dom.style as unknown as Record<string, string | undefined>).overflowAnchor;
  };
  return new Plugin({
    appendTransaction: (transactions) => {
      if (!view || set || !transactions.some(isLoading)) return null;
      const style = view.dom.style as unknown as Record<string, string | undefined>;
      if ("overflowAnchor" in style) return null;
      style.overflowAnchor = "none";
      set = true;
      return null;
    },
    view: (editorView) => {
      view = editorView;
      return {
        update: clear,
        destroy: () => {
          clear();
          view = null;
        },
      };
    },
  });
}
