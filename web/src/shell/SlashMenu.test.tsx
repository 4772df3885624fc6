import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SlashMenuReport } from "../editor/factory/types";
import { setLocale } from "../i18n/translate";
import { placeSlashMenu, SlashMenu } from "./SlashMenu";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const view = { width: 1000, height: 700 };
const menu = { width: 220, height: 300 };

describe("placeSlashMenu", () => {
  it.each([
    ["6 px below the slash when it fits", { left: 100, top: 100, bottom: 118 }, { left: 100, top: 124 }],
    ["above when the room below is too small and the room above larger", { left: 100, top: 500, bottom: 518 }, { left: 100, top: 194 }],
    ["kept 8 px inside the right edge", { left: 990, top: 100, bottom: 118 }, { left: 772, top: 124 }],
    ["kept 8 px inside the left edge", { left: 2, top: 100, bottom: 118 }, { left: 8, top: 124 }],
  ])("%s", (_name, anchor, expected) => {
    expect(placeSlashMenu(anchor, menu, view)).toEqual(expected);
  });

  it("stays below when the room above is smaller still", () => {
    // A window 500 px high: 268 px below the slash, 186 px above it.
    expect(placeSlashMenu({ left: 100, top: 200, bottom: 218 }, menu, { width: 1000, height: 500 })).toEqual({ left: 100, top: 224 });
  });
});

describe("SlashMenu", () => {
  let container: HTMLElement;
  let root: Root;
  let events: string[];

  const report = (selected: number): SlashMenuReport => ({
    items: [
      { id: "table", labelKey: "slash.table", command: { type: "table", rows: 3, cols: 3 } },
      { id: "hr", labelKey: "slash.hr", command: { type: "hr" } },
    ],
    selected,
    anchor: { left: 40, top: 100, bottom: 118 },
    choose: (index) => events.push(`choose ${index}`),
    hover: (index) => events.push(`hover ${index}`),
  });

  beforeEach(() => {
    setLocale("en");
    events = [];
    container = document.createElement("div");
    document.body.append(container);
    root = createRoot(container);
    vi.spyOn(HTMLElement.prototype, "offsetWidth", "get").mockReturnValue(menu.width);
    vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockReturnValue(menu.height);
    Object.assign(window, { innerWidth: view.width, innerHeight: view.height });
    Element.prototype.scrollIntoView ??= function scrollIntoView() {};
  });

  afterEach(() => {
    act(() => root.unmount());
    container.remove();
    vi.restoreAllMocks();
    setLocale("zh");
  });

  it("draws a labelled listbox of options at its place, the selected one scrolled into view", () => {
    const scrolled = vi.spyOn(Element.prototype, "scrollIntoView");
    act(() => root.render(<SlashMenu menu={report(1)} />));
    const list = container.querySelector<HTMLElement>(".slash-menu")!;
    expect(list.getAttribute("role")).toBe("listbox");
    expect(list.getAttribute("aria-label")).toBe("Insert");
    expect(list.style).toMatchObject({ left: "40px", top: "124px", visibility: "visible" });
    const rows = [...list.querySelectorAll<HTMLElement>(".slash-menu-item")];
    expect(rows.map((row) => [row.getAttribute("role"), row.getAttribute("aria-selected"), row.textContent])).toEqual([
      ["option", "false", "▦Table"],
      ["option", "true", "—Divider"],
    ]);
    expect(scrolled.mock.contexts).toEqual([rows[1]]);
  });

  it("keeps the focus where it is on a press, selects on hover and chooses on click", () => {
    act(() => root.render(<SlashMenu menu={report(1)} />));
    const rows = [...container.querySelectorAll<HTMLElement>(".slash-menu-item")];
    const press = new MouseEvent("mousedown", { bubbles: true, cancelable: true });
    rows[0]!.dispatchEvent(press);
    expect(press.defaultPrevented).toBe(true);
    act(() => {
      rows[1]!.dispatchEvent(new MouseEvent("mousemove", { bubbles: true }));
      rows[0]!.dispatchEvent(new MouseEvent("mousemove", { bubbles: true }));
      rows[0]!.click();
    });
    expect(events).toEqual(["hover 0", "choose 0"]);
  });
});
