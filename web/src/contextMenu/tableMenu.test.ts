import { afterEach, describe, expect, it, vi } from "vitest";
import type { TableInfo } from "../editor/factory/types";
import type { MenuEntry, MenuItem } from "./types";
import { closeTableMenu, runTableMenuCommand, tableMenuEntries, tableMenuHook, tableMenuStore, type TableMenuCommand } from "./tableMenu";

const INFO: TableInfo = {
  rows: 2,
  cols: 1,
  row: 0,
  col: 0,
  align: "center",
  pos: 0,
  customWidths: true,
  customRowHeights: false,
  hasCellSelection: false,
};

const glyphs = ({ key }: { key: string }) => `Ctrl+${key.toUpperCase()}`;

function items(entries: MenuEntry<TableMenuCommand>[]): Map<string, MenuItem<TableMenuCommand>> {
  return new Map(entries.filter((e): e is MenuItem<TableMenuCommand> => e.kind === "item").map((e) => [e.key, e]));
}

afterEach(() => closeTableMenu());

describe("the table menu's entries", () => {
  it("lists the groups in order, separated", () => {
    const keys = tableMenuEntries(INFO, true, glyphs).map((e) => (e.kind === "item" ? e.key : "|"));
    expect(keys).toEqual([
      ...["cut", "copy", "paste", "|", "resize", "resetWidths", "resetRowHeights", "|"],
      ...["align-left", "align-center", "align-right", "|", "addRowAbove", "addRowBelow", "addColLeft", "addColRight", "|"],
      ...["deleteRow", "deleteCol", "deleteTable"],
    ]);
  });

  it.each<[string, Partial<TableInfo>, boolean, string[]]>([
    ["header row of a 2-row, 1-column table", {}, false, ["cut", "copy", "resetRowHeights", "addRowAbove", "deleteRow", "deleteCol"]],
    ["body row of a larger table with a selection", { rows: 3, cols: 2, row: 1, customRowHeights: true }, true, []],
  ])("disables what does not apply: %s", (_name, info, hasSelection, disabled) => {
    const found = [...items(tableMenuEntries({ ...INFO, ...info }, hasSelection, glyphs)).values()]
      .filter((i) => i.disabled)
      .map((i) => i.key);
    expect(found).toEqual(disabled);
  });

  it("checks the column's alignment and shows the shortcuts", () => {
    const byKey = items(tableMenuEntries(INFO, true, glyphs));
    expect(byKey.get("align-center")?.checked).toBe(true);
    expect(byKey.get("align-left")?.checked).toBeUndefined();
    expect(byKey.get("addRowBelow")?.hint).toBe("Ctrl+Enter");
    expect(byKey.get("deleteRow")?.hint).toBe("Ctrl+Shift+Backspace");
    expect(byKey.get("paste")?.hint).toBe("Ctrl+V");
  });
});

describe("the right-click hook", () => {
  const click = () => new MouseEvent("contextmenu", { clientX: 30, clientY: 40, cancelable: true });

  it("opens the menu at the pointer for a click in a cell", () => {
    const hook = tableMenuHook(() => ({ focusCellAt: () => true, getActiveState: () => ({ table: INFO }) as never }));
    const event = click();
    expect(hook(event)).toBe(true);
    expect(event.defaultPrevented).toBe(true);
    expect(tableMenuStore.getState().menu).toMatchObject({ x: 30, y: 40, info: INFO, grid: false });
  });

  it("leaves clicks outside cells to the editor's own menu", () => {
    const hook = tableMenuHook(() => ({ focusCellAt: () => false, getActiveState: () => ({ table: null }) as never }));
    expect(hook(click())).toBe(false);
    expect(tableMenuStore.getState().menu).toBeNull();
  });
});

describe("picking an entry", () => {
  const menu = { x: 1, y: 2, info: INFO, hasSelection: false, grid: false };
  const services = () => ({
    editor: { run: vi.fn(() => true), tableResizeLoss: vi.fn(() => 0), focus: vi.fn() },
    runEditAction: vi.fn(),
    reportError: vi.fn(),
  });

  it("runs the operation on the editor", async () => {
    const s = services();
    await runTableMenuCommand({ kind: "run", command: { type: "tableOp", op: "addColLeft" } }, menu, s);
    expect(s.editor.focus).toHaveBeenCalled();
    expect(s.editor.run).toHaveBeenCalledWith({ type: "tableOp", op: "addColLeft" });
  });

  it("hands cut, copy and paste to the edit actions", async () => {
    const s = services();
    await runTableMenuCommand({ kind: "edit", action: "paste" }, menu, s);
    expect(s.runEditAction).toHaveBeenCalledWith("paste");
  });

  it("turns the menu into the size grid for Resize Table…", async () => {
    await runTableMenuCommand({ kind: "resize" }, menu, services());
    expect(tableMenuStore.getState().menu).toMatchObject({ x: 1, y: 2, grid: true });
  });
});
