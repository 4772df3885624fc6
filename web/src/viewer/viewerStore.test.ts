import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createViewerStore, overlayOpen, unlessBlocked, viewerStore, type ViewerContent, type ViewerStore } from "./viewerStore";

const picture: ViewerContent = { kind: "image", src: "a.png", alt: "", width: 800, height: 600 };

let store: ViewerStore;
let page: HTMLElement;
let scroller: HTMLElement;
let editor: HTMLElement;

beforeEach(() => {
  vi.useFakeTimers();
  store = createViewerStore();
  page = document.createElement("div");
  page.innerHTML = `<div class="scroller"><div class="editor" contenteditable="true"><p>alpha beta gamma</p></div></div>`;
  document.body.append(page);
  scroller = page.querySelector(".scroller")!;
  editor = page.querySelector(".editor")!;
});

afterEach(() => {
  page.remove();
  viewerStore.close();
  vi.useRealTimers();
});

function selectBeta() {
  const text = editor.querySelector("p")!.firstChild!;
  const range = document.createRange();
  range.setStart(text, 6);
  range.setEnd(text, 10);
  const selection = document.getSelection()!;
  selection.removeAllRanges();
  selection.addRange(range);
}

it("each opening shows the content and counts up; closing removes it, only once", () => {
  store.open(picture);
  store.open(picture);
  expect(store.getState()).toMatchObject({ content: picture, seq: 2 });
  expect(store.isBlocked()).toBe(true);
  store.close();
  expect(store.getState()).toMatchObject({ content: null, seq: 2 });
  expect(store.isBlocked()).toBe(false);
});

describe("what the page had before", () => {
  it("clears the selection on opening; closing brings back selection, focus and scroll", () => {
    editor.focus();
    selectBeta();
    scroller.scrollTop = 420;
    store.open(picture);
    expect(document.getSelection()!.rangeCount).toBe(0);

    // Meanwhile the viewer takes the focus and the page scrolls.
    document.body.focus();
    scroller.scrollTop = 0;
    store.close();

    expect(document.activeElement).toBe(editor);
    expect(document.getSelection()!.toString()).toBe("beta");
    expect(scroller.scrollTop).toBe(420);
    scroller.scrollTop = 17;
    vi.runOnlyPendingTimers(); // the animation frame: restored once more
    expect(scroller.scrollTop).toBe(420);
  });

  it("a second opening over an open viewer keeps what was saved from the page", () => {
    editor.focus();
    selectBeta();
    store.open(picture);
    store.open({ ...picture, src: "b.png" });
    store.close();
    expect(document.getSelection()!.toString()).toBe("beta");
  });
});

describe("blocking", () => {
  it("while the viewer is open, guarded shortcut, menu, drop and context-menu handlers do nothing", () => {
    const handlers = { shortcut: vi.fn(), menu: vi.fn(), drop: vi.fn(), contextMenu: vi.fn() };
    const guarded = Object.values(handlers).map((h) => unlessBlocked(h));
    viewerStore.open(picture);
    expect(overlayOpen()).toBe(true);
    guarded.forEach((g) => g("x"));
    viewerStore.close();
    expect(overlayOpen()).toBe(false);
    guarded.forEach((g) => g("y"));
    for (const h of Object.values(handlers)) expect(h.mock.calls).toEqual([["y"]]);
  });
});
