// The theme the page shows: the root element's data-theme ("light" or
// "dark"), which the appearance controller sets. Views that draw in the
// theme's colours follow it through `onThemeChange`; one observer per root
// tells every listener, so a change reaches each of them once.

export type Theme = "light" | "dark";

/** The theme shown now; anything but "dark" counts as light. */
export function currentTheme(root: HTMLElement = document.documentElement): Theme {
  return root.dataset.theme === "dark" ? "dark" : "light";
}

interface Watch {
  last: Theme;
  listeners: Set<(theme: Theme) => void>;
  observer: MutationObserver;
}

const watches = new WeakMap<HTMLElement, Watch>();

/** Calls `listener` with the new theme whenever the shown theme changes; answers the unsubscribe. */
export function onThemeChange(listener: (theme: Theme) => void, root: HTMLElement = document.documentElement): () => void {
  if (typeof MutationObserver !== "function") return () => {};
  let watch = watches.get(root);
  if (!watch) {
    const created: Watch = {
      last: currentTheme(root),
      listeners: new Set(),
      observer: new MutationObserver(() => {
        const theme = currentTheme(root);
        if (theme === created.last) return;
        created.last = theme;
        for (const each of [...created.listeners]) {
          try {
            each(theme);
          } catch (err) {
            console.error("[appearance] theme listener failed", err);
          }
        }
      }),
    };
    created.observer.observe(root, { attributes: true, attributeFilter: ["data-theme"] });
    watches.set(root, created);
    watch = created;
  }
  // Registered with its own identity: the same function added twice is told twice and removed one at a time.
  const entry = (theme: Theme) => listener(theme);
  const own = watch;
  own.listeners.add(entry);
  return () => {
    own.listeners.delete(entry);
    if (own.listeners.size > 0) return;
    own.observer.disconnect();
    if (watches.get(root) === own) watches.delete(root);
  };
}
