// The page's two inline scripts and its inline style, run in a fresh document
// as the real page loads them (module scripts are not loaded here).
import { JSDOM } from "jsdom";
import { describe, expect, it } from "vitest";
import html from "../../index.html?raw";

interface PageSetup {
  storage?: Record<string, string>;
  storageThrows?: boolean;
  systemDark?: boolean;
  noMatchMedia?: boolean;
  language?: string;
  noLookBehind?: boolean;
}

async function load(setup: PageSetup = {}) {
  const dom = new JSDOM(html, {
    url: "https://localhost/",
    runScripts: "dangerously",
    beforeParse(window) {
      for (const [k, v] of Object.entries(setup.storage ?? {})) window.localStorage.setItem(k, v);
      if (setup.storageThrows) {
        Object.defineProperty(window, "localStorage", {
          get() {
            throw new window.DOMException("denied", "SecurityError");
          },
        });
      }
      if (!setup.noMatchMedia) {
        window.matchMedia = ((query: string) => ({
          matches: query === "(prefers-color-scheme: dark)" && setup.systemDark === true,
        })) as unknown as typeof window.matchMedia;
      }
      if (setup.language) Object.defineProperty(window.navigator, "language", { value: setup.language });
      if (setup.noLookBehind) {
        const Native = window.RegExp;
        window.RegExp = function (pattern: string, flags?: string) {
          if (String(pattern).includes("(?<=")) throw new window.SyntaxError("Invalid regular expression: invalid group specifier name");
          return new Native(pattern, flags);
        } as unknown as RegExpConstructor;
      }
    },
  });
  const { document } = dom.window;
  if (document.readyState === "loading") {
    await new Promise((resolve) => document.addEventListener("DOMContentLoaded", resolve));
  }
  const root = document.documentElement;
  return {
    dom,
    root,
    background: () => dom.window.getComputedStyle(root).backgroundColor,
  };
}

describe("colour before first paint", () => {
  const cases: Array<[string, PageSetup, string | null, string | null, string]> = [
    ["nothing stored: light ink", {}, null, null, "rgb(251, 252, 251)"],
    ["dark", { storage: { "quelnor.appearance": "dark" } }, "dark", null, "rgb(21, 28, 32)"],
    ["system with a dark system", { storage: { "quelnor.appearance": "system" }, systemDark: true }, "dark", null, "rgb(21, 28, 32)"],
    ["system with a light system", { storage: { "quelnor.appearance": "system" } }, null, null, "rgb(251, 252, 251)"],
    ["system without matchMedia", { storage: { "quelnor.appearance": "system" }, noMatchMedia: true }, null, null, "rgb(251, 252, 251)"],
    ["light ignores a dark system", { storage: { "quelnor.appearance": "light" }, systemDark: true }, null, null, "rgb(251, 252, 251)"],
    ["ink sets no skin attribute", { storage: { "quelnor.skin": "ink" } }, null, null, "rgb(251, 252, 251)"],
    ["paper", { storage: { "quelnor.skin": "paper" } }, null, "paper", "rgb(245, 239, 227)"],
    [
      "dark manuscript",
      { storage: { "quelnor.appearance": "dark", "quelnor.skin": "manuscript" } },
      "dark",
      "manuscript",
      "rgb(28, 28, 27)",
    ],
    ["an unknown skin", { storage: { "quelnor.skin": "neon" } }, null, null, "rgb(251, 252, 251)"],
    ["a storage error counts as nothing stored", { storageThrows: true, systemDark: true }, null, null, "rgb(251, 252, 251)"],
  ];
  it.each(cases)("%s", async (_name, setup, theme, skin, background) => {
    const page = await load(setup);
    expect(page.root.getAttribute("data-theme")).toBe(theme);
    expect(page.root.getAttribute("data-skin")).toBe(skin);
    expect(page.root.style.colorScheme).toBe(theme === "dark" ? "dark" : "");
    expect(page.background()).toBe(background);
  });
});

describe("web-engine check", () => {
  it("does nothing on an engine with look-behind", async () => {
    const { dom } = await load();
    expect(dom.window.document.getElementById("root")).not.toBeNull();
    expect(dom.window.document.getElementById("unsupported")).toBeNull();
  });

  const cases: Array<[string, string, boolean, string]> = [
    ["zh-TW", "Quelnor 需要更新系统自带的网页组件", false, "rgb(34, 49, 58)"],
    ["ZH-cn", "Quelnor 需要更新系统自带的网页组件", false, "rgb(34, 49, 58)"],
    ["fr", "Quelnor needs a newer system web engine", false, "rgb(34, 49, 58)"],
    ["en-US", "Quelnor needs a newer system web engine", true, "rgb(220, 228, 227)"],
  ];
  it.each(cases)("without look-behind and language %s, shows only the explanation", async (language, title, dark, colour) => {
    const { dom } = await load({ language, noLookBehind: true, storage: dark ? { "quelnor.appearance": "dark" } : {} });
    const { document } = dom.window;
    expect(document.getElementById("root")).toBeNull();
    const box = document.getElementById("unsupported");
    expect(box?.getAttribute("role")).toBe("alert");
    expect(box?.firstElementChild?.textContent).toBe(title);
    expect(box?.children).toHaveLength(2);
    expect(dom.window.getComputedStyle(box as Element).color).toBe(colour);
  });
});
