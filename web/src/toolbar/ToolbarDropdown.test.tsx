import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { horizontalShift, ToolbarDropdown, type ToolbarDropdownProps } from "./ToolbarDropdown";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLElement;
let root: Root;
beforeEach(() => {
  container = document.createElement("div");
  document.body.appendChild(container);
  root = createRoot(container);
});
afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

const button = () => container.querySelector<HTMLButtonElement>(".tb-btn-dropdown")!;
const menu = () => container.querySelector(".tb-menu");
const press = (target: EventTarget) => {
  const event = new MouseEvent("mousedown", { bubbles: true, cancelable: true });
  act(() => void target.dispatchEvent(event));
  return event;
};

function render(props: Partial<ToolbarDropdownProps>) {
  act(() => root.render(<ToolbarDropdown label="Style" {...props} />));
}

describe("the toolbar dropdown", () => {
  it("opens on its button, runs a chosen item and closes; disabled items do nothing", () => {
    const bold = vi.fn();
    const italic = vi.fn();
    const onOpenChange = vi.fn();
    const items = [
      { key: "b", label: "Bold", hint: "Ctrl+B", active: true, run: bold },
      { key: "i", label: "Italic", disabled: true, run: italic },
    ];
    render({ items, onOpenChange });
    expect(menu()).toBeNull();
    act(() => button().click());
    expect(button().getAttribute("aria-expanded")).toBe("true");
    const entries = container.querySelectorAll<HTMLButtonElement>(".tb-menu-item");
    expect([...entries].map((e) => [e.querySelector(".tb-menu-label")?.textContent, e.hasAttribute("data-active"), e.disabled])).toEqual([
      ["Bold", true, false],
      ["Italic", false, true],
    ]);
    expect(entries[0]!.querySelector(".tb-menu-hint")?.textContent).toBe("Ctrl+B");
    act(() => entries[1]!.click());
    expect(italic).not.toHaveBeenCalled();
    act(() => entries[0]!.click());
    expect(bold).toHaveBeenCalledOnce();
    expect(menu()).toBeNull();
    expect(onOpenChange.mock.calls).toEqual([[true], [false]]);
  });

  it.each([
    ["a press outside", () => void press(document.body)],
    ["Escape", () => void act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", cancelable: true })))],
    ["the button becoming disabled", () => render({ panel: () => <p>panel</p>, disabled: true })],
    ["a second click of its button", () => act(() => button().click())],
  ])("closes on %s", (_name, closeIt) => {
    render({ panel: () => <p>panel</p> });
    act(() => button().click());
    expect(menu()?.textContent).toBe("panel");
    closeIt();
    expect(menu()).toBeNull();
  });

  it("tells its owner it closed when it goes away open", () => {
    const onOpenChange = vi.fn();
    render({ items: [], onOpenChange });
    act(() => button().click());
    act(() => root.render(<p />));
    expect(onOpenChange.mock.calls).toEqual([[true], [false]]);
  });

  it("keeps the focus where it was when pressed, except in text fields", () => {
    render({ panel: () => <input className="field" /> });
    expect(press(button()).defaultPrevented).toBe(true);
    act(() => button().click());
    expect(press(menu()!).defaultPrevented).toBe(true);
    expect(press(container.querySelector(".field")!).defaultPrevented).toBe(false);
    expect(menu()).not.toBeNull();
  });

  it("opens when the owner changes its open request, not at the first one", () => {
    const onOpenChange = vi.fn();
    render({ items: [], openRequest: 0, onOpenChange });
    expect(menu()).toBeNull();
    render({ items: [], openRequest: 1, onOpenChange });
    expect(menu()).not.toBeNull();
    expect(onOpenChange).toHaveBeenCalledWith(true);
  });

  it.each([
    ["inside", 100, 300, 1000, 0],
    ["past the right edge", 900, 1100, 1000, -108],
    ["past the left edge", -20, 180, 1000, 28],
    ["wider than the window: the left edge wins", 0, 1200, 1000, 8],
  ])("moves sideways to stay 8 px inside the window: %s", (_name, left, right, width, shift) => {
    expect(horizontalShift(left, right, width)).toBe(shift);
  });
});
