// The theme the page shows: the root element's data-theme ("light" or
// "dark"), set at boot. Views that draw in the theme's colours follow it.

export type Theme = "light" | "dark";

/** The theme shown now; anything but "dark" counts as light. */
export function currentTheme(root: HTMLElement = document.documentElement): Theme {
  return root.dataset.theme === "dark" ? "dark" : "light";
}

/** Calls `listener` with the new theme whenever the shown theme changes; answers the unsubscribe. */
export function onThemeChange(listener: (theme: Theme) => void, root: HTMLElement = document.documentElement): () => void {
  if (typeof MutationObserver !== "function") return () => {};
  let last = currentTheme(root);
  const observer = new MutationObserver(() => {
    const theme = currentTheme(root);
    if (theme === last) return;
    last = theme;
    listener(theme);
  });
  observer.observe(root, { attributes: true, attributeFilter: ["data-theme"] });
  return () => observer.disconnect();
}
