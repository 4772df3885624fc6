// A way for the end-to-end tests to make the real page fail while rendering,
// so the crash screen can be checked in the real window. It is honoured only
// when the page is driven by WebDriver, and only once: the key is removed as
// it is read, so the crash screen's reload boots normally.
export const RENDER_CRASH_KEY = "quelnor.e2e.renderCrash";

export function takeRenderCrashRequest(): boolean {
  if (typeof navigator === "undefined" || !navigator.webdriver) return false;
  try {
    if (localStorage.getItem(RENDER_CRASH_KEY) === null) return false;
    localStorage.removeItem(RENDER_CRASH_KEY);
    return true;
  } catch {
    return false;
  }
}

export function RenderCrash(): never {
  throw new Error("render failure requested by an end-to-end test");
}
