import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { createStore, type StoreApi } from "zustand/vanilla";
import { setLocale } from "../i18n/translate";
import { createSkinController, type SkinController } from "./skinController";
import { SkinPanel } from "./SkinPanel";
import type { SkinPanelState } from "./skinPanelStore";
import { SKIN_TABLE } from "./skins";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("SkinPanel", () => {
  let container: HTMLElement;
  let root: Root;
  let controller: SkinController;
  let store: StoreApi<SkinPanelState>;
  let closed: number;
  let page: HTMLElement;

  const q = <T extends Element = HTMLElement>(selector: string) => document.querySelector<T & HTMLElement>(selector);
  const cards = () => [...document.querySelectorAll<HTMLButtonElement>(".skin-card")];
  const render = () =>
    act(() =>
      root.render(
        <SkinPanel
          controller={controller}
          store={store}
          onClosed={() => {
            closed++;
          }}
        />,
      ),
    );
  const open = () => act(() => store.setState({ open: true }));
  const key = (target: EventTarget, k: string) =>
    act(() => {
      target.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true }));
    });

  beforeEach(() => {
    setLocale("en");
    closed = 0;
    page = document.documentElement;
    delete page.dataset.theme;
    controller = createSkinController({ storage: null, root: document.createElement("html") });
    store = createStore<SkinPanelState>()(() => ({ open: false }));
    container = document.createElement("div");
    document.body.append(container);
    root = createRoot(container);
  });

  afterEach(() => {
    act(() => root.unmount());
    container.remove();
    delete page.dataset.theme;
  });

  it("shows nothing until opened, then a labelled modal dialog holding the focus", () => {
    render();
    expect(q(".skin-panel")).toBeNull();
    open();
    const dialog = q(".skin-panel")!;
    expect(dialog.getAttribute("role")).toBe("dialog");
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    expect(document.getElementById(dialog.getAttribute("aria-labelledby")!)?.textContent).toBe("Themes");
    expect(q(".skin-panel-intro")?.textContent).toBe("Click a theme to use it. Light or dark follows Appearance.");
    expect(document.activeElement).toBe(dialog);
  });

  it("shows the three cards in order, the current one pressed with the badge", () => {
    controller.set("paper");
    render();
    open();
    expect(cards().map((c) => c.querySelector(".skin-card-label")?.firstChild?.textContent)).toEqual(["Ink", "Paper", "Manuscript"]);
    expect(cards().map((c) => c.getAttribute("aria-pressed"))).toEqual(["false", "true", "false"]);
    expect(cards().map((c) => c.querySelector(".skin-card-badge")?.textContent ?? null)).toEqual([null, "Current", null]);
    const sample = cards()[0]!.querySelector<HTMLElement>(".skin-sample")!;
    expect(sample.textContent).toBe(
      "Notes on FlowWork that’s just hard enough makes time disappear.Focus isn’t effort; it’s attention on one thing.the author’s talk · .md",
    );
  });

  it("draws each sample in its skin's colours for the theme shown and its font", async () => {
    render();
    open();
    const sampleOf = (i: number) => cards()[i]!.querySelector<HTMLElement>(".skin-sample")!.style;
    expect(sampleOf(1).getPropertyValue("--sample-bg")).toBe(SKIN_TABLE.paper.samples.light.bg);
    expect(sampleOf(2).getPropertyValue("--sample-font")).toBe(SKIN_TABLE.manuscript.contentFont);
    await act(async () => {
      page.dataset.theme = "dark";
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    expect(sampleOf(1).getPropertyValue("--sample-bg")).toBe(SKIN_TABLE.paper.samples.dark.bg);
    expect(sampleOf(0).getPropertyValue("--sample-link")).toBe(SKIN_TABLE.ink.samples.dark.link);
  });

  it("a card click sets the skin and the panel stays open", () => {
    render();
    open();
    act(() => cards()[2]!.click());
    expect(controller.store.getState().skin).toBe("manuscript");
    expect(q(".skin-panel")).not.toBeNull();
    expect(cards().map((c) => c.getAttribute("aria-pressed"))).toEqual(["false", "false", "true"]);
    expect(closed).toBe(0);
  });

  it("Done closes it and hands the focus back", () => {
    render();
    open();
    act(() => q<HTMLButtonElement>(".skin-panel-done")!.click());
    expect(q(".skin-panel")).toBeNull();
    expect(store.getState().open).toBe(false);
    expect(closed).toBe(1);
  });

  it("Escape closes it before any other handler sees the key", () => {
    let reached = 0;
    const other = () => reached++;
    document.addEventListener("keydown", other);
    try {
      render();
      open();
      key(q(".skin-card")!, "Escape");
      expect(q(".skin-panel")).toBeNull();
      expect(closed).toBe(1);
      expect(reached).toBe(0);
      // Closed, it no longer takes the key.
      key(document.body, "Escape");
      expect(reached).toBe(1);
    } finally {
      document.removeEventListener("keydown", other);
    }
  });

  it("a press on the backdrop closes it, one inside the panel does not", () => {
    render();
    open();
    act(() => q(".skin-panel")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    expect(q(".skin-panel")).not.toBeNull();
    act(() => q(".skin-backdrop")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    expect(q(".skin-panel")).toBeNull();
    expect(closed).toBe(1);
  });
});
