// The element that scrolls the editor, and keeping a revealed block in place
// while content above it changes height (images loading, views rendering).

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
