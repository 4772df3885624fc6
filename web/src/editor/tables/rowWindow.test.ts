// The row window on a simulated page: jsdom lays nothing out, so the rows of
// the table are stacked here the way a browser stacks them (separate borders,
// spacing between rows), from the display, class and height the window sets.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Node } from "@milkdown/kit/prose/model";
import { TextSelection } from "@milkdown/kit/prose/state";
import { addRowAfter, deleteRow } from "@milkdown/kit/prose/tables";
import type { EditorView } from "@milkdown/kit/prose/view";
import { createEditor } from "../index";
import type { EditorHandle } from "../index";
import { viewOf, whenLoaded } from "../factory/createEditor";
import { GAP_CLASS, ROW_WINDOW_MIN_ROWS, gapRuns, rowWindowOf, rowsToShow } from "./rowWindow";

describe("rowsToShow", () => {
  const pitches = [10, 10, 10, 10, 10, 10];
  it.each([
    ["rows overlapping the range", 15, 35, [], [false, true, true, true, false, false]],
    ["a range touching a row's edge takes it", 20, 20, [], [false, true, true, false, false, false]],
    ["pinned rows outside the range", 15, 25, [0, 5], [true, true, true, false, false, true]],
    ["a range beyond the table", 100, 200, [], [false, false, false, false, false, false]],
  ])("%s", (_name, from, to, pinned, want) => {
    expect(rowsToShow(pitches, from, to, new Set(pinned))).toEqual(want);
  });
});

describe("gapRuns", () => {
  it.each([
    ["one run, its pitches less one spacing", [true, false, false, true], [10, 20, 30, 10], 2, [{ first: 1, end: 3, height: 48 }]],
    [
      "runs between and after rendered rows",
      [true, false, true, false, false],
      [10, 12, 10, 12, 12],
      2,
      [
        { first: 1, end: 2, height: 10 },
        { first: 3, end: 5, height: 22 },
      ],
    ],
    ["nothing hidden", [true, true], [10, 10], 2, []],
    ["never a negative height", [true, false], [10, 1], 4, [{ first: 1, end: 2, height: 0 }]],
  ])("%s", (_name, shown, pitches, spacing, want) => {
    expect(gapRuns(shown, pitches, spacing)).toEqual(want);
  });
});

const VIEW_HEIGHT = 600;
const ROW = 30;
const TALL = 90;
const SPACING = 2;
/** Where the table starts inside the scrolled content. */
const TABLE_TOP = 100;

function hidden(el: Element): boolean {
  return (el as HTMLElement).style.display === "none";
}

function naturalHeight(row: Element): number {
  return (row.textContent ?? "").includes("tall") ? TALL : ROW;
}

function rowHeight(row: Element): number {
  const natural = naturalHeight(row);
  if (!row.classList.contains(GAP_CLASS)) return natural;
  return Math.max(natural, parseFloat((row as HTMLElement).style.getPropertyValue("--row-window-gap")) || 0);
}

function kids(parent: Element): Element[] {
  const out: Element[] = [];
  for (let el = parent.firstElementChild; el; el = el.nextElementSibling) out.push(el);
  return out;
}

/** Tops and heights of the rows (from the table's top) as the window set them, or with every row shown. */
function stack(body: Element, asSet: boolean): { boxes: Map<Element, { top: number; height: number }>; height: number } {
  const boxes = new Map<Element, { top: number; height: number }>();
  let y = 0;
  for (const row of kids(body)) {
    if (asSet && hidden(row)) continue;
    const height = asSet ? rowHeight(row) : naturalHeight(row);
    y += SPACING;
    boxes.set(row, { top: y, height });
    y += height;
  }
  return { boxes, height: y + SPACING };
}

let scroller: HTMLElement;
let root: HTMLElement;
let scrollTop = 0;
const editors: EditorHandle[] = [];

function tableBody(): Element | null {
  return root.querySelector(".ProseMirror table tbody");
}

beforeEach(() => {
  scroller = document.createElement("div");
  root = document.createElement("div");
  scroller.appendChild(root);
  document.body.appendChild(scroller);
  scrollTop = 0;
  Object.defineProperty(scroller, "clientHeight", { configurable: true, get: () => VIEW_HEIGHT });
  Object.defineProperty(scroller, "scrollTop", {
    configurable: true,
    get: () => scrollTop,
    set: (v: number) => {
      const body = tableBody();
      const max = body ? Math.max(0, TABLE_TOP + stack(body, true).height - VIEW_HEIGHT) : 0;
      scrollTop = Math.max(0, Math.min(max, v));
    },
  });
  const rect = (top: number, height: number) =>
    ({ top, bottom: top + height, left: 0, right: 700, width: 700, height, x: 0, y: top, toJSON() {} }) as DOMRect;
  const boxOf = (el: Element): DOMRect => {
    if (el === scroller) return rect(0, VIEW_HEIGHT);
    const body = tableBody();
    if (!body) return rect(0, 0);
    const laid = stack(body, true);
    if (el.tagName === "TABLE") return rect(TABLE_TOP - scrollTop, laid.height);
    const row = el.tagName === "TR" ? el : el.closest("tr");
    const box = row ? laid.boxes.get(row) : undefined;
    if (row && row.parentElement === body) return box ? rect(TABLE_TOP + box.top - scrollTop, box.height) : rect(0, 0);
    return rect(0, 0);
  };
  vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
    return boxOf(this);
  });
  vi.spyOn(Element.prototype, "getClientRects").mockImplementation(function (this: Element) {
    const box = boxOf(this);
    return (box.height > 0 ? [box] : []) as unknown as DOMRectList;
  });
  vi.spyOn(window, "getComputedStyle").mockImplementation(
    (el: Element) =>
      ({
        overflowY: el === scroller ? "auto" : "visible",
        paddingTop: "0px",
        marginTop: "0px",
        marginBottom: "0px",
        borderCollapse: "separate",
        borderSpacing: `${SPACING}px ${SPACING}px`,
      }) as unknown as CSSStyleDeclaration,
  );
});

afterEach(() => {
  for (const editor of editors.splice(0)) editor.destroy();
  vi.restoreAllMocks();
  document.body.innerHTML = "";
});

/** A table of `rows` rows (the header included); every 7th body row is three lines tall. */
function tableMarkdown(rows: number): string {
  const lines = ["| Name | Value | Note |", "| --- | --- | --- |"];
  for (let r = 1; r < rows; r++) lines.push(`| row ${r} | v${r} | ${r % 7 === 0 ? "tall" : "n"} ${r} |`);
  return `${lines.join("\n")}\n`;
}

async function open(rows: number): Promise<{ view: EditorView; editor: EditorHandle }> {
  const editor = await createEditor({ root, markdown: tableMarkdown(rows) });
  editors.push(editor);
  await whenLoaded(editor);
  const view = viewOf(editor)!;
  rowWindowOf(view)!.update();
  return { view, editor };
}

function scrollTo(view: EditorView, top: number): void {
  scroller.scrollTop = top;
  rowWindowOf(view)!.update();
}

const rows = () => kids(tableBody()!);
const rendered = () => rows().filter((row) => !hidden(row) && !row.classList.contains(GAP_CLASS));

/** The tallest stretch of the view no rendered row covers, within the table. */
function emptiest(): number {
  const laid = stack(tableBody()!, true);
  const from = Math.max(0, scrollTop - TABLE_TOP);
  const to = Math.min(scrollTop - TABLE_TOP + VIEW_HEIGHT, laid.height);
  let covered = from;
  let gap = 0;
  for (const row of rendered()) {
    const box = laid.boxes.get(row)!;
    if (box.top + box.height <= covered || box.top >= to) continue;
    gap = Math.max(gap, box.top - covered);
    covered = Math.max(covered, box.top + box.height + SPACING);
  }
  return Math.max(gap, to - covered);
}

function cellEnd(doc: Node, row: number): number {
  let pos = -1;
  doc.descendants((node, at) => {
    if (pos >= 0) return false;
    if (node.type.spec.tableRole === "table") {
      let offset = at + 1;
      for (let i = 0; i < row; i++) offset += node.child(i).nodeSize;
      // The end of the text of the row's first cell.
      pos = offset + 1 + node.child(row).firstChild!.nodeSize - 2;
      return false;
    }
    return true;
  });
  return pos;
}

describe("row window", { timeout: 60_000 }, () => {
  it("renders the rows near the view, the header and the last row, and leaves no stretch of the view empty", async () => {
    const { view } = await open(400);
    const all = rows();
    expect(all.length).toBe(400);
    expect(rendered().length).toBeLessThan(120);
    expect(hidden(all[0]!)).toBe(false);
    expect(hidden(all[399]!)).toBe(false);
    expect(emptiest()).toBeLessThan(ROW);
    expect(rowWindowOf(view)!.hiddenCount()).toBeGreaterThan(250);
  });

  it("keeps each rendered row where it would be with every row shown, scrolling down and back up", async () => {
    const { view } = await open(400);
    // Heights measured at another width are forgotten: the hidden rows are estimates until rendered.
    window.dispatchEvent(new Event("resize"));
    const body = tableBody()!;
    const natural = stack(body, false);
    for (let top = 0; top < natural.height; top += 2 * VIEW_HEIGHT - 100) {
      scrollTo(view, top);
      expect(emptiest()).toBeLessThan(ROW);
      const laid = stack(body, true);
      // Rows above were all measured on the way down: no estimate is left above the view.
      for (const row of rendered()) {
        const box = laid.boxes.get(row)!;
        if (box.top <= scrollTop - TABLE_TOP + VIEW_HEIGHT) expect(Math.abs(box.top - natural.boxes.get(row)!.top)).toBeLessThan(1);
      }
    }
    // Every row was measured on the way: the table has its natural height.
    expect(Math.abs(stack(body, true).height - natural.height)).toBeLessThan(2);
    scrollTo(view, 0);
    expect(emptiest()).toBeLessThan(ROW);
  });

  it("keeps a row in view still when rows rendered above it replace estimates by measurements", async () => {
    const { view } = await open(400);
    scrollTo(view, 12_000);
    // A new width: heights measured before no longer hold, and hidden rows are estimates.
    window.dispatchEvent(new Event("resize"));
    expect(emptiest()).toBeLessThan(ROW);
    // Scrolling up renders rows above the view, measured otherwise than estimated: the view stays on its row.
    const inView = rendered().find((row) => {
      const rect = row.getBoundingClientRect();
      return rect.top >= 0 && rect.bottom <= VIEW_HEIGHT;
    })!;
    const before = inView.getBoundingClientRect().top;
    const firstBefore = rows().indexOf(rendered()[1]!);
    scrollTo(view, scrollTop - 2 * VIEW_HEIGHT);
    expect(rows().indexOf(rendered()[1]!)).toBeLessThan(firstBefore);
    expect(Math.abs(inView.getBoundingClientRect().top - (before + 2 * VIEW_HEIGHT))).toBeLessThan(1);
    expect(emptiest()).toBeLessThan(ROW);
  });

  it("renders the row a selection goes into before the view puts it there", async () => {
    const { view } = await open(400);
    const target = rows()[300]!;
    expect(hidden(target)).toBe(true);
    let displayedWhenDrawn: boolean | null = null;
    // The view sets the DOM selection in its update, before plugin views run.
    const spy = vi.spyOn(view, "updateState").mockImplementation(function (this: EditorView, state) {
      displayedWhenDrawn = !hidden(target);
      spy.mockRestore();
      this.updateState(state);
    });
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, cellEnd(view.state.doc, 300))));
    expect(displayedWhenDrawn).toBe(true);
    expect(hidden(target)).toBe(false);
  });

  it("changes nothing in the document, its history or its dirty state", async () => {
    const { view, editor } = await open(400);
    const doc = view.state.doc;
    const markdown = editor.getMarkdown();
    for (const top of [3000, 9000, 0, 15_000]) scrollTo(view, top);
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, cellEnd(view.state.doc, 250))));
    // What the DOM observer saw is read now.
    (view as unknown as { domObserver: { flush(): void } }).domObserver.flush();
    expect(view.state.doc).toBe(doc);
    expect(editor.getMarkdown()).toBe(markdown);
    expect(editor.isDirty()).toBe(false);
  });

  it("places a row added or deleted among rendered rows and keeps the runs standing in for the hidden ones", async () => {
    const { view } = await open(400);
    scrollTo(view, 9000);
    const middle = rendered().find((row) => row.getBoundingClientRect().top > 200)!;
    const index = rows().indexOf(middle);
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, cellEnd(view.state.doc, index))));
    const before = middle.getBoundingClientRect().top;
    const height = stack(tableBody()!, true).height;
    addRowAfter(view.state, view.dispatch);
    expect(rows().length).toBe(401);
    expect(hidden(rows()[index + 1]!)).toBe(false);
    expect(middle.getBoundingClientRect().top).toBe(before);
    expect(stack(tableBody()!, true).height).toBe(height + ROW + SPACING);
    deleteRow(view.state, view.dispatch);
    expect(rows().length).toBe(400);
    expect(stack(tableBody()!, true).height).toBe(height);
    expect(emptiest()).toBeLessThan(ROW);
  });

  it("renders the row of the find bar's current match", async () => {
    const { editor } = await open(400);
    const target = rows()[350]!;
    expect(hidden(target)).toBe(true);
    editor.search.setQuery("v350", true);
    expect(editor.search.status()).toEqual({ current: 1, total: 1 });
    expect(hidden(target)).toBe(false);
  });

  it("renders a table of fewer rows whole", async () => {
    const { view } = await open(ROW_WINDOW_MIN_ROWS - 1);
    scrollTo(view, 2000);
    expect(rendered().length).toBe(ROW_WINDOW_MIN_ROWS - 1);
    expect(rowWindowOf(view)!.hiddenCount()).toBe(0);
  });
});
