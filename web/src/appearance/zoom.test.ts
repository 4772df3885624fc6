import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setLocale } from "../i18n";
import { createToastStore } from "../toast/toastStore";
import { createViewPrefs, VIEW_KEY, ZOOM_STEPS } from "./viewPrefs";
import { createZoomController, nextZoom, zoomedOffset } from "./zoom";

function memoryStorage(initial?: string) {
  const values = new Map<string, string>(initial === undefined ? [] : [[VIEW_KEY, initial]]);
  return { getItem: (key: string) => values.get(key) ?? null, setItem: (key: string, value: string) => void values.set(key, value) };
}

/** A pane whose editor root scrolls: jsdom lays nothing out, so offsets, heights and visibility are set by hand. */
function fakePane(offset: number, height: number, shown = true) {
  const pane = document.createElement("section");
  pane.className = "editor-pane";
  const scroller = document.createElement("div");
  scroller.className = "editor-root";
  pane.append(scroller);
  const stack =
    document.querySelector(".editor-stack") ??
    document.body.appendChild(Object.assign(document.createElement("main"), { className: "editor-stack" }));
  stack.append(pane);
  let top = offset;
  let visible = shown;
  Object.defineProperty(scroller, "scrollTop", {
    get: () => (visible ? top : 0),
    set: (value: number) => void (top = value),
  });
  Object.defineProperty(scroller, "clientHeight", { get: () => (visible ? height : 0) });
  scroller.getClientRects = () => (visible ? [{}] : []) as unknown as DOMRectList;
  pane.getClientRects = () => (visible ? [{}] : []) as unknown as DOMRectList;
  return {
    pane,
    offset: () => top,
    show() {
      visible = true;
      pane.setAttribute("data-shown", "true");
    },
  };
}

function make(stored?: string) {
  const root = document.createElement("div");
  const prefs = createViewPrefs({ storage: memoryStorage(stored) });
  const toasts = createToastStore();
  const scaled = vi.fn();
  const zoom = createZoomController({ prefs, toasts, root, scaled });
  return { root, prefs, toasts, zoom, scaled, messages: () => toasts.getState().toasts.map((t) => t.message) };
}

beforeEach(() => setLocale("en"));
afterEach(() => document.body.replaceChildren());

describe("zoom steps", () => {
  it("goes one step in, out and back to 1, and stays at the ends", () => {
    expect(ZOOM_STEPS).toHaveLength(17);
    expect(nextZoom(1, "in")).toBe(1.1);
    expect(nextZoom(1, "out")).toBe(0.9);
    expect(nextZoom(0.33, "out")).toBe(0.25);
    expect(nextZoom(5, "in")).toBe(5);
    expect(nextZoom(0.25, "out")).toBe(0.25);
    expect(nextZoom(3, "reset")).toBe(1);
  });

  it("keeps the middle line in the middle", () => {
    expect(zoomedOffset(1000, 600, 2)).toBe(2300);
    expect(zoomedOffset(100, 600, 0.5)).toBe(0);
  });
});

describe("zoomController", () => {
  it("applies a stored zoom at start and nothing when it is 1", () => {
    const stored = make('{"zoom": 2, "v": 2}');
    stored.zoom.start();
    expect(stored.root.style.getPropertyValue("--content-zoom")).toBe("2");
    expect(stored.scaled).toHaveBeenCalledWith(2);
    const plain = make();
    plain.zoom.start();
    expect(plain.root.style.getPropertyValue("--content-zoom")).toBe("");
  });

  it("zooming in at 5 keeps 5 and still shows the toast", () => {
    const { zoom, prefs, messages, scaled } = make('{"zoom": 5}');
    zoom.run("in");
    expect(prefs.store.getState().zoom).toBe(5);
    expect(scaled).not.toHaveBeenCalled();
    expect(messages()).toEqual(["Zoom 500%"]);
  });

  it("two quick zooms leave one toast", () => {
    const { zoom, root, prefs, messages } = make();
    zoom.run("in");
    zoom.run("in");
    expect(messages()).toEqual(["Zoom 125%"]);
    expect(prefs.store.getState().zoom).toBe(1.25);
    expect(root.style.getPropertyValue("--content-zoom")).toBe("1.25");
    zoom.run("out");
    zoom.run("reset");
    expect(messages()).toEqual(["Zoom 100%"]);
  });

  it("from 1 to 2, a pane at 1,000 px with a view 600 px high goes to 2,300 px; an unscrolled pane stays at the top", () => {
    const { zoom } = make('{"zoom": 2, "v": 2}');
    const scrolled = fakePane(1000, 600);
    const top = fakePane(0, 600);
    zoom.start();
    expect(scrolled.offset()).toBe(2300);
    expect(top.offset()).toBe(0);
  });

  it("scrolls panes step by step as one zoom", () => {
    const { zoom, scaled } = make();
    const scrolled = fakePane(1000, 600);
    const top = fakePane(0, 600);
    // 1 → 2 in four steps at once is the same ratio as one step of 2.
    for (let i = 0; i < 5; i++) zoom.run("in");
    expect(scaled.mock.calls.map(([ratio]) => Number((ratio as number).toFixed(4)))).toEqual([1.1, 1.1364, 1.2, 1.1667, 1.1429]);
    expect(scrolled.offset()).toBeCloseTo(2300, 6);
    expect(top.offset()).toBe(0);
  });

  it("scales the offset of a pane not shown once it is shown", async () => {
    const { zoom, prefs } = make();
    prefs.setZoom(1);
    const hidden = fakePane(1000, 600, false);
    // A background pane holds a whole document: a zoom does not search it.
    const searched = vi.spyOn(hidden.pane, "querySelectorAll");
    const shown = fakePane(0, 600);
    for (let i = 0; i < 5; i++) zoom.run("in");
    expect(searched).not.toHaveBeenCalled();
    expect(hidden.offset()).toBe(1000);
    // What the shown document hides and shows inside itself cannot show the waiting pane: it is not looked at.
    const looked = vi.spyOn(hidden.pane, "getClientRects");
    const inside = shown.pane.appendChild(document.createElement("span"));
    inside.hidden = true;
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(looked).not.toHaveBeenCalled();
    hidden.show();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(hidden.offset()).toBeCloseTo(2300, 6);
  });

  it("lets the block windows apply a zoom they missed before a pane shown again is scrolled", async () => {
    const root = document.createElement("div");
    const prefs = createViewPrefs({ storage: memoryStorage() });
    const hidden = fakePane(1000, 600, false);
    const offsets: number[] = [];
    const caughtUp = vi.fn(() => void offsets.push(hidden.offset()));
    const zoom = createZoomController({ prefs, toasts: createToastStore(), root, scaled: vi.fn(), caughtUp });
    zoom.run("in");
    zoom.run("in");
    expect(caughtUp).not.toHaveBeenCalled();
    hidden.show();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(offsets).toEqual([1000]);
    expect(hidden.offset()).toBeCloseTo(zoomedOffset(1000, 600, 1.25), 6);
  });
});
