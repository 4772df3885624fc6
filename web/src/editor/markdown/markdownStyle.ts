// The author's Markdown habits, read from a file line by line before the first
// save so that the writer can use them instead of its own defaults. Every
// observation is a vote; a field's value is the one with the most votes (the
// first seen wins a tie); a field nobody voted for stays absent.

import { displayWidth } from "./displayWidth";
import { frontMatterRange } from "./frontMatter";
import type { Node as ProseNode } from "@milkdown/kit/prose/model";

export interface TableStyle {
  padded?: boolean;
  delimiterPadded?: boolean;
  aligned?: boolean;
  edges?: boolean;
  delimiter?: number;
  minWidth?: number;
  columns?: number[];
  delimiters?: number[];
}

export interface MarkdownStyle {
  bullet?: "-" | "*" | "+";
  bulletOther?: "-" | "*" | "+";
  bulletOrdered?: "." | ")";
  incrementListMarker?: boolean;
  listItemIndent?: "one" | "tab" | "mixed";
  listTabs?: boolean;
  rule?: "-" | "*" | "_";
  ruleRepetition?: number;
  ruleSpaces?: boolean;
  setext?: boolean;
  setextUnderline?: "fit" | "width" | number;
  closeAtx?: boolean;
  fence?: "`" | "~";
  /** An empty code block is written with one empty line between its fences (the editor shows it as one). */
  emptyCodeLine?: boolean;
  breakSpaces?: boolean;
  blockquoteSpace?: boolean;
  quote?: '"' | "'";
  table?: TableStyle;
  /** The file's line ending when most of its lines end in "\r\n" or a lone "\r" (absent: a line feed). */
  lineEnding?: "\r\n" | "\r";
}

class Votes<T> {
  private readonly counts = new Map<T, number>();

  vote(value: T): void {
    this.counts.set(value, (this.counts.get(value) ?? 0) + 1);
  }

  /** Most votes; Map order is first-seen order, so the earliest wins a tie. */
  winner(): T | undefined {
    let best: T | undefined;
    let bestCount = 0;
    for (const [value, count] of this.counts) {
      if (count > bestCount) {
        best = value;
        bestCount = count;
      }
    }
    return best;
  }
}

interface Line {
  /** Text after the blockquote prefixes. */
  text: string;
  depth: number;
}

interface OpenList {
  column: number;
  ordered: boolean;
  marker: string;
  number: number;
  depth: number;
}

interface TableRows {
  rows: string[];
  delimiter: string;
  depth: number;
}

const FENCE_OPEN = /^(`{3,}|~{3,})(.*)$/;
const HTML_START = /^<(?:\/?[A-Za-z][A-Za-z0-9-]*(?:[\s/>]|$)|!--|\?|![A-Za-z])/;
const ATX = /^(#{1,6})(?:[ \t]|$)/;
const LIST_ITEM = /^([-+*]|(\d{1,9})([.)]))([ \t]+|$)/;
const DELIMITER_CELL = /^[ \t]*:?-+:?[ \t]*$/;

function splitLines(text: string): string[] {
  return text.split(/\r\n|\n|\r/);
}

/** Strips blockquote prefixes; votes `blockquoteSpace` for every ">" followed by text. */
function stripQuotes(raw: string, blockquoteSpace: Votes<boolean> | null): Line {
  let text = raw;
  let depth = 0;
  for (;;) {
    const match = /^ {0,3}>/.exec(text);
    if (!match) break;
    depth++;
    const rest = text.slice(match[0].length);
    const next = rest.charAt(0);
    if (blockquoteSpace && next !== "" && next !== ">") blockquoteSpace.vote(next === " " || next === "\t");
    text = next === " " ? rest.slice(1) : rest;
  }
  return { text, depth };
}

/** Leading indentation in columns (tabs to the next multiple of 4) and its length in characters. */
function indentation(text: string): { columns: number; length: number; tab: boolean } {
  let columns = 0;
  let length = 0;
  let tab = false;
  while (length < text.length) {
    const c = text.charAt(length);
    if (c === " ") columns++;
    else if (c === "\t") {
      columns += 4 - (columns % 4);
      tab = true;
    } else break;
    length++;
  }
  return { columns, length, tab };
}

function isBlank(text: string): boolean {
  return /^[ \t]*$/.test(text);
}

/** Removes code spans: a backtick run closed by the next run of the same length. */
function withoutCodeSpans(text: string): string {
  let out = "";
  let i = 0;
  while (i < text.length) {
    if (text.charAt(i) !== "`") {
      out += text.charAt(i++);
      continue;
    }
    let run = i;
    while (text.charAt(run) === "`") run++;
    const length = run - i;
    let search = run;
    let close = -1;
    while (search < text.length) {
      const at = text.indexOf("`", search);
      if (at < 0) break;
      let end = at;
      while (text.charAt(end) === "`") end++;
      if (end - at === length) {
        close = end;
        break;
      }
      search = end;
    }
    if (close < 0) {
      out += text.slice(i, run);
      i = run;
    } else {
      i = close;
    }
  }
  return out;
}

/** After a destination starting at `from`: the quote character of a following title, if any. */
function titleQuoteAfter(text: string, from: number): '"' | "'" | null {
  let i = from;
  if (text.charAt(i) === "<") {
    const close = text.indexOf(">", i);
    if (close < 0) return null;
    i = close + 1;
  } else {
    while (i < text.length && !/[ \t()]/.test(text.charAt(i))) i++;
  }
  const ws = /^[ \t]+/.exec(text.slice(i));
  if (!ws) return null;
  const quote = text.charAt(i + ws[0].length);
  return quote === '"' || quote === "'" ? quote : null;
}

function voteTitles(text: string, quote: Votes<'"' | "'">): void {
  const line = withoutCodeSpans(text);
  let at = line.indexOf("](");
  while (at >= 0) {
    const q = titleQuoteAfter(line, at + 2);
    if (q) quote.vote(q);
    at = line.indexOf("](", at + 2);
  }
  const trimmed = line.trimStart();
  if (trimmed.startsWith("[") && !trimmed.startsWith("[^")) {
    const close = trimmed.indexOf("]");
    if (close > 0 && trimmed.charAt(close + 1) === ":") {
      const rest = trimmed.slice(close + 2);
      const ws = /^[ \t]*/.exec(rest)![0].length;
      const q = titleQuoteAfter(rest, ws);
      if (q) quote.vote(q);
    }
  }
}

/** Cells of a table row, split at unescaped pipes; outer pipes removed. */
function splitCells(row: string): { cells: string[]; edges: boolean } {
  const text = row.trim();
  const parts: string[] = [];
  let cell = "";
  for (let i = 0; i < text.length; i++) {
    const c = text.charAt(i);
    if (c === "\\" && i + 1 < text.length) {
      cell += c + text.charAt(++i);
    } else if (c === "|") {
      parts.push(cell);
      cell = "";
    } else cell += c;
  }
  parts.push(cell);
  const edges = text.startsWith("|");
  if (edges) parts.shift();
  if (text.endsWith("|") && !text.endsWith("\\|") && parts.length > 0) parts.pop();
  return { cells: parts, edges };
}

function rawCells(row: string): string[] {
  // Cells with their blanks, as written between the pipes.
  const leading = /^[ \t]*/.exec(row)![0].length;
  const text = row.slice(leading).replace(/[ \t]+$/, "");
  const parts: string[] = [];
  let cell = "";
  for (let i = 0; i < text.length; i++) {
    const c = text.charAt(i);
    if (c === "\\" && i + 1 < text.length) {
      cell += c + text.charAt(++i);
    } else if (c === "|") {
      parts.push(cell);
      cell = "";
    } else cell += c;
  }
  parts.push(cell);
  if (text.startsWith("|")) parts.shift();
  if (text.endsWith("|") && !text.endsWith("\\|") && parts.length > 0) parts.pop();
  return parts;
}

function isDelimiterRow(text: string): number {
  if (!text.includes("-")) return -1;
  const { cells } = splitCells(text);
  if (cells.length === 0 || !cells.every((cell) => DELIMITER_CELL.test(cell))) return -1;
  return cells.length;
}

export type LineEnding = "\n" | "\r\n" | "\r";

const LINE_ENDING = /\r\n?|\n/g;

/** The line ending most of `text`'s lines end in (the first seen wins a tie); null when it has none. */
export function dominantLineEnding(text: string): LineEnding | null {
  const counts = new Map<LineEnding, number>();
  LINE_ENDING.lastIndex = 0;
  for (let m = LINE_ENDING.exec(text); m; m = LINE_ENDING.exec(text)) {
    const eol = m[0] as LineEnding;
    counts.set(eol, (counts.get(eol) ?? 0) + 1);
  }
  let best: LineEnding | null = null;
  let most = 0;
  // Map order is first-seen order, so a tie keeps the earlier one.
  for (const [eol, n] of counts) {
    if (n > most) {
      best = eol;
      most = n;
    }
  }
  return best;
}

export function sniffMarkdownStyle(text: string): MarkdownStyle {
  return finishSniff(sniffInSteps(text));
}

/** Runs a sniff begun with `sniffInSteps` to its end, wherever it stands. */
export function finishSniff(steps: Generator<void, MarkdownStyle>): MarkdownStyle {
  for (;;) {
    const next = steps.next();
    if (next.done) return next.value;
  }
}

/** Lines read between two pauses of `sniffInSteps`. */
const LINES_PER_STEP = 1024;

/** `sniffMarkdownStyle` a step at a time: pauses every so many lines, so that a long text can be read in slices. */
export function* sniffInSteps(text: string): Generator<void, MarkdownStyle> {
  const bullet = new Votes<"-" | "*" | "+">();
  const bulletOther = new Votes<"-" | "*" | "+">();
  const bulletOrdered = new Votes<"." | ")">();
  const increment = new Votes<boolean>();
  const itemIndent = new Votes<"one" | "tab">();
  const listTabs = new Votes<boolean>();
  const rule = new Votes<"-" | "*" | "_">();
  const ruleRepetition = new Votes<number>();
  const ruleSpaces = new Votes<boolean>();
  const setext = new Votes<boolean>();
  const setextUnderline = new Votes<"fit" | "width" | number>();
  const closeAtx = new Votes<boolean>();
  const fence = new Votes<"`" | "~">();
  const emptyCodeLine = new Votes<boolean>();
  const breakSpaces = new Votes<boolean>();
  const blockquoteSpace = new Votes<boolean>();
  const quote = new Votes<'"' | "'">();
  const padded = new Votes<boolean>();
  const delimiterPadded = new Votes<boolean>();
  const aligned = new Votes<boolean>();
  const edges = new Votes<boolean>();
  const delimiter = new Votes<number>();
  let minWidth: number | undefined;
  let columns: number[] | undefined;
  let delimiters: number[] | undefined;
  let tables = 0;

  const lines = splitLines(text);
  let index = 0;
  const front = frontMatterRange(text);
  if (front) index = front.closingLine + 1;

  let fenceChar = "";
  let fenceLength = 0;
  let fenceIndent = 0;
  // The open fence's lines so far, and whether its only line reads as no text.
  let fenceLines = 0;
  let fenceEmptyLine = false;
  let inMath = false;
  let html: "comment" | "block" | null = null;
  let prevParagraph = false;
  let prevParagraphText = "";
  // Column a line needs to continue the paragraph above (list item content).
  let prevParagraphColumn = 0;
  let prevBlank = true;
  let prevIndentedCode = false;
  let lists: OpenList[] = [];

  const closeParagraph = () => {
    prevParagraph = false;
    prevParagraphText = "";
  };

  const sniffTable = (table: TableRows) => {
    tables++;
    const allRows = [table.rows[0]!, table.delimiter, ...table.rows.slice(1)];
    const split = allRows.map((row) => splitCells(row));
    edges.vote(split.every((row) => row.edges));
    const delimiterCells = rawCells(table.delimiter);
    const delimiterHasBlank = /[ \t]\||\|[ \t]/.test(table.delimiter);
    delimiterPadded.vote(delimiterHasBlank);
    let yes = 0;
    let no = 0;
    for (const row of [table.rows[0]!, ...table.rows.slice(1)]) {
      const { edges: rowEdges } = splitCells(row);
      const cells = rawCells(row);
      cells.forEach((cell, i) => {
        if (i === 0 && !rowEdges) return;
        if (cell.trim() === "") return;
        if (/^[ \t]/.test(cell)) yes++;
        else no++;
      });
    }
    const isPadded = yes > no ? true : no > yes ? false : delimiterHasBlank;
    padded.vote(isPadded);

    const raw = allRows.map(rawCells);
    const width = raw[0]!.length;
    // Columns whose cells have one display width in every row are padded to
    // line up; equal lengths alone (wide characters counted once) are not.
    let widthsEqual = raw.every((row) => row.length === width);
    if (widthsEqual) {
      for (let c = 0; c < width && widthsEqual; c++) {
        const w = displayWidth(raw[0]![c]!);
        for (const row of raw) if (displayWidth(row[c]!) !== w) widthsEqual = false;
      }
    }
    let judgedAligned = false;
    if (widthsEqual) {
      const header = raw[0]!.map((cell) => displayWidth(cell));
      const pad = isPadded ? 2 : 0;
      const evidence = raw.some((row, r) => r !== 1 && row.some((cell, c) => displayWidth(cell.trim()) + pad < header[c]!));
      if (evidence) {
        aligned.vote(true);
        judgedAligned = true;
      }
      const smallest = Math.min(...header);
      minWidth = minWidth === undefined ? smallest : Math.min(minWidth, smallest);
      if (tables === 1) columns = header;
    } else {
      aligned.vote(false);
    }
    const dashCells = delimiterCells.map((cell) => cell.trim().length);
    if (!judgedAligned) for (const length of dashCells) delimiter.vote(length);
    if (tables === 1) delimiters = dashCells;
  };

  let read = 0;
  while (index < lines.length) {
    if (++read % LINES_PER_STEP === 0) yield;
    const raw = lines[index]!;
    const line = stripQuotes(raw, null);
    const content = line.text;
    const ind = indentation(content);
    const trimmed = content.slice(ind.length);
    const blank = trimmed === "" || isBlank(trimmed);

    // Fenced code: nothing counts until the closing fence.
    if (fenceChar) {
      const t = content.trim();
      if (t.length >= fenceLength && [...t].every((c) => c === fenceChar)) {
        fenceChar = "";
        // Both forms read as an empty block; which one the author writes is a habit.
        if (fenceLines === 0) emptyCodeLine.vote(false);
        else if (fenceLines === 1 && fenceEmptyLine) emptyCodeLine.vote(true);
      } else {
        fenceLines++;
        // Spaces up to the fence's own indentation are not part of the code.
        fenceEmptyLine = /^ *$/.test(content) && content.length <= fenceIndent;
      }
      index++;
      continue;
    }
    if (inMath) {
      if (content.replace(/[ \t]+$/, "").endsWith("$$")) inMath = false;
      index++;
      continue;
    }
    if (html) {
      if (html === "comment" ? content.includes("-->") : blank) {
        html = null;
        if (blank) {
          prevBlank = true;
          closeParagraph();
        }
      }
      index++;
      continue;
    }

    stripQuotes(raw, blockquoteSpace);
    if (blank) {
      prevBlank = true;
      closeParagraph();
      index++;
      continue;
    }

    const inList = lists.length > 0;
    // A line at column 0 after a blank line that is no list item ends the list context.
    const item = ind.columns < 4 || inList ? LIST_ITEM.exec(trimmed) : null;
    if (inList && prevBlank && ind.columns === 0 && !item) lists = [];

    // Indented code outside lists.
    if (!lists.length && ind.columns >= 4 && (prevBlank || prevIndentedCode) && !prevParagraph) {
      prevIndentedCode = true;
      prevBlank = false;
      index++;
      continue;
    }
    prevIndentedCode = false;

    if (lists.length && ind.columns > 0) listTabs.vote(ind.tab);

    if (ind.columns < 4) {
      // Fence.
      const fenceMatch = FENCE_OPEN.exec(trimmed);
      if (fenceMatch && !(fenceMatch[1]!.startsWith("`") && fenceMatch[2]!.includes("`"))) {
        fenceChar = fenceMatch[1]!.charAt(0);
        fenceLength = fenceMatch[1]!.length;
        fenceIndent = ind.length;
        fenceLines = 0;
        fence.vote(fenceChar as "`" | "~");
        closeParagraph();
        prevBlank = false;
        index++;
        continue;
      }
      // Math block.
      if (trimmed.startsWith("$$")) {
        const later = trimmed.indexOf("$$", 2);
        const oneLine = later >= 0 && !isBlank(trimmed.slice(2, later));
        if (!oneLine) {
          inMath = true;
          closeParagraph();
          prevBlank = false;
          index++;
          continue;
        }
      }
      // HTML block.
      if (!prevParagraph && HTML_START.test(trimmed)) {
        if (trimmed.startsWith("<!--")) {
          if (!trimmed.includes("-->", 4)) html = "comment";
        } else html = "block";
        closeParagraph();
        prevBlank = false;
        index++;
        continue;
      }
    }

    // Setext underline.
    if (prevParagraph && ind.columns < prevParagraphColumn + 4 && ind.columns >= prevParagraphColumn && /^(=+|-+)[ \t]*$/.test(trimmed)) {
      const underline = trimmed.replace(/[ \t]+$/, "").length;
      const above = prevParagraphText.trim();
      setext.vote(true);
      if (underline === above.length) setextUnderline.vote("fit");
      else if (underline === displayWidth(above)) setextUnderline.vote("width");
      else setextUnderline.vote(underline);
      closeParagraph();
      prevBlank = false;
      index++;
      continue;
    }

    // Thematic break.
    if ((ind.columns < 4 || inList) && /^([-*_])(?:[ \t]*\1){2,}[ \t]*$/.test(trimmed)) {
      const char = trimmed.charAt(0) as "-" | "*" | "_";
      const body = trimmed.replace(/[ \t]+$/, "");
      rule.vote(char);
      ruleRepetition.vote([...body].filter((c) => c === char).length);
      ruleSpaces.vote(/[ \t]/.test(body));
      closeParagraph();
      prevBlank = false;
      index++;
      continue;
    }

    // ATX heading.
    const atx = ind.columns < 4 ? ATX.exec(trimmed) : null;
    if (atx) {
      const rest = trimmed.slice(atx[1]!.length).trim();
      const closing = /(?:^|[ \t])#+$/.test(rest);
      const contentText = rest.replace(/(?:^|[ \t]+)#+$/, "").trim();
      if (contentText !== "") {
        closeAtx.vote(closing);
        if (atx[1]!.length <= 2) setext.vote(false);
      }
      voteTitles(trimmed, quote);
      closeParagraph();
      prevBlank = false;
      index++;
      continue;
    }

    // Table: this line and a delimiter row with as many cells below it.
    if (trimmed.includes("|") && index + 1 < lines.length) {
      const nextLine = stripQuotes(lines[index + 1]!, null);
      const cells = splitCells(trimmed).cells.length;
      if (nextLine.depth === line.depth && isDelimiterRow(nextLine.text) === cells) {
        const rows = [content];
        // Quote votes of the delimiter row.
        stripQuotes(lines[index + 1]!, blockquoteSpace);
        let k = index + 2;
        while (k < lines.length) {
          const row = stripQuotes(lines[k]!, null);
          if (row.depth !== line.depth || isBlank(row.text) || !row.text.includes("|")) break;
          stripQuotes(lines[k]!, blockquoteSpace);
          rows.push(row.text);
          k++;
        }
        for (const row of rows) voteTitles(row, quote);
        sniffTable({ rows, delimiter: nextLine.text, depth: line.depth });
        closeParagraph();
        prevBlank = false;
        index = k;
        continue;
      }
    }

    // List item.
    if (item) {
      const ordered = item[2] !== undefined;
      const number = ordered ? Number(item[2]) : 0;
      // An ordered item cannot interrupt a paragraph, unless it is item 1 or
      // the next item of the list that paragraph belongs to.
      const continuesList = lists.some((l) => l.ordered && l.depth === line.depth && l.column === ind.columns);
      const counts = !ordered || !prevParagraph || number === 1 || continuesList;
      if (counts) {
        const marker = ordered ? item[3]! : item[1]!;
        if (ordered) bulletOrdered.vote(marker as "." | ")");
        else bullet.vote(marker as "-" | "*" | "+");
        const blanks = item[4] ?? "";
        const rest = trimmed.slice(item[0].length);
        if (rest.trim() !== "" && !blanks.includes("\t")) {
          const markerLength = item[1]!.length;
          if (blanks.length === 1) itemIndent.vote("one");
          else if (blanks.length >= 2 && blanks.length <= 4 && (markerLength + blanks.length) % 4 === 0) itemIndent.vote("tab");
        }
        const column = ind.columns;
        while (lists.length) {
          const top = lists[lists.length - 1]!;
          if (top.depth > line.depth || (top.depth === line.depth && top.column > column)) lists.pop();
          else break;
        }
        const top = lists[lists.length - 1];
        if (top && top.depth === line.depth && top.column === column) {
          if (top.ordered === ordered && top.marker === marker) {
            if (ordered) {
              if (number === top.number) increment.vote(false);
              else if (number === top.number + 1) increment.vote(true);
              top.number = number;
            }
          } else {
            if (!top.ordered && !ordered && top.marker !== marker) bulletOther.vote(marker as "-" | "*" | "+");
            lists[lists.length - 1] = { column, ordered, marker, number, depth: line.depth };
          }
        } else {
          lists.push({ column, ordered, marker, number, depth: line.depth });
        }
        voteTitles(rest, quote);
        prevBlank = false;
        if (rest.trim() !== "") {
          prevParagraph = true;
          prevParagraphText = rest;
          prevParagraphColumn = column + item[0].length;
        } else closeParagraph();
        index++;
        continue;
      }
    }

    // Paragraph text.
    voteTitles(trimmed, quote);
    if (prevParagraph) {
      const before = prevParagraphText;
      if (/ {2,}$/.test(before)) breakSpaces.vote(true);
      else {
        const backslashes = /\\+$/.exec(before)?.[0].length ?? 0;
        if (backslashes % 2 === 1) breakSpaces.vote(false);
      }
    }
    if (!prevParagraph) prevParagraphColumn = lists.length ? ind.columns : 0;
    prevParagraph = true;
    prevParagraphText = trimmed;
    prevBlank = false;
    index++;
  }

  const style: MarkdownStyle = {};
  const set = <K extends keyof MarkdownStyle>(key: K, value: MarkdownStyle[K] | undefined) => {
    if (value !== undefined) style[key] = value;
  };
  set("bullet", bullet.winner());
  set("bulletOther", bulletOther.winner());
  set("bulletOrdered", bulletOrdered.winner());
  set("incrementListMarker", increment.winner());
  set("listItemIndent", itemIndent.winner());
  set("listTabs", listTabs.winner());
  set("rule", rule.winner());
  set("ruleRepetition", ruleRepetition.winner());
  set("ruleSpaces", ruleSpaces.winner());
  set("setext", setext.winner());
  set("setextUnderline", setextUnderline.winner());
  set("closeAtx", closeAtx.winner());
  set("fence", fence.winner());
  set("emptyCodeLine", emptyCodeLine.winner());
  set("breakSpaces", breakSpaces.winner());
  set("blockquoteSpace", blockquoteSpace.winner());
  set("quote", quote.winner());
  const eol = dominantLineEnding(text);
  if (eol !== null && eol !== "\n") style.lineEnding = eol;

  const table: TableStyle = {};
  const setTable = <K extends keyof TableStyle>(key: K, value: TableStyle[K] | undefined) => {
    if (value !== undefined) table[key] = value;
  };
  setTable("padded", padded.winner());
  setTable("delimiterPadded", delimiterPadded.winner());
  setTable("aligned", aligned.winner());
  setTable("edges", edges.winner());
  setTable("delimiter", delimiter.winner());
  setTable("minWidth", minWidth);
  if (tables === 1) {
    setTable("columns", columns);
    setTable("delimiters", delimiters);
  }
  if (Object.keys(table).length > 0) style.table = table;
  return style;
}

/**
 * The style for saving `doc`: the sniffed style, with the recorded column
 * widths and dash counts kept only while the document holds exactly one table
 * whose first row has that many cells.
 */
export function styleForDocument(style: MarkdownStyle, doc: ProseNode): MarkdownStyle {
  const table = style.table;
  if (!table || (table.columns === undefined && table.delimiters === undefined)) return style;
  const tables: ProseNode[] = [];
  doc.descendants((node) => {
    if (node.type.name === "table") tables.push(node);
    return !node.isTextblock;
  });
  const cells = tables.length === 1 ? (tables[0]!.firstChild?.childCount ?? -1) : -1;
  const fits = (list: number[] | undefined) => list === undefined || list.length === cells;
  if (tables.length === 1 && fits(table.columns) && fits(table.delimiters)) return style;
  const { columns: _c, delimiters: _d, ...rest } = table;
  return { ...style, table: rest };
}

/** The document style of one editor: sniffed once from the text it was created with, until the text is replaced. */
export class DocumentStyle {
  private text: string;
  private sniffed: MarkdownStyle | null = null;

  constructor(text: string) {
    this.text = text;
  }

  /** A new base text (a reload from disk): the style is sniffed again when next needed. */
  replaceText(text: string): void {
    this.text = text;
    this.sniffed = null;
  }

  sniffedStyle(): MarkdownStyle {
    this.sniffed ??= sniffMarkdownStyle(this.text);
    return this.sniffed;
  }

  forSave(doc: ProseNode): MarkdownStyle {
    return styleForDocument(this.sniffedStyle(), doc);
  }
}
