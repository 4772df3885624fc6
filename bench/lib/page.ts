// What the window benchmarks' pages share: a scrolling host for the editor
// and the wait for the next painted frame.

/** Resolves once the next frame has been painted and queued work has run. */
export function nextPaint(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
}

/** A scrolling page with a centred column for the editor to mount in. */
export function mount(): HTMLElement {
  const scroller = document.createElement('div');
  scroller.style.cssText = 'position:fixed;inset:0;overflow:auto;font:16px/1.6 sans-serif';
  const root = document.createElement('div');
  root.style.cssText = 'max-width:760px;margin:0 auto;padding:24px';
  scroller.appendChild(root);
  document.body.appendChild(scroller);
  return root;
}
