import { act, useRef, useState } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useStore } from "zustand";
import { createDocumentStore, type DocumentStore } from "../documents/documentStore";
import { SplitDivider } from "./SplitDivider";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const STACK = { left: 100, width: 1000 };

let container: HTMLElement;
let root: Root;
let documents: DocumentStore;
let left: string;
let right: string;

/** The stack of two panes with its divider, closing the split as the window does. */
function Stack() {
  const stack = useRef<HTMLElement>(null);
  const [ratio, setRatio] = useState(0.5);
  const split = useStore(documents, (s) => s.split);
  return (
    <main ref={stack} data-ratio={ratio}>
      {split && <SplitDivider stack={stack} onRatio={setRatio} onClose={(survivor) => documents.getState().closeSplit(survivor)} />}
    </main>
  );
}

beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(
    () => ({ left: STACK.left, top: 0, width: STACK.width, height: 500, right: STACK.left + STACK.width, bottom: 500 }) as DOMRect,
  );
  documents = createDocumentStore();
  left = documents.getState().newDoc();
  right = documents.getState().newDoc();
  documents.getState().setActive(left);
  documents.getState().openInSplit(right);
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  act(() => root.render(<Stack />));
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  vi.restoreAllMocks();
});

const divider = () => container.querySelector<HTMLElement>(".split-divider");
const ratio = () => Number(container.querySelector("main")?.dataset.ratio);
function pointer(type: string, clientX: number): MouseEvent {
  const event = new MouseEvent(type, { bubbles: true, cancelable: true, clientX, button: 0 });
  act(() => void divider()?.dispatchEvent(event));
  return event;
}

describe("the split divider", () => {
  it("released 50 px from the left edge closes the split and keeps the right-hand document active", () => {
    documents.getState().setActive(left);
    pointer("pointerdown", 600);
    pointer("pointermove", STACK.left + 50);
    expect(divider()?.hasAttribute("data-closing")).toBe(true);
    pointer("pointerup", STACK.left + 50);
    expect(documents.getState().split).toBeNull();
    expect(documents.getState().activeId).toBe(right);
    expect(divider()).toBeNull();
  });

  it("shows the closing state only within 80 px of an edge", () => {
    pointer("pointerdown", 600);
    for (const [x, closing] of [
      [STACK.left + 80, true],
      [STACK.left + 81, false],
      [STACK.left + STACK.width - 81, false],
      [STACK.left + STACK.width - 80, true],
    ] as const) {
      pointer("pointermove", x);
      expect(divider()?.hasAttribute("data-closing"), `at ${x}`).toBe(closing);
    }
  });

  it("never closes on a cancelled pointer, even at the edge", () => {
    pointer("pointerdown", 600);
    pointer("pointermove", STACK.left + 10);
    pointer("pointercancel", STACK.left + 10);
    expect(divider()?.hasAttribute("data-closing")).toBe(false);
    // The release that may follow belongs to no drag.
    pointer("pointerup", STACK.left + 10);
    expect(documents.getState().split).not.toBeNull();
  });

  it("keeps both sides 360 px wide, goes back to the middle on a double click, and has no context menu", () => {
    pointer("pointerdown", 600);
    pointer("pointermove", STACK.left + 200);
    expect(ratio()).toBeCloseTo(0.36, 10);
    pointer("pointermove", STACK.left + 700);
    expect(ratio()).toBeCloseTo(0.64, 10);
    pointer("pointerup", STACK.left + 700);
    expect(documents.getState().split).not.toBeNull();
    pointer("dblclick", STACK.left + 640);
    expect(ratio()).toBe(0.5);
    expect(pointer("contextmenu", 600).defaultPrevented).toBe(true);
  });

  it("ignores moves without a press and presses of other buttons", () => {
    pointer("pointermove", STACK.left + 10);
    expect(ratio()).toBe(0.5);
    act(() => void divider()?.dispatchEvent(new MouseEvent("pointerdown", { bubbles: true, button: 2, clientX: 600 })));
    pointer("pointermove", STACK.left + 10);
    pointer("pointerup", STACK.left + 10);
    expect(documents.getState().split).not.toBeNull();
  });
});
