// Tables pasted from other programs: the document's tables have no merged
// cells, one alignment per column and plain header text, so before the
// editor reads pasted HTML each table in it is brought into that shape.
// Merged cells are split into empty ones, each column takes one alignment,
// and header cells set entirely in bold lose the bold (a header row is
// shown bold anyway, and the bold would be written into the file).
//
// The HTML is read in an inert document (DOMParser): nothing of it runs and
// nothing is fetched while it is examined.

import { Plugin, PluginKey } from "@milkdown/kit/prose/state";

type Alignment = "center" | "right";

function alignmentOf(cell: HTMLTableCellElement): Alignment | null {
  for (const value of [cell.getAttribute("align") ?? "", cell.style.textAlign]) {
    const candidate = value.trim().toLowerCase();
    if (candidate === "center" || candidate === "right") return candidate;
  }
  return null;
}

function spanOf(cell: HTMLTableCellElement, name: "colspan" | "rowspan"): number {
  const value = Number.parseInt(cell.getAttribute(name) ?? "1", 10);
  // A rowspan of 0 means "to the end of the section"; the rows present bound it.
  if (name === "rowspan" && value === 0) return Number.MAX_SAFE_INTEGER;
  return Number.isFinite(value) && value > 1 ? Math.min(value, 1000) : 1;
}

/** Splits every merged cell of `table`; returns its grid of cells, row by row. */
function splitMergedCells(table: HTMLTableElement): HTMLTableCellElement[][] {
  const rows = Array.from(table.rows);
  const grid: (HTMLTableCellElement | undefined)[][] = rows.map(() => []);
  rows.forEach((row, r) => {
    let col = 0;
    for (const cell of Array.from(row.cells)) {
      while (grid[r]![col]) col++;
      const colspan = spanOf(cell, "colspan");
      const rowspan = Math.min(spanOf(cell, "rowspan"), rows.length - r);
      cell.removeAttribute("colspan");
      cell.removeAttribute("rowspan");
      for (let dr = 0; dr < rowspan; dr++) {
        for (let dc = 0; dc < colspan; dc++) {
          const at = dr === 0 && dc === 0 ? cell : table.ownerDocument.createElement(cell.tagName.toLowerCase() as "td");
          grid[r + dr]![col + dc] = at as HTMLTableCellElement;
        }
      }
      col += colspan;
    }
  });
  // Each row is rebuilt in column order: the original cells and the new empty ones.
  return rows.map((row, r) => {
    const cells = grid[r]!.filter((cell): cell is HTMLTableCellElement => cell !== undefined);
    for (const cell of Array.from(row.cells)) cell.remove();
    for (const cell of cells) row.appendChild(cell);
    return cells;
  });
}

/** Gives every cell of each column one alignment: the first cell's, else the one all other filled cells share. */
function alignColumns(grid: HTMLTableCellElement[][]): void {
  const width = Math.max(0, ...grid.map((row) => row.length));
  for (let c = 0; c < width; c++) {
    const column = grid.map((row) => row[c]).filter((cell): cell is HTMLTableCellElement => cell !== undefined);
    if (column.length === 0) continue;
    let alignment = alignmentOf(column[0]!);
    if (alignment === null) {
      const others = column.slice(1).filter((cell) => (cell.textContent ?? "").trim() !== "");
      const shared = others.map(alignmentOf);
      if (shared.length > 0 && shared.every((a) => a !== null && a === shared[0])) alignment = shared[0]!;
    }
    for (const cell of column) {
      cell.removeAttribute("align");
      cell.style.textAlign = alignment ?? "";
      if (cell.getAttribute("style") === "") cell.removeAttribute("style");
    }
  }
}

function weightIsBold(weight: string): boolean | null {
  const value = weight.trim().toLowerCase();
  if (value === "") return null;
  if (value === "bold" || value === "bolder") return true;
  const number = Number(value);
  return Number.isFinite(number) ? number >= 600 : false;
}

/** Whether the text node is bold by the markup between it and `cell` (the cell's own default weight aside). */
function textIsBold(text: globalThis.Node, cell: HTMLElement): boolean {
  for (let el = text.parentElement; el && el !== cell; el = el.parentElement) {
    const weight = weightIsBold(el.style.fontWeight);
    if (weight !== null) return weight;
    if (el.tagName === "B" || el.tagName === "STRONG") return true;
  }
  return weightIsBold(cell.style.fontWeight) === true;
}

/** Unwraps the bold of a header cell whose whole text is bold. */
function unboldHeader(cell: HTMLTableCellElement): void {
  const walker = cell.ownerDocument.createTreeWalker(cell, 4 /* NodeFilter.SHOW_TEXT */);
  let any = false;
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if ((node.textContent ?? "").trim() === "") continue;
    if (!textIsBold(node, cell)) return;
    any = true;
  }
  if (!any) return;
  for (const bold of Array.from(cell.querySelectorAll("b, strong"))) bold.replaceWith(...Array.from(bold.childNodes));
  for (const el of [cell, ...Array.from(cell.querySelectorAll<HTMLElement>("[style]"))]) {
    el.style.fontWeight = "";
    if (el.getAttribute("style") === "") el.removeAttribute("style");
  }
}

/** `html` with each of its tables normalised; unchanged when it holds no table. */
export function normalisePastedTables(html: string): string {
  if (!/<table[\s>]/i.test(html)) return html;
  const doc = new DOMParser().parseFromString(html, "text/html");
  const tables = Array.from(doc.querySelectorAll("table"));
  if (tables.length === 0) return html;
  for (const table of tables) {
    const grid = splitMergedCells(table);
    alignColumns(grid);
    for (const row of grid) for (const cell of row) if (cell.tagName === "TH") unboldHeader(cell);
  }
  return doc.body.innerHTML;
}

export const tablePasteKey = new PluginKey("quelnor-table-paste");

/**
 * Pasted HTML holding a table is normalised and pasted again through the
 * editor: the clean-up of pasted HTML, which runs first, would drop the
 * cells' "align" attributes before a later transform could read them.
 */
export function tablePastePlugin(): Plugin {
  return new Plugin({
    key: tablePasteKey,
    props: {
      handleDOMEvents: {
        paste: (view, event) => {
          const html = event.clipboardData?.getData("text/html") ?? "";
          if (!html || !/<table[\s>]/i.test(html) || view.composing) return false;
          // In code the plain text is pasted; the editor does that itself.
          if (view.state.selection.$from.parent.type.spec.code) return false;
          event.preventDefault();
          view.pasteHTML(normalisePastedTables(html), event);
          return true;
        },
      },
    },
  });
}
