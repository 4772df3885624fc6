// The tab bar over a real document store and tab menu, in jsdom with the
// layout stubbed: tabs 100 px wide side by side, an editor area below.
import { act, useRef } from "react";
import { createRoot, type Root } from "react-dom/client";
import { useStore } from "zustand";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createTabMenu, type TabMenu, type TabMenuEntry } from "../app/tabMenu";
import { createDocumentStore, type DocumentStore } from "../documents/documentStore";
import { setLocale } from "../i18n/translate";
import { TabBar } from "./TabBar";
import { useTabSplitDrop } from "./tabSplitDrop";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const TAB_WIDTH = 100;
const AREA_TOP = 40;

let container: HTMLElement;
let root: Root;
let store: DocumentStore;
let menu: TabMenu;
let areaWidth: number;
let barWidth: number;
let scroll: number;
let closed: string[];
let focused: number;
let renameAnswer: boolean;
let renames: Array<[string, string]>;

function box(left: number, top: number, width: number, height: number): DOMRect {
  return { left, top, width, height, right: left + width, bottom: top + height, x: left, y: top, toJSON: () => ({}) } as DOMRect;
}

function Harness() {
  const docs = useStore(store, (s) => s.docs);
  const activeId = useStore(store, (s) => s.activeId);
  const split = useStore(store, (s) => s.split);
  const renamingId = useStore(menu.renaming, (s) => s.id);
  const area = useRef<HTMLDivElement>(null);
  const drop = useTabSplitDrop(
    area,
    (id) => menu.splitPossible(id),
    (id) => store.getState().openInSplit(id),
  );
  return (
    <>
      <TabBar
        docs={docs}
        activeId={activeId}
        split={split}
        onSelect={(id) => store.getState().setActive(id)}
        onClose={(id) => closed.push(id)}
        onNew={() => store.getState().newDoc()}
        onMove={(id, index) => store.getState().moveDoc(id, index)}
        renamingId={renamingId}
        onRenameCommit={(id, name, via) => menu.commitRename(id, name, via)}
        onRenameCancel={(id) => menu.cancelRename(id)}
        splitDrop={drop.handlers}
      />
      <div className="editor-area" ref={area}>
        {drop.shown && <div className="split-drop-zone" />}
      </div>
    </>
  );
}

beforeEach(() => {
  setLocale("en");
  areaWidth = 1200;
  barWidth = 1000;
  scroll = 0;
  closed = [];
  focused = 0;
  renameAnswer = true;
  renames = [];
  store = createDocumentStore();
  menu = createTabMenu({
    documents: store,
    menu: { build: async () => ({ popup: async () => null, close: async () => null }), listen: async () => () => {} },
    areaWidth: () => areaWidth,
    focusActive: () => (focused += 1),
    notifyError: (err) => {
      throw err;
    },
    reveal: async () => {},
    copyPath: async () => {},
    renameOpenFile: async (path, name) => {
      renames.push([path, name]);
      return renameAnswer;
    },
  });
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
    if (this.classList.contains("tab")) {
      const index = [...(this.parentElement?.children ?? [])].indexOf(this);
      return box(index * TAB_WIDTH - scroll, 6, TAB_WIDTH, 32);
    }
    if (this.classList.contains("tab-bar")) return box(0, 0, barWidth, 38);
    if (this.classList.contains("editor-area")) return box(0, AREA_TOP, areaWidth, 500);
    return box(0, 0, 0, 0);
  });
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockImplementation(function (this: HTMLElement) {
    if (this.classList.contains("tab-bar")) return barWidth;
    return this.classList.contains("editor-area") ? areaWidth : 0;
  });
  vi.spyOn(HTMLElement.prototype, "scrollWidth", "get").mockImplementation(function (this: HTMLElement) {
    return this.classList.contains("tab-bar") ? this.querySelectorAll(".tab").length * TAB_WIDTH + 40 : 0;
  });
  vi.spyOn(Element.prototype, "scrollLeft", "get").mockImplementation(function (this: Element) {
    return this.classList.contains("tab-bar") ? scroll : 0;
  });
  vi.spyOn(Element.prototype, "scrollLeft", "set").mockImplementation(function (this: Element, value: number) {
    if (!this.classList.contains("tab-bar")) return;
    const max = this.querySelectorAll(".tab").length * TAB_WIDTH + 40 - barWidth;
    scroll = Math.min(Math.max(value, 0), Math.max(max, 0));
  });
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  vi.restoreAllMocks();
  vi.useRealTimers();
  setLocale("zh");
});

/** Opens files a.md, b.md, … with the first one active, and shows the bar. */
function mount(names: readonly string[]): string[] {
  const ids = names.map((name) => store.getState().openDoc(`/d/${name}`, `${name}\n`));
  store.getState().setActive(ids[0]!);
  act(() => root.render(<Harness />));
  return ids;
}

const order = () => store.getState().docs.map((d) => d.title);
const tabEls = () => [...container.querySelectorAll<HTMLElement>(".tab")];
const tabOf = (title: string) => tabEls().find((t) => t.querySelector(".tab-title")?.textContent === title)!;
const bar = () => container.querySelector<HTMLElement>(".tab-bar")!;

function fire(target: EventTarget, type: string, x: number, y = 20, init: MouseEventInit = {}): MouseEvent {
  const event = new MouseEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y, button: 0, ...init });
  act(() => void target.dispatchEvent(event));
  return event;
}

/** A primary-button press on `tab` at x, moved through `path`, then released there with its click. */
function drag(tab: HTMLElement, x: number, path: readonly (readonly [number, number])[], release = true) {
  fire(tab, "pointerdown", x);
  fire(tab, "mousedown", x);
  for (const [px, py] of path) fire(document.body, "pointermove", px, py);
  if (!release) return;
  const [endX, endY] = path.at(-1) ?? [x, 20];
  fire(tab, "pointerup", endX, endY);
  fire(tab, "mouseup", endX, endY);
  fire(tab, "click", endX, endY, { detail: 1 });
}

describe("dragging a tab", () => {
  it("starts only after 4 px: a 3 px move is a click that selects", () => {
    mount(["a.md", "b.md", "c.md"]);
    drag(tabOf("b.md"), 150, [[153, 20]], false);
    expect(bar().hasAttribute("data-dragging")).toBe(false);
    expect(tabOf("b.md").style.transform).toBe("");
    fire(tabOf("b.md"), "pointerup", 153);
    fire(tabOf("b.md"), "click", 153, 20, { detail: 1 });
    expect(store.getState().activeId).toBe(store.getState().docs[1]?.id);
    expect(order()).toEqual(["a.md", "b.md", "c.md"]);
  });

  it("drags from 4 px on, shifting the tab, and the click ending the drag does not select", () => {
    const [a] = mount(["a.md", "b.md", "c.md"]);
    drag(tabOf("b.md"), 150, [[150, 24]], false);
    expect(bar().hasAttribute("data-dragging")).toBe(true);
    expect(tabOf("b.md").hasAttribute("data-drag-source")).toBe(true);
    fire(document.body, "pointermove", 154, 24);
    expect(tabOf("b.md").style.transform).toBe("translateX(4px)");
    fire(tabOf("b.md"), "pointerup", 154, 24);
    fire(tabOf("b.md"), "click", 154, 24, { detail: 1 });
    expect(store.getState().activeId).toBe(a);
    expect(order()).toEqual(["a.md", "b.md", "c.md"]);
    expect(bar().hasAttribute("data-dragging")).toBe(false);
    expect(tabOf("b.md").style.transform).toBe("");
  });

  it.each([
    ["short of the third tab's centre", 199, ["a.md", "b.md", "c.md"]],
    ["onto the third tab's centre", 200, ["a.md", "b.md", "c.md"]],
    ["past the third tab's centre", 201, ["a.md", "c.md", "b.md"]],
    ["past the first tab's centre", 99, ["b.md", "a.md", "c.md"]],
    ["far beyond the last tab", 900, ["a.md", "c.md", "b.md"]],
  ])("moves the second of three equal tabs dragged %s", (_, x, expected) => {
    mount(["a.md", "b.md", "c.md"]);
    drag(tabOf("b.md"), 150, [
      [160, 20],
      [x, 20],
    ]);
    expect(order()).toEqual(expected);
  });

  it("shows the other tabs stepping aside while dragging, the dragged one kept within the row", () => {
    mount(["a.md", "b.md", "c.md"]);
    drag(tabOf("a.md"), 50, [[400, 20]], false);
    expect(tabEls().map((t) => t.style.transform)).toEqual(["translateX(200px)", "translateX(-100px)", "translateX(-100px)"]);
    fire(tabOf("a.md"), "pointerup", 400);
    expect(order()).toEqual(["b.md", "c.md", "a.md"]);
  });

  it("leaves the order alone when Escape cancels, before other key handlers hear it", () => {
    mount(["a.md", "b.md", "c.md"]);
    const heard: string[] = [];
    const later = (event: KeyboardEvent) => heard.push(event.key);
    window.addEventListener("keydown", later, true);
    try {
      drag(tabOf("b.md"), 150, [[260, 20]], false);
      const escape = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
      act(() => void document.body.dispatchEvent(escape));
      expect(escape.defaultPrevented).toBe(true);
      expect(heard).toEqual([]);
      expect(tabEls().map((t) => t.style.transform)).toEqual(["", "", ""]);
      fire(document.body, "pointermove", 280);
      expect(tabOf("b.md").style.transform).toBe("");
      fire(tabOf("b.md"), "pointerup", 280);
      fire(tabOf("b.md"), "click", 280, 20, { detail: 1 });
      expect(order()).toEqual(["a.md", "b.md", "c.md"]);
      expect(store.getState().activeId).toBe(store.getState().docs[0]?.id);
      // Without a drag, Escape is left to the others.
      act(() => void document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
      expect(heard).toEqual(["Escape"]);
    } finally {
      window.removeEventListener("keydown", later, true);
    }
  });

  it.each([
    ["the window losing focus", () => act(() => void window.dispatchEvent(new Event("blur")))],
    ["a cancelled pointer", () => fire(document.body, "pointercancel", 260)],
    ["a tab opening meanwhile", () => act(() => void store.getState().newDoc())],
  ])("cancels on %s", (_, interrupt) => {
    mount(["a.md", "b.md", "c.md"]);
    drag(tabOf("b.md"), 150, [[260, 20]], false);
    interrupt();
    fire(tabOf("b.md"), "pointerup", 260);
    expect(order().slice(0, 3)).toEqual(["a.md", "b.md", "c.md"]);
    expect(bar().hasAttribute("data-dragging")).toBe(false);
  });

  it("scrolls an overflowing bar by 8 px a frame near its right edge, and the tab keeps up", () => {
    const frames: FrameRequestCallback[] = [];
    vi.spyOn(window, "requestAnimationFrame").mockImplementation((cb) => frames.push(cb));
    vi.spyOn(window, "cancelAnimationFrame").mockImplementation(() => {});
    barWidth = 250;
    mount(["a.md", "b.md", "c.md", "d.md"]);
    drag(tabOf("a.md"), 50, [[240, 20]], false);
    expect(frames).toHaveLength(1);
    act(() => frames.shift()!(0));
    act(() => frames.shift()!(0));
    expect(scroll).toBe(16);
    // Pointer movement 190 plus 16 scrolled.
    expect(tabOf("a.md").style.transform).toBe("translateX(206px)");
    // Away from the edge the scrolling stops.
    fire(document.body, "pointermove", 120);
    act(() => frames.splice(0).forEach((cb) => cb(0)));
    expect(scroll).toBe(16);
    expect(frames).toHaveLength(0);
    fire(tabOf("a.md"), "pointerup", 120);
  });
});

describe("dropping a tab on the editor area", () => {
  it("opens it as the right side of a split when the area is wide enough", () => {
    const [a, b] = mount(["a.md", "b.md", "c.md"]);
    drag(tabOf("b.md"), 150, [[700, 300]], false);
    expect(container.querySelector(".split-drop-zone")).not.toBeNull();
    expect(tabEls().map((t) => t.style.transform)).toEqual(["", "", ""]);
    fire(document.body, "pointermove", 500, 300);
    expect(container.querySelector(".split-drop-zone")).toBeNull();
    fire(document.body, "pointermove", 900, 300);
    fire(tabOf("b.md"), "pointerup", 900, 300);
    expect(container.querySelector(".split-drop-zone")).toBeNull();
    expect(store.getState().split).toEqual({ left: a, right: b });
  });

  it("offers no split on a 700 px area", () => {
    areaWidth = 700;
    mount(["a.md", "b.md", "c.md"]);
    drag(tabOf("b.md"), 150, [[600, 300]], false);
    expect(container.querySelector(".split-drop-zone")).toBeNull();
    fire(tabOf("b.md"), "pointerup", 600, 300);
    expect(store.getState().split).toBeNull();
  });

  it("offers no split for a tab that already is one side of it", () => {
    const [a, b] = mount(["a.md", "b.md", "c.md"]);
    act(() => void store.getState().openInSplit(b!));
    drag(tabOf("b.md"), 150, [[900, 300]], false);
    expect(container.querySelector(".split-drop-zone")).toBeNull();
    fire(tabOf("b.md"), "pointerup", 900, 300);
    expect(store.getState().split).toEqual({ left: a, right: b });
  });
});

describe("the tab's buttons", () => {
  it("closes on a middle click and by the close button, neither selecting", () => {
    const [a, b] = mount(["a.md", "b.md"]);
    fire(tabOf("b.md"), "mousedown", 150, 20, { button: 1 });
    fire(tabOf("b.md"), "auxclick", 150, 20, { button: 1 });
    const close = tabOf("b.md").querySelector<HTMLElement>(".tab-close")!;
    fire(close, "pointerdown", 190);
    const down = fire(close, "mousedown", 190);
    fire(close, "click", 190, 20, { detail: 1 });
    expect(closed).toEqual([b, b]);
    expect(store.getState().activeId).toBe(a);
    expect(down.defaultPrevented).toBe(true);
  });

  it("labels the close button by its document's state", () => {
    mount(["a.md"]);
    expect(tabOf("a.md").querySelector(".tab-close")?.getAttribute("aria-label")).toBe("Close a.md");
    act(() => store.getState().setDirty(store.getState().docs[0]!.id, true));
    expect(tabOf("a.md").querySelector(".tab-close")?.getAttribute("aria-label")).toBe("Close a.md (unsaved changes)");
  });

  it("never takes the focus from the editor when pressed", () => {
    mount(["a.md", "b.md"]);
    for (const target of [tabOf("b.md"), bar(), container.querySelector(".tab-new")!]) {
      expect(fire(target, "mousedown", 10).defaultPrevented).toBe(true);
    }
  });

  it("keeps the active tab 8 px inside the bar", () => {
    barWidth = 250;
    const [a, , c, d] = mount(["a.md", "b.md", "c.md", "d.md"]);
    act(() => store.getState().setActive(d!));
    // The right edge at 400 comes to 250 - 8.
    expect(scroll).toBe(158);
    act(() => store.getState().setActive(c!));
    expect(scroll).toBe(158);
    act(() => store.getState().setActive(a!));
    expect(scroll).toBe(0);
  });

  it("scrolls horizontally on a vertical wheel only when the tabs overflow", () => {
    mount(["a.md", "b.md", "c.md"]);
    act(() => void bar().dispatchEvent(new WheelEvent("wheel", { bubbles: true, deltaY: 30 })));
    expect(scroll).toBe(0);
    barWidth = 200;
    act(() => void bar().dispatchEvent(new WheelEvent("wheel", { bubbles: true, deltaY: 30 })));
    expect(scroll).toBe(30);
  });
});

describe("renaming a tab in place", () => {
  function startRename(id: string): HTMLInputElement {
    act(() => menu.run("rename", id));
    return tabEls()
      .find((t) => t.dataset.docId === id)!
      .querySelector<HTMLInputElement>("input.tree-rename")!;
  }

  async function enter(field: HTMLInputElement, value: string) {
    field.value = value;
    await act(async () => void field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true })));
  }

  it("keeps the field when a rename committed with Enter fails, and ends it on success", async () => {
    const [a] = mount(["a.md", "b.md"]);
    const field = startRename(a!);
    expect(field.value).toBe("a.md");
    expect(field.getAttribute("aria-label")).toBe("New name");
    expect(document.activeElement).toBe(field);
    renameAnswer = false;
    await enter(field, "b.md");
    expect(renames).toEqual([["/d/a.md", "b.md"]]);
    expect(field.isConnected).toBe(true);
    expect(document.activeElement).toBe(field);
    expect(focused).toBe(0);
    renameAnswer = true;
    await enter(field, "z.md");
    expect(container.querySelector("input.tree-rename")).toBeNull();
    // The renamed document is the active one: its editor takes the focus back.
    expect(focused).toBe(1);
  });

  it("ends on Escape with the editor focused, and on a failed commit by leaving the field", async () => {
    vi.spyOn(document, "hasFocus").mockReturnValue(true);
    const [a] = mount(["a.md", "b.md"]);
    const field = startRename(a!);
    await act(async () => void field.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true })));
    expect(container.querySelector("input.tree-rename")).toBeNull();
    expect(focused).toBe(1);
    expect(renames).toEqual([]);

    renameAnswer = false;
    const again = startRename(a!);
    again.value = "q.md";
    await act(async () => again.blur());
    expect(renames).toEqual([["/d/a.md", "q.md"]]);
    expect(container.querySelector("input.tree-rename")).toBeNull();
    expect(focused).toBe(1);
  });

  it("gives an untitled tab no field", () => {
    mount(["a.md"]);
    let id = "";
    act(() => void (id = store.getState().newDoc()));
    act(() => menu.run("rename", id));
    expect(container.querySelector("input.tree-rename")).toBeNull();
  });
});

describe("the tab context menu", () => {
  const ids = (entries: readonly TabMenuEntry[]) =>
    entries.map((e) => (e === "separator" ? "-" : `${e.id}${e.enabled === false ? " (off)" : ""}`));

  it.each([
    ["a saved file", {}, ["tab-open-right", "-", "tab-reveal", "tab-copy-path", "tab-rename"]],
    ["a deleted file", { deleted: true }, ["tab-open-right", "-", "tab-reveal (off)", "tab-copy-path", "tab-rename (off)"]],
    ["an untitled document", { untitled: true }, ["tab-open-right", "-", "tab-reveal (off)", "tab-copy-path (off)", "tab-rename (off)"]],
    ["a narrow editor area", { narrow: true }, ["tab-open-right (off)", "-", "tab-reveal", "tab-copy-path", "tab-rename"]],
    ["the only document", { alone: true }, ["tab-open-right (off)", "-", "tab-reveal", "tab-copy-path", "tab-rename"]],
    ["one side of the split", { inSplit: true }, ["tab-close-split", "-", "tab-reveal", "tab-copy-path", "tab-rename"]],
  ])(
    "enables the items for %s",
    (_, how: { deleted?: boolean; untitled?: boolean; narrow?: boolean; alone?: boolean; inSplit?: boolean }, expected) => {
      const state = store.getState();
      const id = how.untitled ? state.newDoc() : state.openDoc("/d/a.md", "A\n");
      if (!how.alone) state.openDoc("/d/b.md", "B\n");
      if (how.deleted) state.setDeleted(id, true);
      if (how.narrow) areaWidth = 719;
      if (how.inSplit) store.getState().openInSplit(id);
      expect(ids(menu.entriesFor(id))).toEqual(expected);
    },
  );

  it("runs its file commands on the tab's path, and none for a closed tab", async () => {
    const build = vi.fn(async () => ({ popup: async () => null, close: async () => null }));
    let activate: (id: string) => void = () => {};
    const revealed: string[] = [];
    const copied: string[] = [];
    const own = createTabMenu({
      documents: store,
      menu: {
        build,
        listen: async (handler) => {
          activate = handler;
          return () => {};
        },
      },
      areaWidth: () => 1200,
      focusActive: () => (focused += 1),
      notifyError: (err) => {
        throw err;
      },
      reveal: async (path) => void revealed.push(path),
      copyPath: async (path) => void copied.push(path),
      renameOpenFile: async () => true,
    });
    const stop = own.start();
    await Promise.resolve();
    const a = store.getState().openDoc("/d/a.md", "A\n");
    const b = store.getState().openDoc("/d/b.md", "B\n");
    await own.show(a, { x: 3, y: 4 });
    activate("tab-reveal");
    activate("tab-copy-path");
    activate("tab-rename");
    expect(revealed).toEqual(["/d/a.md"]);
    expect(copied).toEqual(["/d/a.md"]);
    expect(own.renaming.getState().id).toBe(a);
    // Closing the tab ends its renaming and disarms its menu.
    store.getState().closeDoc(a);
    expect(own.renaming.getState().id).toBeNull();
    activate("tab-reveal");
    expect(revealed).toEqual(["/d/a.md"]);
    await own.show(b, { x: 3, y: 4 });
    activate("tab-open-right");
    expect(store.getState().split).toBeNull();
    stop();
  });
});
