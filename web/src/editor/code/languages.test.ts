import { afterEach, describe, expect, it, vi } from "vitest";
import hljs from "highlight.js/lib/core";
import type { LanguageFn } from "highlight.js";
import { common } from "lowlight";
import type { OnDemandGrammar } from "./languages";
import { GrammarRegistry, LANGUAGE_LIST_ID, languageDatalist, languageList, onDemandGrammars, resolveLanguage } from "./languages";

afterEach(() => {
  document.body.innerHTML = "";
  vi.restoreAllMocks();
});

describe("resolveLanguage", () => {
  it.each([
    ["Py ", { name: "python", ready: true }],
    ["JS", { name: "javascript", ready: true }],
    ["typescript", { name: "typescript", ready: true }],
    // The C++ grammar declares "c++" among its aliases.
    ["c++", { name: "cpp", ready: true }],
    ["c+++", null],
    ["hs", { name: "haskell", ready: false }],
    [" Pascal", { name: "delphi", ready: false }],
    // Declared by two grammars: the table's owner wins.
    ["ml", { name: "ocaml", ready: false }],
    ["mermaid", null],
    [" MERMAID ", null],
    ["", null],
    ["   ", null],
    ["klingon", null],
  ])("%j resolves to %j", (attribute, expected) => {
    expect(resolveLanguage(attribute)).toEqual(expected);
  });
});

describe("the on-demand grammars", () => {
  it("are 74, none of them built in, each known by the aliases its grammar file declares", async () => {
    const names = Object.keys(onDemandGrammars);
    expect(names).toHaveLength(74);
    expect(Object.keys(common)).toHaveLength(37);
    for (const name of names) expect(Object.keys(common)).not.toContain(name);
    for (const [name, grammar] of Object.entries(onDemandGrammars)) {
      const declared = (await grammar.load()).default(hljs).aliases ?? [];
      for (const alias of grammar.aliases) expect(declared, `${name} declares ${alias}`).toContain(alias);
    }
  });
});

describe("languageList", () => {
  it("holds the built-in and on-demand names and mermaid, once each and sorted; the page's list is made once", () => {
    const list = languageList();
    expect(list).toContain("python");
    expect(list).toContain("haskell");
    expect(list).toContain("mermaid");
    expect(new Set(list).size).toBe(list.length);
    expect([...list].sort()).toEqual(list);
    expect(list).toHaveLength(37 + 74 + 1);

    const first = languageDatalist();
    expect(languageDatalist()).toBe(first);
    expect(document.querySelectorAll(`#${LANGUAGE_LIST_ID}`)).toHaveLength(1);
    expect([...first.options].map((o) => o.value)).toEqual(list);
  });
});

/** A registry with one on-demand grammar whose loads the test settles. */
function registryWithLoads() {
  const loads: { resolve: (fn: LanguageFn) => void; reject: (error: Error) => void }[] = [];
  const grammar: LanguageFn = () => ({ name: "Toy", aliases: ["ty"], keywords: { keyword: "let" }, contains: [] });
  const onDemand: Record<string, OnDemandGrammar> = {
    toy: {
      aliases: ["ty"],
      load: () =>
        new Promise((resolve, reject) => {
          loads.push({ resolve: (fn) => resolve({ default: fn }), reject });
        }),
    },
  };
  return { registry: new GrammarRegistry({}, onDemand), loads, grammar };
}

describe("loadGrammar", () => {
  it("shares one load between concurrent callers and tells the listeners once", async () => {
    const { registry, loads, grammar } = registryWithLoads();
    const heard: string[] = [];
    registry.onLoaded((name) => heard.push(name));
    expect(registry.pending("ty")).toBe(true);
    expect(registry.highlightTree("toy", "let x")).toBeNull();
    const first = registry.load("toy");
    const second = registry.load(" TY");
    expect(loads).toHaveLength(1);
    loads[0]!.resolve(grammar);
    expect(await Promise.all([first, second])).toEqual([true, true]);
    expect(heard).toEqual(["toy"]);
    expect(registry.pending("ty")).toBe(false);
    expect(registry.resolve("ty")).toEqual({ name: "toy", ready: true });
    expect(registry.highlightTree("ty", "let x")).not.toBeNull();
    // Ready: no other load.
    expect(await registry.load("toy")).toBe(true);
    expect(loads).toHaveLength(1);
  });

  it("resolves false for a failed load and tries again on the next call", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { registry, loads, grammar } = registryWithLoads();
    const heard: string[] = [];
    registry.onLoaded((name) => heard.push(name));
    const failed = registry.load("toy");
    loads[0]!.reject(new Error("offline"));
    expect(await failed).toBe(false);
    expect(registry.pending("toy")).toBe(true);
    expect(heard).toEqual([]);

    const again = registry.load("toy");
    expect(loads).toHaveLength(2);
    loads[1]!.resolve(grammar);
    expect(await again).toBe(true);
    expect(heard).toEqual(["toy"]);
  });

  it("answers false without loading for no language, and true at once for a built-in one", async () => {
    const { registry, loads } = registryWithLoads();
    expect(await registry.load("mermaid")).toBe(false);
    expect(await registry.load("nothing")).toBe(false);
    expect(loads).toHaveLength(0);
    const withBuiltIn = new GrammarRegistry({ python: common.python! }, {});
    expect(await withBuiltIn.load("py")).toBe(true);
  });

  it("loads several at once", async () => {
    const { registry, loads, grammar } = registryWithLoads();
    const all = registry.loadAll(["toy", "ty", "nothing"]);
    expect(loads).toHaveLength(1);
    loads[0]!.resolve(grammar);
    await all;
    expect(registry.pending("toy")).toBe(false);
  });
});
