// The writer configured with the author's style: the options the Markdown
// writer takes as they are, and handlers for the habits it has no option for
// (trailing-space breaks, ">" without a space, tab-indented list items,
// setext underlines measured the author's way, "~~~" fences, an empty line in
// an empty code block, the author's table layout).

import type { Info, Options, State, Unsafe } from "mdast-util-to-markdown";
import type { MarkdownStyle, TableStyle } from "../markdownStyle";
import { displayWidth } from "../displayWidth";
import type { AnyNode, Handler } from "./handlers";

function enter(state: State, name: string): () => void {
  return state.enter(name as never);
}

function inScope(stack: readonly string[], pattern: Unsafe): boolean {
  const list = (value: Unsafe["inConstruct"]): string[] => (value == null ? [] : Array.isArray(value) ? value : [value as string]);
  const inside = list(pattern.inConstruct);
  const outside = list(pattern.notInConstruct);
  return (inside.length === 0 || inside.some((name) => stack.includes(name))) && !outside.some((name) => stack.includes(name));
}

/** Where a line ending would end the construct (a table cell, an ATX heading). */
function lineEndingUnsafe(state: State): boolean {
  return state.unsafe.some((p) => p.character === "\n" && !p.before && !p.after && !p.atBreak && inScope(state.stack as string[], p));
}

const breakSpaces: Handler = (_node, _parent, state, info) => {
  if (lineEndingUnsafe(state)) return /[\t ]$/.test(info.before) ? "" : " ";
  // A line of nothing but trailing spaces would be a blank line that ends the
  // paragraph, and spaces after a tab do not make a break: a backslash then.
  return /[\r\n\t]$/.test(info.before) ? "\\\n" : "  \n";
};

const blockquoteNoSpace: Handler = (node, _parent, state, info) => {
  const exit = enter(state, "blockquote");
  const tracker = state.createTracker(info);
  tracker.move(">");
  tracker.shift(1);
  const value = state.indentLines(state.containerFlow(node, tracker.current()), (line, _index, blank) =>
    blank ? ">" : /^[ \t]/.test(line) ? `> ${line}` : `>${line}`,
  );
  exit();
  return value;
};

function listItemFor(style: MarkdownStyle): Handler {
  return (node: AnyNode, parent: AnyNode | undefined, state: State, info: Info) => {
    const indentStyle = style.listItemIndent ?? "one";
    let marker = state.bulletCurrent ?? style.bullet ?? "*";
    if (parent?.type === "list" && parent.ordered) {
      const start = typeof parent.start === "number" && parent.start >= 0 ? parent.start : 1;
      const index = style.incrementListMarker === false ? 0 : (parent.children ?? []).indexOf(node);
      marker = `${start + index}${state.bulletCurrent ?? style.bulletOrdered ?? "."}`;
    }
    let column = marker.length + 1;
    if (indentStyle === "tab" || (indentStyle === "mixed" && (parent?.spread || node.spread))) column = Math.ceil(column / 4) * 4;
    const first = marker + " ".repeat(column - marker.length);
    // Like GFM's writer: the checkbox goes with a first paragraph only.
    const lead = (node.children ?? []).find((child: AnyNode) => child.type !== "definition");
    const task = typeof node.checked === "boolean" && lead?.type === "paragraph" ? `[${node.checked ? "x" : " "}] ` : "";
    // A tab indents continuation lines to the next tab stop. It may stand for
    // the content column only where that stop is not short of it, never inside
    // block quotes (">" shifts the stops), and, when the stop lies beyond the
    // column, only if no line of the item keeps its indentation (code, HTML,
    // math, tables), where the extra columns would become content.
    const start = info.lineShift ?? 0;
    const stop = Math.floor(start / 4) * 4 + 4;
    const tabs =
      style.listTabs === true &&
      !(state.stack as string[]).includes("blockquote") &&
      stop >= start + column &&
      (stop === start + column || !keepsIndentation(node));
    const continuation = tabs ? "\t" : " ".repeat(column);
    const tracker = state.createTracker(info);
    tracker.move(first + task);
    tracker.shift(tabs ? stop - start : column);
    const exit = enter(state, "listItem");
    const content = task ? { ...node, checked: undefined } : node;
    const value = state.indentLines(state.containerFlow(content as never, tracker.current()), (line, index, blank) => {
      if (index === 0) return blank ? (task ? first + task.trimEnd() : marker) : first + task + line;
      return blank ? "" : continuation + line;
    });
    exit();
    return value;
  };
}

const INDENT_SENSITIVE = new Set(["code", "math", "table", "yaml"]);

function keepsIndentation(node: AnyNode): boolean {
  if (INDENT_SENSITIVE.has(node.type)) return true;
  if (node.type === "html" && /[\r\n]/.test(node.value ?? "")) return true;
  if (node.type === "paragraph" && node.children?.length === 1 && node.children[0]!.type === "html") return true;
  return (node.children ?? []).some(keepsIndentation);
}

// eslint-disable-next-line no-control-regex -- the range is every character past ASCII
const SETEXT_START = /^(?:[^\x00-\x7F]|[A-Za-z0-9*_\\"'(!&])/;

function hasBreak(node: AnyNode): boolean {
  if (node.type === "break") return true;
  if ((node.type === "text" || node.type === "strictText" || node.type === "literal") && /\r?\n|\r/.test(node.value ?? "")) return true;
  return (node.children ?? []).some(hasBreak);
}

function hasText(node: AnyNode): boolean {
  if (typeof node.value === "string" && node.value.length > 0) return true;
  if (node.type === "image" && node.alt) return true;
  return (node.children ?? []).some(hasText);
}

function headingFor(style: MarkdownStyle): Handler {
  return (node: AnyNode, _parent: AnyNode | undefined, state: State, info: Info) => {
    const rank = Math.max(Math.min(6, Number(node.depth) || 1), 1);
    const tracker = state.createTracker(info);
    if (rank <= 2 && hasText(node)) {
      const broken = hasBreak(node);
      if (broken || style.setext) {
        const exit = enter(state, "headingSetext");
        const subexit = enter(state, "phrasing");
        const value = state.containerPhrasing(node as never, { ...tracker.current(), before: "\n", after: "\n" });
        subexit();
        exit();
        if (broken || SETEXT_START.test(value)) {
          const lastLine = value.slice(Math.max(value.lastIndexOf("\r"), value.lastIndexOf("\n")) + 1);
          const setting = style.setextUnderline ?? "fit";
          const size = setting === "fit" ? lastLine.length : setting === "width" ? displayWidth(lastLine) : setting;
          return `${value}\n${(rank === 1 ? "=" : "-").repeat(Math.max(1, size))}`;
        }
      }
    }
    const sequence = "#".repeat(rank);
    const exit = enter(state, "headingAtx");
    const subexit = enter(state, "phrasing");
    tracker.move(`${sequence} `);
    let value = state.containerPhrasing(node as never, { before: "# ", after: "\n", ...tracker.current() });
    if (/^[\t ]/.test(value)) value = (value.charAt(0) === "\t" ? "&#x9;" : "&#x20;") + value.slice(1);
    value = value ? `${sequence} ${value}` : sequence;
    if (style.closeAtx) value += ` ${sequence}`;
    subexit();
    exit();
    return value;
  };
}

function longestRun(value: string, char: string): number {
  let longest = 0;
  let run = 0;
  for (const c of value) {
    run = c === char ? run + 1 : 0;
    if (run > longest) longest = run;
  }
  return longest;
}

/** Fenced code in the author's fence, tildes giving way to backticks for an info string starting with a tilde. */
function fencedCode(tilde: boolean, emptyLine: boolean): Handler {
  return (node: AnyNode, _parent, state, info) => {
    const lang = typeof node.lang === "string" ? node.lang : "";
    const meta = typeof node.meta === "string" ? node.meta : "";
    const raw = node.value ?? "";
    const marker = tilde && !lang.startsWith("~") ? "~" : "`";
    const sequence = marker.repeat(Math.max(longestRun(raw, marker) + 1, 3));
    const suffix = marker === "`" ? "GraveAccent" : "Tilde";
    const exit = enter(state, "codeFenced");
    let value = sequence;
    if (lang) {
      const subexit = enter(state, `codeFencedLang${suffix}`);
      value += state.safe(lang, { ...info, before: value, after: " ", encode: ["`"] });
      subexit();
      if (meta) {
        const metaExit = enter(state, `codeFencedMeta${suffix}`);
        value += " " + state.safe(meta, { ...info, before: value + " ", after: "\n", encode: ["`"] });
        metaExit();
      }
    }
    value += "\n";
    if (raw || emptyLine) value += raw + "\n";
    value += sequence;
    exit();
    return value;
  };
}

type Alignment = "l" | "c" | "r" | "";

function alignmentOf(value: unknown): Alignment {
  const first = typeof value === "string" ? value.charAt(0) : "";
  return first === "l" || first === "c" || first === "r" ? first : "";
}

function colonWidth(alignment: Alignment): number {
  return alignment === "c" ? 2 : alignment === "l" || alignment === "r" ? 1 : 0;
}

function tableFor(table: TableStyle): Handler {
  return (node: AnyNode, _parent, state: State, info: Info) => {
    const p = table.padded === false ? 0 : 1;
    const q = (table.delimiterPadded ?? table.padded) === false ? 0 : 1;
    const aligned = table.aligned !== false;
    const exit = enter(state, "table");
    const writeCell = (cell: AnyNode, before: string): string => {
      const rowExit = enter(state, "tableRow");
      const cellExit = enter(state, "tableCell");
      const phrasingExit = enter(state, "phrasing");
      const value = state.containerPhrasing(cell as never, { ...info, before, after: "|" });
      phrasingExit();
      cellExit();
      rowExit();
      return value;
    };
    const rowNodes: AnyNode[] = node.children ?? [];
    const rows: string[][] = rowNodes.map((row) => (row.children ?? []).map((cell: AnyNode) => writeCell(cell, "|")));
    const columns = Math.max(0, ...rows.map((row) => row.length));
    const align: Alignment[] = Array.from({ length: columns }, (_, i) => alignmentOf((node.align as unknown[] | undefined)?.[i]));
    const recordedColumns = table.columns?.length === columns ? table.columns : null;
    const recordedDelimiters = table.delimiters?.length === columns ? table.delimiters : null;
    const widths = align.map((a, i) => {
      const widest = Math.max(0, ...rows.map((row) => displayWidth(row[i] ?? "")));
      return Math.max(colonWidth(a) + 1 + 2 * q, recordedColumns ? recordedColumns[i]! : (table.minWidth ?? 0), widest + 2 * p);
    });
    const pad = " ".repeat(p);
    const cellText = (value: string, i: number): string => {
      if (!aligned) return value === "" && p === 1 ? " " : pad + value + pad;
      const room = Math.max(0, widths[i]! - 2 * p - displayWidth(value));
      const a = align[i]!;
      const left = a === "r" ? room : a === "c" ? Math.ceil(room / 2) : 0;
      return pad + " ".repeat(left) + value + " ".repeat(room - left) + pad;
    };
    const delimiterCell = (i: number): string => {
      const a = align[i]!;
      const w = colonWidth(a);
      const t = aligned ? widths[i]! - 2 * q : Math.max(w + 1, recordedDelimiters ? recordedDelimiters[i]! : (table.delimiter ?? 3));
      const dashes = "-".repeat(Math.max(1, t - w));
      const blanks = " ".repeat(q);
      return blanks + (a === "l" || a === "c" ? ":" : "") + dashes + (a === "r" || a === "c" ? ":" : "") + blanks;
    };
    const emptyEdge = rows.some((row) => row.length > 0 && (row[0] === "" || row[columns - 1] === "" || row.length < columns));
    // Without a leading pipe, blanks that line up a centred or right-aligned
    // first column would start the line (four make code), and HTML there would
    // start an HTML block: keep the pipes then.
    const unsafeStart = (aligned && (align[0] === "c" || align[0] === "r")) || rows.some((row) => (row[0] ?? "").startsWith("<"));
    const edges = table.edges !== false || columns < 2 || emptyEdge || unsafeStart;
    // Without a leading pipe the first cell starts the line, where more characters need escaping.
    if (!edges) rowNodes.forEach((row, r) => row.children?.[0] && (rows[r]![0] = writeCell(row.children[0], "\n")));
    exit();
    const line = (cells: string[], leadingBlank: boolean): string => {
      const joined = cells.join("|");
      if (edges) return `|${joined}|`;
      const trimmed = leadingBlank && joined.startsWith(" ") ? joined.slice(1) : joined;
      return trimmed.replace(/[ \t]+$/, "");
    };
    const lines: string[] = [];
    rows.forEach((row, r) => {
      const cells = Array.from({ length: columns }, (_, i) => cellText(row[i] ?? "", i));
      lines.push(line(cells, p === 1));
      // A delimiter row starting "- " could read as a list item that ends the paragraph above instead.
      if (r === 0)
        lines.push(
          line(
            Array.from({ length: columns }, (_, i) => delimiterCell(i)),
            q === 1,
          ).replace(/^-(?=[ \t])/, "--"),
        );
    });
    return lines.join("\n");
  };
}

/** Writer options and handlers for `style`. */
export function styleOptions(style: MarkdownStyle): Options {
  const options: Options = {};
  const handlers: Record<string, Handler> = {};
  if (style.bullet) options.bullet = style.bullet;
  if (style.bulletOther && style.bulletOther !== (style.bullet ?? "*")) options.bulletOther = style.bulletOther;
  if (style.bulletOrdered) options.bulletOrdered = style.bulletOrdered;
  if (style.incrementListMarker !== undefined) options.incrementListMarker = style.incrementListMarker;
  if (style.listItemIndent) options.listItemIndent = style.listItemIndent;
  if (style.rule) options.rule = style.rule;
  if (style.ruleRepetition !== undefined) options.ruleRepetition = style.ruleRepetition;
  if (style.ruleSpaces !== undefined) options.ruleSpaces = style.ruleSpaces;
  if (style.setext !== undefined) options.setext = style.setext;
  if (style.closeAtx !== undefined) options.closeAtx = style.closeAtx;
  if (style.fence) options.fence = style.fence;
  if (style.quote) options.quote = style.quote;
  if (style.breakSpaces) handlers.break = breakSpaces;
  if (style.blockquoteSpace === false) handlers.blockquote = blockquoteNoSpace;
  if (style.listTabs || style.bulletOrdered === ")") handlers.listItem = listItemFor(style);
  if (style.setext) handlers.heading = headingFor(style);
  if (style.fence === "~" || style.emptyCodeLine) handlers.code = fencedCode(style.fence === "~", style.emptyCodeLine === true);
  if (style.table) handlers.table = tableFor(style.table);
  options.handlers = handlers as Options["handlers"];
  return options;
}
