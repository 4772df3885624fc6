import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { currentLocale } from "../i18n";
import { boot } from "./boot";
import { RENDER_CRASH_KEY, takeRenderCrashRequest } from "./crashProbe";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: HTMLElement;

beforeEach(() => {
  root = document.createElement("div");
  root.id = "root";
  document.body.append(root);
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  root.remove();
  localStorage.clear();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const App = () => <p id="app-title">Quelnor</p>;

describe("boot", () => {
  it("sets the language before loading the main module, then mounts it", async () => {
    const order: string[] = [];
    await act(() =>
      boot({
        root,
        pickLocale: async () => {
          order.push("locale");
          return "ja";
        },
        loadMain: async () => {
          order.push(`main loaded with ${currentLocale()}`);
          return { App };
        },
      }),
    );
    expect(order).toEqual(["locale", "main loaded with ja"]);
    expect(document.documentElement.lang).toBe("ja-JP");
    expect(root.querySelector("#app-title")?.textContent).toBe("Quelnor");
  });

  it("puts the failure's text into #root when the main module fails to load", async () => {
    await act(() =>
      boot({
        root,
        pickLocale: async () => "en",
        loadMain: () => Promise.reject(new TypeError("Importing a module script failed.")),
      }),
    );
    expect(root.textContent).toBe("TypeError: Importing a module script failed.");
  });

  it("mounts a render failure under the crash boundary when one was requested", async () => {
    await act(() => boot({ root, pickLocale: async () => "de", loadMain: async () => ({ App }), renderCrashRequested: () => true }));
    expect(root.querySelector(".crash-title")?.textContent).toBe("Etwas ist schiefgelaufen");
    expect(root.querySelector("#app-title")).toBeNull();
  });
});

describe("takeRenderCrashRequest", () => {
  it("honours the key only under WebDriver, and only once", () => {
    localStorage.setItem(RENDER_CRASH_KEY, "1");
    vi.stubGlobal("navigator", { ...navigator, webdriver: false });
    expect(takeRenderCrashRequest()).toBe(false);
    expect(localStorage.getItem(RENDER_CRASH_KEY)).toBe("1");

    vi.stubGlobal("navigator", { ...navigator, webdriver: true });
    expect(takeRenderCrashRequest()).toBe(true);
    expect(takeRenderCrashRequest()).toBe(false);
  });
});
