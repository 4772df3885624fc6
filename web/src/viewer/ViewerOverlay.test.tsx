import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setLocale } from "../i18n";
import { ViewerOverlay } from "./ViewerOverlay";
import { createViewerStore, type ViewerContent, type ViewerStore } from "./viewerStore";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const wide: ViewerContent = { kind: "image", src: "wide.png", alt: "Wide", width: 2000, height: 1000 };

let container: HTMLElement;
let root: Root;
let store: ViewerStore;
let editor: HTMLElement;

beforeEach(() => {
  setLocale("en");
  // Every element measures as the 1,080 × 780 stage.
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(1080);
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(780);
  editor = document.createElement("div");
  editor.contentEditable = "true";
  editor.tabIndex = 0;
  container = document.createElement("div");
  document.body.append(editor, container);
  root = createRoot(container);
  store = createViewerStore();
  act(() => root.render(<ViewerOverlay store={store} />));
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  editor.remove();
  vi.restoreAllMocks();
});

function open(content: ViewerContent = wide) {
  act(() => store.open(content));
}

const q = <T extends Element = HTMLElement>(selector: string) => container.querySelector<T>(selector);
const scale = () => q(".viewer-scale")?.textContent;
const transform = () => q(".viewer-content")!.style.transform;

function key(k: string, init: KeyboardEventInit = {}, target: EventTarget = document.activeElement ?? document.body) {
  const event = new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true, ...init });
  act(() => target.dispatchEvent(event));
  return event;
}

function mouse(type: string, target: EventTarget, x: number, y: number, init: MouseEventInit = {}) {
  const event = new MouseEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y, button: 0, ...init });
  act(() => target.dispatchEvent(event));
  return event;
}

it("opens as a labelled modal dialog, fitted, with the focus inside", () => {
  open();
  const dialog = q(".viewer")!;
  expect(dialog.getAttribute("role")).toBe("dialog");
  expect(dialog.getAttribute("aria-modal")).toBe("true");
  expect(dialog.getAttribute("aria-label")).toBe("Enlarged view");
  expect(document.activeElement).toBe(dialog);
  expect(scale()).toBe("50%");
  expect(transform()).toBe("translate(40px, 140px) scale(0.5)");
  expect(q(".viewer-content")!.style.visibility).toBe("visible");
});

it("shows a diagram's copy and fits it up to 200 %", () => {
  const svg = document.createElementNS("http://www.w3.org/2000/svg", "svg");
  open({ kind: "svg", svg, width: 300, height: 100 });
  expect(q(".viewer-svg")!.firstChild).toBe(svg);
  expect(scale()).toBe("200%");
});

describe("keys", () => {
  it.each([
    ["Ctrl and = zoom in by 1.25", [["=", { ctrlKey: true }]], "63%"],
    ["Ctrl and + too", [["+", { ctrlKey: true, shiftKey: true }]], "63%"],
    ["Ctrl and - zoom out", [["-", { ctrlKey: true }]], "40%"],
    ["⌘ works like Ctrl", [["=", { metaKey: true }]], "63%"],
    [
      "Ctrl and 0 fit again",
      [
        ["=", { ctrlKey: true }],
        ["=", { ctrlKey: true }],
        ["0", { ctrlKey: true }],
      ],
      "50%",
    ],
    ["= alone does nothing", [["=", {}]], "50%"],
  ] as const)("%s", (_name, presses, expected) => {
    open();
    for (const [k, init] of presses) key(k, init);
    expect(scale()).toBe(expected);
  });

  it("zooms around the stage's centre", () => {
    open();
    key("=", { ctrlKey: true });
    // The content point under (540, 390) stays there: 540 − (540 − 40) × 1.25 = −85.
    expect(transform()).toBe("translate(-85px, 77.5px) scale(0.625)");
  });

  it("Escape closes, and the focus goes back where it was", () => {
    editor.focus();
    open();
    key("Escape");
    expect(q(".viewer")).toBeNull();
    expect(document.activeElement).toBe(editor);
  });

  it("no key reaches the rest of the page while open", () => {
    const shortcuts = vi.fn();
    window.addEventListener("keydown", shortcuts);
    document.addEventListener("keydown", shortcuts, true);
    open();
    key("s", { ctrlKey: true });
    key("F8");
    key("=", { ctrlKey: true });
    window.removeEventListener("keydown", shortcuts);
    document.removeEventListener("keydown", shortcuts, true);
    expect(shortcuts).not.toHaveBeenCalled();
  });

  it("Tab and Shift-Tab cycle through the toolbar's buttons", () => {
    open();
    const labels = () => document.activeElement?.getAttribute("aria-label");
    key("Tab");
    expect(labels()).toBe("Zoom out (Ctrl+−)");
    key("Tab", { shiftKey: true });
    expect(labels()).toBe("Close (Esc)");
    key("Tab");
    expect(labels()).toBe("Zoom out (Ctrl+−)");
  });

  it("Shift-Tab as GTK sends it (ISO_Left_Tab: no key name, the Tab code) goes backwards", () => {
    open();
    const labels = () => document.activeElement?.getAttribute("aria-label");
    key("Tab");
    const event = key("Unidentified", { code: "Tab", shiftKey: true });
    expect(event.defaultPrevented).toBe(true);
    expect(labels()).toBe("Close (Esc)");
  });

  it("Ctrl+Tab and Ctrl+Shift+Tab do nothing", () => {
    open();
    const before = document.activeElement;
    for (const init of [{ ctrlKey: true }, { ctrlKey: true, shiftKey: true, code: "Tab" }]) {
      const event = key(init.shiftKey ? "Unidentified" : "Tab", init);
      expect(event.defaultPrevented).toBe(true);
      expect(document.activeElement).toBe(before);
    }
    expect(q(".viewer")).not.toBeNull();
  });
});

describe("the active document", () => {
  const mount = (activeDocument: string, onDocumentChanged = vi.fn()) => {
    act(() => root.render(<ViewerOverlay store={store} activeDocument={activeDocument} onDocumentChanged={onDocumentChanged} />));
    return onDocumentChanged;
  };

  it("closes the viewer when it changes, and then says so", () => {
    mount("a");
    open();
    const changed = mount("b");
    expect(q(".viewer")).toBeNull();
    expect(store.isBlocked()).toBe(false);
    expect(changed).toHaveBeenCalledTimes(1);
  });

  it("changing while the viewer is closed, or re-rendering with the same one, does nothing", () => {
    mount("a");
    const changed = mount("b");
    open();
    mount("b");
    expect(q(".viewer")).not.toBeNull();
    expect(changed).not.toHaveBeenCalled();
  });
});

describe("focus and typing stay inside", () => {
  it("pulls the focus back when something outside takes it", () => {
    open();
    act(() => editor.focus());
    expect(document.activeElement).toBe(q(".viewer"));
  });

  it("cancels text input aimed outside the dialog", () => {
    open();
    const input = new InputEvent("beforeinput", { bubbles: true, cancelable: true, inputType: "insertText", data: "x" });
    act(() => editor.dispatchEvent(input));
    expect(input.defaultPrevented).toBe(true);
  });
});

describe("mouse", () => {
  it("a press on the backdrop that barely moves closes", () => {
    open();
    const stage = q(".viewer-stage")!;
    mouse("mousedown", stage, 10, 10);
    mouse("mousemove", window, 12, 11, { buttons: 1 });
    mouse("mouseup", window, 12, 12);
    expect(store.isBlocked()).toBe(false);
  });

  it("dragging pans and does not close, even when released near the start", () => {
    open();
    const stage = q(".viewer-stage")!;
    mouse("mousedown", stage, 10, 10);
    expect(stage.classList.contains("grabbing")).toBe(true);
    mouse("mousemove", window, 60, 30, { buttons: 1 });
    expect(transform()).toBe("translate(90px, 160px) scale(0.5)");
    mouse("mousemove", window, 11, 10, { buttons: 1 });
    mouse("mouseup", window, 11, 10);
    expect(store.isBlocked()).toBe(true);
    expect(stage.classList.contains("grabbing")).toBe(false);
  });

  it("a press on the content pans but never closes", () => {
    open();
    mouse("mousedown", q("img")!, 500, 400);
    mouse("mouseup", window, 500, 400);
    expect(store.isBlocked()).toBe(true);
  });

  it("ends the drag when the button turns out released during a move", () => {
    open();
    const stage = q(".viewer-stage")!;
    mouse("mousedown", stage, 10, 10);
    mouse("mousemove", window, 60, 30, { buttons: 0 });
    mouse("mousemove", window, 200, 200, { buttons: 0 });
    expect(stage.classList.contains("grabbing")).toBe(false);
    expect(transform()).toBe("translate(40px, 140px) scale(0.5)");
  });

  it("Control-press does not pan", () => {
    open();
    mouse("mousedown", q(".viewer-stage")!, 10, 10, { ctrlKey: true });
    mouse("mousemove", window, 60, 30, { buttons: 1 });
    expect(transform()).toBe("translate(40px, 140px) scale(0.5)");
  });

  it("a double click switches between fit and actual size", () => {
    open();
    const content = q(".viewer-content")!;
    mouse("dblclick", content, 500, 400);
    expect(scale()).toBe("100%");
    mouse("dblclick", content, 500, 400);
    expect(scale()).toBe("50%");
  });

  function wheel(init: WheelEventInit) {
    const event = new WheelEvent("wheel", { bubbles: true, cancelable: true, clientX: 300, clientY: 200, ...init });
    act(() => q(".viewer-stage")!.dispatchEvent(event));
    expect(event.defaultPrevented).toBe(true);
    const [x, y, s] = (/translate\((.+)px, (.+)px\) scale\((.+)\)/.exec(transform()) ?? []).slice(1).map(Number);
    return { x: x!, y: y!, s: s! };
  }

  it("the wheel with Ctrl zooms by e^(−deltaY × 0.01), keeping the point under the pointer in place", () => {
    open();
    const t = wheel({ ctrlKey: true, deltaY: -100 });
    expect(t.s).toBeCloseTo(0.5 * Math.E, 10);
    // Before: (300 − 40) ÷ 0.5 = 520 and (200 − 140) ÷ 0.5 = 120 content pixels from the corner.
    expect((300 - t.x) / t.s).toBeCloseTo(520, 8);
    expect((200 - t.y) / t.s).toBeCloseTo(120, 8);
  });

  it("the wheel without Ctrl pans", () => {
    open();
    expect(wheel({ deltaX: 30, deltaY: -20 })).toEqual({ x: 10, y: 160, s: 0.5 });
  });

  it("toolbar buttons zoom, fit, show actual size and close", () => {
    open();
    const button = (label: string) => q<HTMLButtonElement>(`button[aria-label="${label}"]`)!;
    act(() => button("Zoom in (Ctrl++)").click());
    expect(scale()).toBe("63%");
    act(() => button("Actual size").click());
    expect(scale()).toBe("100%");
    act(() => button("Fit to window (Ctrl+0)").click());
    expect(scale()).toBe("50%");
    mouse("mousedown", button("Zoom out (Ctrl+−)"), 1000, 20);
    mouse("mouseup", window, 1000, 20);
    expect(store.isBlocked()).toBe(true);
    act(() => button("Close (Esc)").click());
    expect(store.isBlocked()).toBe(false);
  });
});
