// The web view's local storage, where the page keeps its preferences.

/** The page's local storage, or null where the page has none (a browser that refuses it). */
export function pageStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}
