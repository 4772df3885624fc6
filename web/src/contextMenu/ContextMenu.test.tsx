import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ContextMenu } from "./ContextMenu";
import type { MenuEntry } from "./types";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const entries: MenuEntry<string>[] = [
  { kind: "item", key: "cut", label: "Cut", command: "cut", hint: "Ctrl+X", disabled: true },
  { kind: "item", key: "copy", label: "Copy", command: "copy", hint: "Ctrl+C" },
  { kind: "separator" },
  {
    kind: "submenu",
    key: "format",
    label: "Format",
    items: [
      { kind: "item", key: "bold", label: "Bold", command: "bold", checked: true },
      { kind: "item", key: "italic", label: "Italic", command: "italic", checked: false },
    ],
  },
];

let container: HTMLElement;
let root: Root;
let events: string[];
const onPick = (command: string) => events.push(`pick ${command}`);
const onClose = () => events.push("close");

function open(x = 100, y = 100) {
  act(() => root.render(<ContextMenu x={x} y={y} entries={entries} label="Edit" onPick={onPick} onClose={onClose} />));
}

function key(k: string, init: KeyboardEventInit = {}): KeyboardEvent {
  const event = new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true, ...init });
  act(() => document.body.dispatchEvent(event));
  return event;
}

const rows = (level = 0) => [...container.querySelectorAll<HTMLElement>(`.ctx-item[data-level="${level}"]`)];
const activeLabels = () => [...container.querySelectorAll(".ctx-item.active .ctx-label")].map((e) => e.textContent);

beforeEach(() => {
  events = [];
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  vi.spyOn(HTMLElement.prototype, "offsetWidth", "get").mockReturnValue(220);
  vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockReturnValue(300);
  Object.assign(window, { innerWidth: 1024, innerHeight: 768 });
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  vi.restoreAllMocks();
});

it("is a labelled menu with check marks, hints and a submenu row", () => {
  open();
  const menu = container.querySelector(".ctx-menu")!;
  expect(menu.getAttribute("role")).toBe("menu");
  expect(menu.getAttribute("aria-label")).toBe("Edit");
  expect(rows().map((r) => r.querySelector(".ctx-label")?.textContent)).toEqual(["Cut", "Copy", "Format"]);
  expect(rows()[0]!.getAttribute("aria-disabled")).toBe("true");
  expect(rows()[1]!.querySelector(".ctx-hint")?.textContent).toBe("Ctrl+C");
  expect(rows()[2]!.getAttribute("aria-haspopup")).toBe("menu");
});

describe("placement", () => {
  it("opened 5 px from the window's right edge, it is shifted inside with 8 px to spare", () => {
    open(1019, 100);
    const menu = container.querySelector<HTMLElement>(".ctx-menu")!;
    expect([menu.style.left, menu.style.top, menu.style.visibility]).toEqual(["796px", "100px", "visible"]);
  });

  it("a submenu that would pass the right edge opens to the left of its row", () => {
    open(1019, 100);
    const row = rows()[2]!;
    vi.spyOn(row, "getBoundingClientRect").mockReturnValue({ left: 796, right: 1016, top: 160 } as DOMRect);
    act(() => row.dispatchEvent(new MouseEvent("mouseover", { bubbles: true, relatedTarget: document.body })));
    const sub = container.querySelector<HTMLElement>(".ctx-submenu")!;
    expect([sub.style.left, sub.style.top]).toEqual(["576px", "160px"]);
  });
});

describe("keyboard", () => {
  it("ArrowDown skips the disabled item; Enter closes the menu, then picks", () => {
    open();
    key("ArrowDown");
    expect(activeLabels()).toEqual(["Copy"]);
    const enter = key("Enter");
    expect(enter.defaultPrevented).toBe(true);
    expect(events).toEqual(["close", "pick copy"]);
  });

  it("ArrowRight opens the submenu at its first item, whose check mark shows; Space picks there", () => {
    open();
    key("ArrowUp");
    key("ArrowRight");
    expect(activeLabels()).toEqual(["Format", "Bold"]);
    expect(rows(1).map((r) => r.getAttribute("aria-checked"))).toEqual(["true", "false"]);
    expect(rows(1)[0]!.querySelector(".ctx-check-icon")).not.toBeNull();
    key(" ");
    expect(events).toEqual(["close", "pick bold"]);
  });

  it("handles its keys before anyone else", () => {
    const later = vi.fn();
    document.addEventListener("keydown", later, true);
    open();
    key("ArrowDown");
    key("Escape");
    document.removeEventListener("keydown", later, true);
    expect(later).not.toHaveBeenCalled();
    expect(events).toEqual(["close"]);
  });

  it("any other key closes the menu and still reaches its target; modifiers alone do nothing", () => {
    const later = vi.fn();
    document.addEventListener("keydown", later);
    open();
    key("Shift");
    expect(events).toEqual([]);
    key("b", { ctrlKey: true });
    document.removeEventListener("keydown", later);
    expect(events).toEqual(["close"]);
    expect(later).toHaveBeenCalledTimes(2);
  });

  it("ignores keys while an input method is composing", () => {
    open();
    const event = key("Enter", { isComposing: true });
    key("Process", { keyCode: 229 });
    expect(event.defaultPrevented).toBe(false);
    expect(events).toEqual([]);
  });
});

describe("mouse", () => {
  it("a click on an item closes the menu and picks it; a click on a disabled one does nothing", () => {
    open();
    act(() => rows()[0]!.click());
    expect(events).toEqual([]);
    act(() => rows()[1]!.click());
    expect(events).toEqual(["close", "pick copy"]);
  });

  it("a press inside keeps the focus where it was; a press outside closes", () => {
    open();
    const inside = new MouseEvent("mousedown", { bubbles: true, cancelable: true });
    act(() => rows()[1]!.dispatchEvent(inside));
    expect(inside.defaultPrevented).toBe(true);
    expect(events).toEqual([]);
    act(() => document.body.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    expect(events).toEqual(["close"]);
  });

  it.each([
    ["a scroll anywhere", () => document.body.dispatchEvent(new Event("scroll"))],
    ["a window resize", () => window.dispatchEvent(new Event("resize"))],
    ["the window losing focus", () => window.dispatchEvent(new Event("blur"))],
  ])("%s closes the menu", (_name, fire) => {
    open();
    act(fire);
    expect(events).toEqual(["close"]);
  });

  it("shows no context menu of its own", () => {
    open();
    const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    act(() => rows()[1]!.dispatchEvent(event));
    expect(event.defaultPrevented).toBe(true);
  });
});
