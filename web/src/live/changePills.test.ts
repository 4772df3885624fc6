import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createDocumentStore } from "../documents/documentStore";
import { createChangePills, pillsForActive, type ChangePills } from "./changePills";
import type { ChangeSpot, ExternalChanges } from "./editorPort";

/** A scroll container with a fixed 500 px viewport; jsdom has no layout. */
function makeContainer(scrollTop = 0) {
  const el = document.createElement("div");
  let top = scrollTop;
  Object.defineProperty(el, "clientHeight", { value: 500 });
  Object.defineProperty(el, "scrollTop", {
    get: () => top,
    set: (v: number) => void (top = v),
  });
  return el;
}

function changesIn(container: HTMLElement, spots: ChangeSpot[], scrollTo?: ExternalChanges["scrollTo"]): ExternalChanges {
  return scrollTo ? { container, spots: () => spots, scrollTo } : { container, spots: () => spots };
}

const scrollTo = (el: HTMLElement, top: number) => {
  el.scrollTop = top;
  el.dispatchEvent(new Event("scroll"));
};

let pills: ChangePills;
let reduced: boolean;

beforeEach(() => {
  vi.useFakeTimers();
  reduced = false;
  pills = createChangePills({ prefersReducedMotion: () => reduced });
});

afterEach(() => {
  pills.dismiss();
  vi.useRealTimers();
});

describe("which pills show", () => {
  // The viewport is 1000 … 1500.
  it.each([
    { name: "a block below", spots: [{ top: 1600, bottom: 1700 }], pills: { above: false, below: true } },
    { name: "a block starting at the bottom edge", spots: [{ top: 1500, bottom: 1600 }], pills: { above: false, below: true } },
    { name: "a block above", spots: [{ top: 100, bottom: 200 }], pills: { above: true, below: false } },
    { name: "a block ending at the top edge", spots: [{ top: 900, bottom: 1000 }], pills: { above: true, below: false } },
    {
      name: "blocks on both sides",
      spots: [
        { top: 100, bottom: 200 },
        { top: 2000, bottom: 2100 },
      ],
      pills: { above: true, below: true },
    },
    {
      name: "one block in view among others off screen",
      spots: [
        { top: 100, bottom: 200 },
        { top: 1450, bottom: 1550 },
      ],
      pills: null,
    },
    { name: "no spots", spots: [], pills: null },
  ])("$name", ({ spots, pills: expected }) => {
    pills.track("doc-1", changesIn(makeContainer(1000), spots));
    expect(pills.store.getState().pills).toEqual(expected && { docId: "doc-1", ...expected });
  });
});

describe("while tracking", () => {
  it("goes away once the changed block is scrolled into view", () => {
    const el = makeContainer();
    pills.track("doc-1", changesIn(el, [{ top: 900, bottom: 950 }]));
    scrollTo(el, 300);
    expect(pills.store.getState().pills).not.toBeNull();
    scrollTo(el, 500);
    expect(pills.store.getState().pills).toBeNull();
    // Tracking ended: scrolling back away does not bring the pills back.
    scrollTo(el, 0);
    expect(pills.store.getState().pills).toBeNull();
  });

  it("follows scrolling past a change from below to above, publishing only when the sides change", () => {
    const el = makeContainer();
    pills.track("doc-1", changesIn(el, [{ top: 600, bottom: 650 }]));
    const published = vi.fn();
    const unsubscribe = pills.store.subscribe(published);
    scrollTo(el, 50);
    scrollTo(el, 100);
    expect(published).not.toHaveBeenCalled();
    el.scrollTop = 700; // jumped past the block without it ever being in view
    el.dispatchEvent(new Event("scroll"));
    expect(published).toHaveBeenCalledTimes(1);
    expect(pills.store.getState().pills).toEqual({ docId: "doc-1", above: true, below: false });
    unsubscribe();
  });

  it("goes away on its own after six seconds", () => {
    pills.track("doc-1", changesIn(makeContainer(), [{ top: 900, bottom: 950 }]));
    vi.advanceTimersByTime(5999);
    expect(pills.store.getState().pills).not.toBeNull();
    vi.advanceTimersByTime(1);
    expect(pills.store.getState().pills).toBeNull();
  });

  it("a new change replaces the previous one and stops following its container", () => {
    const first = makeContainer();
    pills.track("doc-1", changesIn(first, [{ top: 900, bottom: 950 }]));
    vi.advanceTimersByTime(5000);
    const second = makeContainer();
    pills.track("doc-2", changesIn(second, [{ top: 800, bottom: 850 }]));
    scrollTo(first, 600);
    expect(pills.store.getState().pills).toEqual({ docId: "doc-2", above: false, below: true });
    vi.advanceTimersByTime(1500);
    expect(pills.store.getState().pills).not.toBeNull();
  });

  it("waits for a hidden page to become visible before pointing at the change", () => {
    const page = Object.assign(new EventTarget(), { visibilityState: "hidden" as DocumentVisibilityState });
    pills = createChangePills({ document: page as unknown as Document });
    pills.track("doc-1", changesIn(makeContainer(), [{ top: 900, bottom: 950 }]));
    vi.advanceTimersByTime(10_000);
    expect(pills.store.getState().pills).toBeNull();
    page.visibilityState = "visible";
    page.dispatchEvent(new Event("visibilitychange"));
    expect(pills.store.getState().pills).toEqual({ docId: "doc-1", above: false, below: true });
    vi.advanceTimersByTime(6000);
    expect(pills.store.getState().pills).toBeNull();
  });
});

describe("a closed document", () => {
  it.each([
    ["shown", "visible"],
    ["waiting for a hidden page", "hidden"],
  ] as const)("has its change forgotten while %s: nothing brings its pills back", (_name, visibility) => {
    const page = Object.assign(new EventTarget(), { visibilityState: visibility as DocumentVisibilityState });
    pills = createChangePills({ document: page as unknown as Document });
    const el = makeContainer();
    pills.track("doc-1", changesIn(el, [{ top: 900, bottom: 950 }]));
    pills.forget("doc-1");
    expect(pills.store.getState().pills).toBeNull();
    page.visibilityState = "visible";
    page.dispatchEvent(new Event("visibilitychange"));
    scrollTo(el, 100);
    expect(pills.store.getState().pills).toBeNull();
  });

  it("leaves the change of another document alone", () => {
    pills.track("doc-1", changesIn(makeContainer(), [{ top: 900, bottom: 950 }]));
    pills.forget("doc-2");
    expect(pills.store.getState().pills?.docId).toBe("doc-1");
  });
});

describe("activating a pill", () => {
  const spots = [
    { top: 100, bottom: 150 },
    { top: 400, bottom: 450 },
    { top: 2400, bottom: 2450 },
    { top: 1800, bottom: 1850 },
  ];

  it.each([
    { side: "above", index: 1 },
    { side: "below", index: 3 },
  ] as const)("$side scrolls the editor to the nearest block on that side", ({ side, index }) => {
    const editorScroll = vi.fn();
    pills.track("doc-1", changesIn(makeContainer(1000), spots, editorScroll));
    pills.activate(side);
    expect(editorScroll).toHaveBeenCalledWith(index, 48);
    expect(pills.store.getState().pills).toBeNull();
  });

  it.each([
    { name: "smoothly", reducedMotion: false, smooth: true, side: "below", top: 1752 },
    { name: "at once with reduced motion", reducedMotion: true, smooth: true, side: "below", top: 1752 },
    { name: "at once without smooth scrolling", reducedMotion: false, smooth: false, side: "below", top: 1752 },
    { name: "no further than the top", reducedMotion: false, smooth: false, side: "above", top: 0 },
  ] as const)("without an editor scroll, sets the container's position $name", (c) => {
    reduced = c.reducedMotion;
    const el = makeContainer(1000);
    const smooth = vi.fn();
    if (c.smooth) el.scrollTo = smooth as unknown as typeof el.scrollTo;
    const near = c.side === "above" ? [{ top: 20, bottom: 60 }] : spots;
    pills.track("doc-1", changesIn(el, near));
    pills.activate(c.side);
    if (c.smooth && !c.reducedMotion) {
      expect(smooth).toHaveBeenCalledWith({ top: c.top, behavior: "smooth" });
      expect(el.scrollTop).toBe(1000);
    } else {
      expect(smooth).not.toHaveBeenCalled();
      expect(el.scrollTop).toBe(c.top);
    }
  });
});

it("points only at changes of the active document", () => {
  const documents = createDocumentStore();
  const a = documents.getState().newDoc();
  const b = documents.getState().newDoc();
  const onApplied = pillsForActive(documents, pills);
  onApplied(a, changesIn(makeContainer(), [{ top: 900, bottom: 950 }]));
  expect(pills.store.getState().pills).toBeNull();
  onApplied(b, changesIn(makeContainer(), [{ top: 900, bottom: 950 }]));
  expect(pills.store.getState().pills?.docId).toBe(b);
});
