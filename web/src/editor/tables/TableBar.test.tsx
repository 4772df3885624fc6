import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { editorsForTests, posOf, select, stubLayout } from "../../test/editors";
import { setLocale } from "../../i18n/translate";
import { resizeTableConfirmed } from "./resizeFlow";
import { TableBar, tableBarPosition } from "./TableBar";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const make = editorsForTests();

beforeAll(() => {
  stubLayout();
  setLocale("en");
});

const FILLED = "| a | b | c |\n| - | - | - |\n| 1 | 2 | 3 |\n";

describe("the resize flow", () => {
  it.each([
    ["declined: nothing changes", false, FILLED, 1],
    ["confirmed: the column goes", true, "| a | b |\n| - | - |\n| 1 | 2 |\n", 1],
  ])("shrinking over filled cells asks first; %s", async (_name, answer, expected, asked) => {
    const { editor, view } = await make(FILLED);
    select(view, posOf(view, "a") + 1);
    const ask = vi.fn(async () => answer);
    expect(await resizeTableConfirmed(editor, 2, 2, ask)).toBe(answer);
    expect(ask).toHaveBeenCalledTimes(asked);
    expect(ask).toHaveBeenCalledWith("This will delete 2 non-empty cells. Continue?");
    expect(editor.getMarkdown()).toBe(expected);
  });

  it("does not ask when only empty cells go", async () => {
    const { editor, view } = await make("| a |   |\n| - | - |\n| 1 |   |\n");
    select(view, posOf(view, "a") + 1);
    const ask = vi.fn(async () => false);
    expect(await resizeTableConfirmed(editor, 2, 1, ask)).toBe(true);
    expect(ask).not.toHaveBeenCalled();
    expect(editor.getMarkdown()).toBe("| a |\n| - |\n| 1 |\n");
  });
});

describe("the table bar", () => {
  let container: HTMLElement;
  let root: Root;
  beforeEach(() => {
    container = document.createElement("div");
    document.body.appendChild(container);
    root = createRoot(container);
  });
  afterEach(() => act(() => root.unmount()));

  it("sits 34 px above the table, never above the content's top", () => {
    const content = new DOMRect(0, 100, 800, 600);
    expect(tableBarPosition(new DOMRect(40, 300, 200, 80), content, 0, 0)).toEqual({ top: 166, left: 40 });
    expect(tableBarPosition(new DOMRect(40, 110, 200, 80), content, 0, 0)).toEqual({ top: 0, left: 40 });
    expect(tableBarPosition(new DOMRect(40, 110, 200, 80), content, 500, 0)).toEqual({ top: 476, left: 40 });
  });

  it("runs its buttons on the editor, disabled where the operation does not apply", async () => {
    const run = vi.fn(() => true);
    const editor = { run, tableRect: () => new DOMRect(0, 50, 100, 40), tableResizeLoss: () => 0 };
    const info = {
      rows: 2,
      cols: 2,
      row: 0,
      col: 1,
      align: "right" as const,
      pos: 0,
      customWidths: false,
      customRowHeights: false,
      hasCellSelection: false,
    };
    act(() => root.render(<TableBar editor={editor} info={info} content={container} ask={async () => true} />));
    const bar = container.querySelector<HTMLElement>(".table-bar")!;
    expect(bar.getAttribute("role")).toBe("toolbar");
    expect(bar.getAttribute("aria-label")).toBe("Table");
    const button = (label: string) => bar.querySelector<HTMLButtonElement>(`button[aria-label="${label}"]`)!;
    expect(button("Insert Row Above").disabled).toBe(true);
    expect(button("Delete Row").disabled).toBe(true);
    expect(button("Align Right").getAttribute("aria-pressed")).toBe("true");
    expect(button("Insert Row Below").title).toBe("Insert Row Below (Ctrl+Enter)");
    act(() => button("Insert Column Right").click());
    expect(run).toHaveBeenCalledWith({ type: "tableOp", op: "addColRight" });
  });

  it("resizes from the size grid", async () => {
    const run = vi.fn(() => true);
    const editor = { run, tableRect: () => new DOMRect(0, 50, 100, 40), tableResizeLoss: () => 0 };
    const info = {
      rows: 2,
      cols: 2,
      row: 0,
      col: 0,
      align: null,
      pos: 0,
      customWidths: false,
      customRowHeights: false,
      hasCellSelection: false,
    };
    act(() => root.render(<TableBar editor={editor} info={info} content={container} ask={async () => true} />));
    act(() => container.querySelector<HTMLButtonElement>(".tb-btn-dropdown")!.click());
    const grid = container.querySelector<HTMLElement>(".tb-grid")!;
    expect(grid.querySelector(".tb-grid-label")!.textContent).toBe("2 × 2");
    await act(async () => grid.querySelector<HTMLElement>('[aria-label="4 × 3"]')!.click());
    expect(run).toHaveBeenCalledWith({ type: "tableResize", rows: 4, cols: 3 });
    expect(container.querySelector(".tb-grid")).toBeNull();
  });
});
