import { describe, expect, it } from "vitest";
import { createSkinController, SKIN_KEY } from "./skinController";

function memoryStorage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (key: string) => data.get(key) ?? null,
    setItem: (key: string, value: string) => void data.set(key, value),
  };
}

const failingStorage = {
  getItem(): string | null {
    throw new Error("denied");
  },
  setItem(): void {
    throw new Error("denied");
  },
};

describe("the skin controller", () => {
  it.each([
    ["nothing stored", undefined, "ink"],
    ["paper", "paper", "paper"],
    ["manuscript", "manuscript", "manuscript"],
    ["an unknown skin", "neon", "ink"],
    ["a different case", "Paper", "ink"],
  ])("%s loads as %s and start shows it on the root, ink too", (_name, stored, expected) => {
    const root = document.createElement("html");
    const controller = createSkinController({ storage: memoryStorage(stored === undefined ? {} : { [SKIN_KEY]: stored }), root });
    expect(controller.store.getState().skin).toBe(expected);
    expect(root.hasAttribute("data-skin")).toBe(false);
    controller.start();
    expect(root.getAttribute("data-skin")).toBe(expected);
  });

  it("set stores the skin, updates the state and the root", () => {
    const root = document.createElement("html");
    const storage = memoryStorage();
    const controller = createSkinController({ storage, root });
    controller.start();
    const seen: string[] = [];
    controller.store.subscribe((s) => seen.push(s.skin));
    controller.set("manuscript");
    expect(storage.data.get(SKIN_KEY)).toBe("manuscript");
    expect(root.dataset.skin).toBe("manuscript");
    controller.set("ink");
    expect(root.dataset.skin).toBe("ink");
    expect(storage.data.get(SKIN_KEY)).toBe("ink");
    expect(seen).toEqual(["manuscript", "ink"]);
  });

  it.each([["sepia"], [""], [null], [undefined], [3]])("set ignores %s", (value) => {
    const root = document.createElement("html");
    const storage = memoryStorage({ [SKIN_KEY]: "paper" });
    const controller = createSkinController({ storage, root });
    controller.start();
    controller.set(value);
    expect(controller.store.getState().skin).toBe("paper");
    expect(root.dataset.skin).toBe("paper");
    expect(storage.data.get(SKIN_KEY)).toBe("paper");
  });

  it("a storage that fails reads as ink and still shows a chosen skin", () => {
    const root = document.createElement("html");
    const controller = createSkinController({ storage: failingStorage, root });
    expect(controller.store.getState().skin).toBe("ink");
    controller.set("paper");
    expect(controller.store.getState().skin).toBe("paper");
    expect(root.dataset.skin).toBe("paper");
  });

  it("no storage at all reads as ink", () => {
    const controller = createSkinController({ storage: null, root: document.createElement("html") });
    expect(controller.store.getState().skin).toBe("ink");
  });
});
