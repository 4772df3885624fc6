import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DEFAULT_ACTIVE_STATE } from "../editor/factory/activeState";
import { setLocale } from "../i18n/translate";
import type { ActiveMarks, ActiveState } from "../editor/factory/types";
import { Toolbar, type ToolbarProps } from "./Toolbar";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLElement;
let root: Root;
beforeEach(() => {
  setLocale("en");
  container = document.createElement("div");
  document.body.appendChild(container);
  root = createRoot(container);
});
afterEach(() => {
  act(() => root.unmount());
  container.remove();
  vi.useRealTimers();
});

function at(marks: Partial<ActiveMarks> = {}, fields: Partial<Omit<ActiveState, "marks">> = {}): ActiveState {
  return { ...DEFAULT_ACTIVE_STATE, ...fields, marks: { ...DEFAULT_ACTIVE_STATE.marks, ...marks } };
}

let props: ToolbarProps;
function render(change: Partial<ToolbarProps> = {}) {
  props = { ...props, ...change };
  act(() => root.render(<Toolbar {...props} />));
}

beforeEach(() => {
  props = {
    state: at(),
    docKey: "a",
    run: vi.fn(),
    focusEditor: vi.fn(),
    painting: false,
    onTogglePainter: vi.fn(),
    fullScreen: false,
    setFullScreen: vi.fn(),
    onInsertImage: vi.fn(),
    onInsertAttachment: vi.fn(),
    sourceMode: false,
    plainText: false,
    hidden: false,
    linkRequest: 0,
    onMenuOpenChange: vi.fn(),
  };
});

const byLabel = (label: string) => container.querySelector<HTMLButtonElement>(`[aria-label="${label}"]`)!;
const wrap = () => container.querySelector<HTMLElement>(".toolbar-wrap")!;
const openMenu = () => container.querySelector<HTMLElement>(".tb-menu");
const linkInput = () => container.querySelector<HTMLInputElement>(".tb-link-input");
const press = (target: EventTarget) => {
  const event = new MouseEvent("mousedown", { bubbles: true, cancelable: true });
  act(() => void target.dispatchEvent(event));
  return event;
};
const escape = () => act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true })));
const menuItem = (label: string) =>
  [...container.querySelectorAll<HTMLButtonElement>(".tb-menu-item")].find(
    (b) => b.querySelector(".tb-menu-label")?.textContent === label,
  )!;

function typeInto(input: HTMLInputElement, value: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  act(() => {
    setter.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

const submit = () => act(() => container.querySelector<HTMLButtonElement>(".tb-link-ok")!.click());

describe("the toolbar", () => {
  it("runs a button's command and shows the caret's marks as pressed", () => {
    render({ state: at({ bold: true }) });
    expect(byLabel("Bold").getAttribute("aria-pressed")).toBe("true");
    expect(byLabel("Italic").getAttribute("aria-pressed")).toBe("false");
    act(() => byLabel("Italic").click());
    expect(props.run).toHaveBeenCalledWith({ type: "italic" });
  });

  it("never takes the focus when pressed with the mouse", () => {
    render();
    expect(press(byLabel("Bold")).defaultPrevented).toBe(true);
    expect(press(container.querySelector(".toolbar")!).defaultPrevented).toBe(true);
  });

  it("in source mode leaves Undo and Redo working and disables formatting", () => {
    render({ state: null, sourceMode: true });
    expect(byLabel("Undo").disabled).toBe(false);
    expect(byLabel("Bold").disabled).toBe(true);
    expect(byLabel("Insert").disabled).toBe(true);
    act(() => byLabel("Undo").click());
    expect(props.run).toHaveBeenCalledWith({ type: "undo" });
  });

  it("shows the shortcut glyphs of the catalogue in the tool tips", () => {
    render();
    expect(byLabel("Heading 2").title).toBe("Heading 2 (Ctrl+2)");
    expect(byLabel("Heading Level").title).toBe("Heading level (Ctrl+0–Ctrl+6)");
    expect(byLabel("Bold").title).toBe("Bold (Ctrl+B)");
  });

  it("marks the current heading level and runs the chosen one", () => {
    render({ state: at({}, { headingLevel: 4 }) });
    act(() => byLabel("Heading Level").click());
    const marked = [...container.querySelectorAll(".tb-menu-item[data-active] .tb-menu-label")].map((e) => e.textContent);
    expect(marked).toEqual(["Heading 4"]);
    act(() => menuItem("Body Text").click());
    expect(props.run).toHaveBeenCalledWith({ type: "heading", level: 0 });
    expect(openMenu()).toBeNull();
  });

  it("shows the alignment's icon and marks it in its menu", () => {
    render({ state: at({}, { align: "center" }) });
    act(() => byLabel("Alignment").click());
    expect(container.querySelector(".tb-menu-item[data-active] .tb-menu-label")?.textContent).toBe("Center");
    act(() => menuItem("Align Right").click());
    expect(props.run).toHaveBeenCalledWith({ type: "align", align: "right" });
  });

  it("disables insert items where they do not apply", () => {
    render({ state: at({}, { frontmatter: true }) });
    act(() => byLabel("Insert").click());
    expect(["Code Block", "Divider", "Math Block", "Mermaid Diagram", "Image"].map((l) => menuItem(l).disabled)).toEqual([
      true,
      false,
      true,
      true,
      true,
    ]);
    act(() => menuItem("Divider").click());
    expect(props.run).toHaveBeenCalledWith({ type: "hr" });
  });

  it("inserts an image and an attachment through the owner's callbacks", () => {
    render();
    act(() => byLabel("Insert").click());
    act(() => menuItem("Image").click());
    expect(props.onInsertImage).toHaveBeenCalledOnce();
    act(() => byLabel("Attachment").click());
    expect(props.onInsertAttachment).toHaveBeenCalledOnce();
  });

  it("inserts a table of the size chosen in the grid", () => {
    render();
    act(() => byLabel("Insert Table").click());
    const cell = container.querySelector<HTMLElement>(".tb-grid-row:nth-child(2) .tb-grid-cell:nth-child(4)")!;
    act(() => cell.click());
    expect(props.run).toHaveBeenCalledWith({ type: "table", rows: 2, cols: 4 });
    expect(openMenu()).toBeNull();
  });

  it.each([
    ["Escape", () => escape()],
    ["a press outside", () => void press(document.body)],
    ["its button", () => act(() => byLabel("Insert Table").click())],
  ])("gives the focus back to the editor when the table grid is closed by %s", (_name, closeIt) => {
    render();
    act(() => byLabel("Insert Table").click());
    expect(openMenu()).not.toBeNull();
    closeIt();
    expect(openMenu()).toBeNull();
    expect(props.focusEditor).toHaveBeenCalledOnce();
    expect(props.run).not.toHaveBeenCalled();
  });

  it("closes an open menu when its button becomes disabled, and tells the owner about open menus", () => {
    render();
    act(() => byLabel("List").click());
    expect(props.onMenuOpenChange).toHaveBeenLastCalledWith(true);
    render({ state: at({}, { math: true }) });
    expect(openMenu()).toBeNull();
    expect(props.onMenuOpenChange).toHaveBeenLastCalledWith(false);
  });

  describe("the colour palettes", () => {
    const swatches = () => [...container.querySelectorAll<HTMLButtonElement>(".tb-palette button")];
    const marked = () =>
      swatches()
        .filter((b) => b.getAttribute("aria-pressed") === "true")
        .map((b) => b.getAttribute("aria-label") ?? b.textContent);

    it("marks the current text colour whatever its case, and runs the chosen one", () => {
      render({ state: at({ textColor: "#2563EB" }) });
      act(() => byLabel("Text Color").click());
      expect(swatches()).toHaveLength(9);
      expect(marked()).toEqual(["Blue"]);
      act(() => byLabel("Red").click());
      expect(props.run).toHaveBeenCalledWith({ type: "textColor", color: "#e11d48" });
      expect(openMenu()).toBeNull();
    });

    it("removes the text colour with Default", () => {
      render({ state: at() });
      act(() => byLabel("Text Color").click());
      expect(marked()).toEqual(["Default"]);
      act(() => swatches()[0]!.click());
      expect(props.run).toHaveBeenCalledWith({ type: "textColor" });
    });

    it("marks the plain highlight and shows it yellow on the button; None removes it", () => {
      render({ state: at({ highlight: "default" }) });
      const bar = byLabel("Background Color").querySelector<HTMLElement>(".tb-color-bar")!;
      expect(bar.style.background).toBe("rgb(254, 240, 138)");
      act(() => byLabel("Background Color").click());
      expect(marked()).toEqual(["Yellow (default)"]);
      act(() => swatches()[0]!.click());
      expect(props.run).toHaveBeenCalledWith({ type: "bgColor", color: null });
    });

    it("draws an empty outline without a highlight and runs a swatch's value", () => {
      render({ state: at() });
      expect(byLabel("Background Color").querySelector(".tb-color-bar")!.hasAttribute("data-empty")).toBe(true);
      act(() => byLabel("Background Color").click());
      expect(marked()).toEqual(["None"]);
      act(() => byLabel("Yellow (default)").click());
      expect(props.run).toHaveBeenCalledWith({ type: "bgColor", color: "default" });
    });
  });

  describe("the link panel", () => {
    it("is prefilled with the current link and sets the typed one", () => {
      render({ state: at({ link: "https://old.example" }) });
      act(() => byLabel("Link").click());
      expect(linkInput()!.value).toBe("https://old.example");
      expect(linkInput()!.placeholder).toBe("Link URL (empty to remove)");
      expect(document.activeElement).toBe(linkInput());
      typeInto(linkInput()!, "https://new.example");
      submit();
      expect(props.run).toHaveBeenCalledWith({ type: "link", href: "https://new.example" });
      expect(openMenu()).toBeNull();
    });

    it("removes the link when submitted empty", () => {
      render({ state: at({ link: "https://old.example" }) });
      act(() => byLabel("Link").click());
      typeInto(linkInput()!, "");
      submit();
      expect(props.run).toHaveBeenCalledWith({ type: "link", href: "" });
    });

    it("opens on every link request, unless the link control is disabled", () => {
      render();
      render({ linkRequest: 1 });
      expect(linkInput()).not.toBeNull();
      escape();
      expect(linkInput()).toBeNull();
      expect(props.focusEditor).toHaveBeenCalledOnce();
      render({ linkRequest: 2, state: null, sourceMode: true });
      expect(linkInput()).toBeNull();
    });
  });

  describe("hidden", () => {
    const collapsed = () => wrap().hasAttribute("data-collapsed");
    const animated = () => wrap().hasAttribute("data-animate");

    it("collapses with an animation when switched off, and is inert", () => {
      vi.useFakeTimers();
      render();
      expect([collapsed(), animated(), wrap().hasAttribute("inert")]).toEqual([false, false, false]);
      render({ hidden: true });
      expect([collapsed(), animated(), wrap().hasAttribute("inert")]).toEqual([true, true, true]);
      act(() => void vi.advanceTimersByTime(250));
      expect(animated()).toBe(false);
      render({ hidden: false });
      expect([collapsed(), animated(), wrap().hasAttribute("inert")]).toEqual([false, true, false]);
    });

    it("peeks at once for a link request and hides again at once when the panel closes", () => {
      render({ hidden: true });
      expect(collapsed()).toBe(true);
      render({ linkRequest: 1 });
      expect([collapsed(), animated(), wrap().hasAttribute("inert")]).toEqual([false, false, false]);
      expect(document.activeElement).toBe(linkInput());
      escape();
      expect(linkInput()).toBeNull();
      expect([collapsed(), animated(), wrap().hasAttribute("inert")]).toEqual([true, false, true]);
      expect(props.focusEditor).toHaveBeenCalledOnce();
    });

    it("stops peeking after the link is set", () => {
      render({ hidden: true, linkRequest: 0 });
      render({ linkRequest: 1 });
      typeInto(linkInput()!, "https://example.com");
      submit();
      expect(props.run).toHaveBeenCalledWith({ type: "link", href: "https://example.com" });
      expect([collapsed(), animated()]).toEqual([true, false]);
    });

    it.each([
      ["the document changes", { docKey: "b" }],
      ["the link control becomes disabled", { state: at({}, { frontmatter: true }) }],
    ])("stops peeking when %s", (_name, change: Partial<ToolbarProps>) => {
      render({ hidden: true });
      render({ linkRequest: 1 });
      expect(collapsed()).toBe(false);
      render(change);
      expect(linkInput()).toBeNull();
      expect([collapsed(), animated()]).toEqual([true, false]);
      expect(props.onMenuOpenChange).toHaveBeenLastCalledWith(false);
    });

    it("does not peek for a request the link control cannot take", () => {
      render({ hidden: true, state: null, sourceMode: true });
      render({ linkRequest: 1 });
      expect(collapsed()).toBe(true);
    });
  });

  it("switches full screen with a label that follows the state", () => {
    render();
    act(() => byLabel("Enter Full Screen").click());
    expect(props.setFullScreen).toHaveBeenCalledWith(true);
    render({ fullScreen: true });
    act(() => byLabel("Exit Full Screen").click());
    expect(props.setFullScreen).toHaveBeenLastCalledWith(false);
  });

  it("toggles the format painter and shows it pressed while painting", () => {
    render();
    act(() => byLabel("Format Painter").click());
    expect(props.onTogglePainter).toHaveBeenCalledOnce();
    render({ painting: true });
    expect(byLabel("Format Painter").getAttribute("aria-pressed")).toBe("true");
  });
});
