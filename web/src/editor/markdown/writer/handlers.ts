// The writer's own handlers: the text writer (escaping, with the spans kept
// literally that escaping would needlessly change), the inline HTML marks,
// strong and emphasis with each mark's own delimiter character, delimiters as
// HTML tags, inline and block math, images whose alt text holds "$", and the
// literal text the passes put in (character references, the table of
// contents).

import type { Info, SafeConfig, State, Unsafe } from "mdast-util-to-markdown";
import { defaultHandlers } from "mdast-util-to-markdown";
import { isColor } from "../../model/colors";
import { CALLOUT_MARKER } from "../../model/callout";
import { TASK_SPACE } from "./placeholders";
import { fastSafe, unsafeCharacters } from "./fastSafe";
import { dollarRuns, mathFence, trimMathEnd } from "./dollarPairs";

/* eslint-disable @typescript-eslint/no-explicit-any -- handlers take any node, as mdast-util-to-markdown's own Handle type does */
export type AnyNode = { type: string; value?: string; children?: AnyNode[]; [key: string]: any };
export type Handler = ((node: any, parent: any, state: State, info: Info) => string) & {
  peek?: (node: any, parent: any, state: State, info: Info) => string;
  attention?: (node: any, state: State) => { construct: any; markers: string[]; sizes: number[] };
};

function handler(fn: (node: any, parent: any, state: State, info: Info) => string, peek?: Handler["peek"]): Handler {
  const h = fn as Handler;
  if (peek) h.peek = peek;
  return h;
}
/* eslint-enable @typescript-eslint/no-explicit-any */

function enter(state: State, name: string): () => void {
  return state.enter(name as never);
}

function currentIndex(state: State, parent: AnyNode | undefined, node: AnyNode): number {
  const siblings = parent?.children ?? [];
  const index = state.indexStack[state.indexStack.length - 1] ?? -1;
  return siblings[index] === node ? index : siblings.indexOf(node);
}

// ---- Text ------------------------------------------------------------------

const STRICT_UNSAFE: Unsafe[] = [
  { character: "~", inConstruct: "phrasing" },
  { character: "*", inConstruct: "phrasing" },
  { character: "_", inConstruct: "phrasing" },
  { character: "<", after: "[A-Za-z/]", inConstruct: "phrasing" },
  { character: "$", inConstruct: "phrasing" },
];

interface Span {
  from: number;
  to: number;
  /** Pieces: literal text, or text to escape (the "|" of a wiki link). */
  pieces: { text: string; literal: boolean }[];
}

const WIKI = /\[\[([^[\]\r\n]+)\]\]/g;
const WIKI_FORBIDDEN = /[\\`*_~<>&[\]]/;
const TASK_LIKE = /^\[[ xX]\]$/;

function literalSpan(from: number, to: number, value: string): Span {
  return { from, to, pieces: [{ text: value.slice(from, to), literal: true }] };
}

function lineStartSpans(value: string, at: number, firstInParent: boolean, spans: Span[]): void {
  const line = value.slice(at, (value.indexOf("\n", at) + 1 || value.length + 1) - 1);
  const c0 = line.charAt(0);
  const c1 = line.charAt(1);
  if (c0 === "#" && c1 !== "" && c1 !== " " && c1 !== "\t" && c1 !== "#") {
    spans.push(literalSpan(at, at + 1, value));
    return;
  }
  if (line.startsWith("==") && line.length > 2 && !/[ \t=]/.test(line.charAt(2)) && !/^=+[ \t]*$/.test(line)) {
    spans.push(literalSpan(at, at + 2, value));
    return;
  }
  if (c0 === "[") {
    const callout = /^\[![A-Za-z0-9_-]+\]/.exec(line);
    if (callout && CALLOUT_MARKER.test(line) && !/[([:]/.test(line.charAt(callout[0].length))) {
      spans.push(literalSpan(at, at + callout[0].length, value));
      return;
    }
    if (/^\[[/\-><!?]\] /.test(line)) {
      spans.push(literalSpan(at, at + 3, value));
      return;
    }
    if (at === 0 && firstInParent && TASK_LIKE.test(value)) spans.push(literalSpan(0, value.length, value));
  }
}

function wikiSpans(value: string, lineStarts: ReadonlySet<number>, spans: Span[]): void {
  if (!value.includes("[[")) return;
  WIKI.lastIndex = 0;
  for (let m = WIKI.exec(value); m; m = WIKI.exec(value)) {
    const from = m.index;
    const to = from + m[0].length;
    const inner = m[1]!;
    if (WIKI_FORBIDDEN.test(inner)) continue;
    const next = value.charAt(to);
    if (next === "(" || (next === "[" && value.charAt(to + 1) !== "[")) continue;
    if (lineStarts.has(from) && value.charAt(to) === ":" && /^(?:[ \t]|$)/.test(value.slice(to + 1, to + 2))) continue;
    const pieces: Span["pieces"] = [];
    const parts = m[0].split("|");
    parts.forEach((part, i) => {
      if (i > 0) pieces.push({ text: "|", literal: false });
      if (part) pieces.push({ text: part, literal: true });
    });
    spans.push({ from, to, pieces });
  }
}

/**
 * "$" that would open and close inline math within this text, as the math
 * reader sees it (`dollarRuns`), and the runs the pass over the whole block
 * found pairing with "$" elsewhere (`forced`): those are escaped; any other
 * "$" stays as it is.
 */
function dollarSpans(value: string, forced: readonly { at: number; size: number }[], spans: Span[]): void {
  if (!value.includes("$")) return;
  for (const run of [...dollarRuns(value), ...forced]) {
    spans.push({ from: run.at, to: run.at + run.size, pieces: [{ text: "\\$".repeat(run.size), literal: true }] });
  }
}

function findSpans(
  value: string,
  firstInParent: boolean,
  firstLineAtStart: boolean,
  strict: boolean,
  dollars: readonly { at: number; size: number }[],
): Span[] {
  const spans: Span[] = [];
  if (!strict) dollarSpans(value, dollars, spans);
  const lineStarts = new Set<number>();
  if (firstLineAtStart) lineStarts.add(0);
  for (let i = value.indexOf("\n"); i >= 0; i = value.indexOf("\n", i + 1)) lineStarts.add(i + 1);
  for (const at of lineStarts) if (at < value.length) lineStartSpans(value, at, firstInParent, spans);
  wikiSpans(value, lineStarts, spans);
  spans.sort((a, b) => a.from - b.from);
  const kept: Span[] = [];
  let end = 0;
  for (const span of spans) {
    if (span.from < end) continue;
    kept.push(span);
    end = span.to;
  }
  return kept;
}

function escapeText(state: State, value: string, info: Info, strict: boolean, extra: Partial<SafeConfig> = {}): string {
  if (!value) return "";
  if (!strict) return state.safe(value, { ...info, ...extra });
  const added = STRICT_UNSAFE.length;
  state.unsafe.push(...STRICT_UNSAFE);
  try {
    return state.safe(value, { ...info, ...extra });
  } finally {
    state.unsafe.splice(state.unsafe.length - added, added);
  }
}

function endsWithLineBreak(node: AnyNode | undefined): boolean {
  if (!node) return false;
  if (node.type === "break") return true;
  return (node.type === "text" || node.type === "strictText") && /\n$/.test(node.value ?? "");
}

/** Whether only blanks stand between the start of the line and sibling `index` of a paragraph or heading. */
function atLineStart(parent: AnyNode | undefined, index: number): boolean {
  if (parent?.type !== "paragraph" && parent?.type !== "heading") return false;
  const siblings = parent.children ?? [];
  for (let i = index - 1; i >= 0; i--) {
    const node = siblings[i]!;
    if (node.type === "break") return true;
    if (node.type !== "text" && node.type !== "strictText") return false;
    const value = node.value ?? "";
    if (/\n[ \t]*$/.test(value)) return true;
    if (!/^[ \t]*$/.test(value)) return false;
  }
  return true;
}

function writeText(node: AnyNode, parent: AnyNode | undefined, state: State, info: Info, strict: boolean): string {
  if (node.value === TASK_SPACE) return "&#x20;";
  let value = node.value ?? "";
  const siblings = parent?.children ?? [];
  const index = currentIndex(state, parent, node);
  const previous = index > 0 ? siblings[index - 1] : undefined;
  let prefix = "";
  // Math directly followed by a digit would not close: the digit is written as a reference.
  if (previous?.type === "inlineMath" && /^[0-9]/.test(value)) {
    prefix = `&#${value.charCodeAt(0)};`;
    value = value.slice(1);
  }
  // "[^1]:" at the start of a line is a footnote definition.
  if (previous?.type === "footnoteReference" && value.startsWith(":") && atLineStart(parent, index - 1)) {
    prefix = "\\:";
    value = value.slice(1);
  }
  const shift = prefix ? 1 : 0;
  const dollars = ((node.dollarEscapes as { at: number; size: number }[] | undefined) ?? []).map((run) => ({
    at: run.at - shift,
    size: run.size,
  }));
  if (value.includes(TASK_SPACE)) value = value.split(TASK_SPACE).join(" ");
  const firstInParent = index <= 0;
  const spans = findSpans(value, firstInParent, firstInParent || endsWithLineBreak(previous), strict, dollars);
  if (spans.length === 0 && !prefix) {
    return escapeText(state, value, info, strict, { beforeNode: previous as never, afterNode: siblings[index + 1] as never });
  }
  let out = prefix;
  let at = 0;
  const before = () => (out ? out : info.before);
  for (const span of spans) {
    if (span.from > at) {
      out += escapeText(state, value.slice(at, span.from), info, strict, { before: before(), after: span.pieces[0]!.text.charAt(0) });
    }
    for (const piece of span.pieces) {
      out += piece.literal ? piece.text : escapeText(state, piece.text, info, strict, { before: before(), after: "" });
    }
    at = span.to;
  }
  if (at < value.length) out += escapeText(state, value.slice(at), info, strict, { before: before(), after: info.after });
  return out;
}

// Only the first character of the next text is wanted when a neighbour
// peeks at it; when that character is one no escaping or literal span can
// touch, it is the answer without writing the whole text.
const SPAN_START = /[#=[$0-9 \t\uE004]/;

function textPeek(strict: boolean): NonNullable<Handler["peek"]> {
  return (node: AnyNode, parent, state, info) => {
    const first = (node.value ?? "").charAt(0);
    if (first && !SPAN_START.test(first) && !unsafeCharacters(state).has(first)) return first;
    return writeText(node, parent, state, info, strict);
  };
}

export const text = handler((node, parent, state, info) => writeText(node, parent, state, info, false), textPeek(false));
export const strictText = handler((node, parent, state, info) => writeText(node, parent, state, info, true), textPeek(true));

/**
 * Raw HTML and text kept verbatim, written as it is. Its neighbours see its
 * real first character: a kept empty link ("[](x)") after a "!" must get the
 * "!" escaped, or the two would read back as an image.
 */
export const html = handler(
  (node: AnyNode) => node.value ?? "",
  (node: AnyNode) => (node.value ?? "").charAt(0) || "<",
);

export const literal = handler(
  (node: AnyNode) => node.value ?? "",
  (node: AnyNode) => (node.value ?? "").charAt(0),
);

/**
 * A thematic break. A document that starts with "---" and has another "---"
 * line later reads as front matter, so a first break of exactly "---" gets a
 * fourth dash.
 */
export const thematicBreak = handler((node, parent, state, info) => {
  const value = (defaultHandlers.thematicBreak as unknown as Handler)(node, parent, state, info);
  if (value === "---" && parent?.type === "root" && currentIndex(state, parent, node) === 0) return "----";
  // "* * *" right after a "*" list reads as one more item: no spaces then.
  if (value.charAt(1) === " " && state.bulletLastUsed === value.charAt(0)) return value.replace(/ /g, "");
  // A rule opening an item whose bullet is the rule's character reads as one
  // longer rule ("* ***"); the library checks this against the list's first
  // choice of bullet only, not the other one it may switch to.
  if (parent?.type === "listItem" && currentIndex(state, parent, node) === 0 && state.bulletCurrent === value.charAt(0))
    return value.replace(/[*-]/g, "_");
  return value;
});

/** The root, written with the fast escaping in place of the library's. */
export const root = handler((node, parent, state, info) => {
  state.safe = (value, config) => fastSafe(state, value, config);
  return (defaultHandlers.root as unknown as Handler)(node, parent, state, info);
});

// ---- Strong and emphasis with their own delimiter ---------------------------------

function attentionMarkers(node: AnyNode): string[] {
  return node.marker === "_" ? ["_", "*"] : ["*", "_"];
}

function withMarker(kind: "strong" | "emphasis") {
  const base = defaultHandlers[kind] as unknown as Handler;
  const fn = handler(
    (node: AnyNode, parent, state, info) => {
      const options = state.options as Record<string, unknown>;
      const saved = options[kind];
      options[kind] = node.marker === "_" ? "_" : "*";
      try {
        return base(node, parent, state, info);
      } finally {
        options[kind] = saved;
      }
    },
    (node: AnyNode) => (node.marker === "_" ? "_" : "*"),
  );
  fn.attention = (node: AnyNode) => ({ construct: kind, markers: attentionMarkers(node), sizes: [kind === "strong" ? 2 : 1] });
  return fn;
}

export const strong = withMarker("strong");
export const emphasis = withMarker("emphasis");

// ---- Marks written as HTML tags ---------------------------------------------

function wrapped(open: string, close: string, node: AnyNode, state: State, info: Info): string {
  const exit = enter(state, "phrasing");
  const tracker = state.createTracker(info);
  let value = tracker.move(open);
  value += tracker.move(state.containerPhrasing(node as never, { ...tracker.current(), before: value, after: close.charAt(0) }));
  value += tracker.move(close);
  exit();
  return value;
}

function tagMark(tag: string): Handler {
  return handler(
    (node: AnyNode, _parent, state, info) => wrapped(`<${tag}>`, `</${tag}>`, node, state, info),
    () => "<",
  );
}

export const underline = tagMark("u");
export const superscript = tagMark("sup");
export const subscript = tagMark("sub");
export const kbd = tagMark("kbd");
export const htmlStrong = tagMark("strong");
export const htmlEmphasis = tagMark("em");
export const htmlDelete = tagMark("del");

function plainContent(node: AnyNode): string | null {
  let out = "";
  for (const child of node.children ?? []) {
    if (child.type !== "text" && child.type !== "strictText") return null;
    out += child.value ?? "";
  }
  return out;
}

function neighbourText(parent: AnyNode | undefined, index: number): [string, string] {
  const siblings = parent?.children ?? [];
  const before = siblings[index - 1];
  const after = siblings[index + 1];
  const last = before && (before.type === "text" || before.type === "strictText") ? (before.value ?? "") : "";
  const first = after && (after.type === "text" || after.type === "strictText") ? (after.value ?? "") : "";
  return [last.charAt(last.length - 1), first.charAt(0)];
}

/** "==" form: plain non-empty text, no blank or "=" at its edges, no "==", no line feed, no "=" touching from outside. */
function equalsForm(node: AnyNode, parent: AnyNode | undefined, state: State): boolean {
  const content = plainContent(node);
  if (!content || /^[\s=]|[\s=]$/u.test(content) || content.includes("==") || content.includes("\n")) return false;
  const [before, after] = neighbourText(parent, currentIndex(state, parent, node));
  return before !== "=" && after !== "=";
}

export const highlight = handler(
  (node: AnyNode, parent, state, info) => {
    if (isColor(node.color)) return wrapped(`<mark style="background-color: ${node.color}">`, "</mark>", node, state, info);
    if (equalsForm(node, parent, state)) return wrapped("==", "==", node, state, info);
    return wrapped("<mark>", "</mark>", node, state, info);
  },
  (node: AnyNode, parent, state) => (!isColor(node.color) && equalsForm(node, parent, state) ? "=" : "<"),
);

export const textColor = handler(
  (node: AnyNode, _parent, state, info) => {
    if (isColor(node.color)) return wrapped(`<span style="color: ${node.color}">`, "</span>", node, state, info);
    return state.containerPhrasing(node as never, info);
  },
  (node: AnyNode) => (isColor(node.color) ? "<" : ""),
);

// ---- Math -----------------------------------------------------------------

function longestStreak(value: string, char: string): number {
  let longest = 0;
  let run = 0;
  for (const c of value) {
    if (c === char) {
      run++;
      if (run > longest) longest = run;
    } else {
      run = 0;
    }
  }
  return longest;
}

export const inlineMath = handler(
  (node: AnyNode, _parent, state) => {
    const raw = node.value ?? "";
    if (!/[^ \t\r\n]/.test(raw)) return "";
    let value = raw.replace(/^[ \t\r\n]+/, "");
    value = trimMathEnd(value);
    if (state.stack.includes("tableCell" as never)) value = value.replace(/\r\n|\r|\n/g, " ").replace(/\|/g, "\\|");
    else if (state.stack.includes("headingAtx" as never)) value = value.replace(/\r\n|\r|\n/g, " ");
    const fence = mathFence(value, node.fence);
    if (fence > 1 && /^\$|\$$/.test(value)) value = ` ${value} `;
    for (const pattern of state.unsafe) {
      if (!pattern.atBreak) continue;
      const expression = state.compilePattern(pattern);
      let match: RegExpExecArray | null;
      while ((match = expression.exec(value))) {
        let position = match.index;
        if (value.charCodeAt(position) === 10 && value.charCodeAt(position - 1) === 13) position--;
        value = value.slice(0, position) + " " + value.slice(match.index + 1);
      }
    }
    const sequence = "$".repeat(fence);
    return sequence + value + sequence;
  },
  (node: AnyNode) => (/[^ \t\r\n]/.test(node.value ?? "") ? "$" : ""),
);

export const MATH_UNSAFE: Unsafe[] = [
  { character: "\r", inConstruct: "mathFlowMeta" as never },
  { character: "\n", inConstruct: "mathFlowMeta" as never },
  { character: "$", inConstruct: "mathFlowMeta" as never },
  { character: "&", after: "[#A-Za-z]", inConstruct: "mathFlowMeta" as never },
  { atBreak: true, character: "$", after: "\\$" },
  {
    character: "$",
    inConstruct: "imageAltDollar" as never,
    notInConstruct: ["destinationRaw", "destinationLiteral", "titleQuote", "titleApostrophe"],
  },
];

function blankReferences(value: string): string {
  return value.replace(/[ \t]/g, (c) => (c === " " ? "&#x20;" : "&#x9;"));
}

/**
 * Whether a formula can be written with its fences on its first and last
 * lines ("$$\begin{aligned}" … "\end{aligned}$$") and read back the same
 * (see mathSyntax.ts): two lines at least, the first holding text and no "$",
 * the last text before any "$" it ends with. With a fence longer than every
 * run of "$" in the formula, no line between ends the block.
 */
export function fitsFenceOnText(raw: string): boolean {
  const lines = raw.split(/\r\n|\r|\n/);
  if (lines.length < 2) return false;
  const first = lines[0]!;
  const last = lines[lines.length - 1]!;
  return /[^ \t]/.test(first) && !first.includes("$") && /[^ \t]/.test(last.replace(/\$+$/, ""));
}

export const math = handler((node: AnyNode, _parent, state, info) => {
  const raw = node.value ?? "";
  const sequence = "$".repeat(Math.max(longestStreak(raw, "$") + 1, 2));
  const meta = typeof node.meta === "string" ? node.meta : "";
  // The form the source had, where the formula allows it.
  if (node.fenceOnText === true && !meta && fitsFenceOnText(raw)) return sequence + raw + sequence;
  const exit = enter(state, "mathFlow");
  let value = sequence;
  if (meta) {
    const subexit = enter(state, "mathFlowMeta");
    const lead = /^[ \t]*/.exec(meta)![0];
    const rest = meta.slice(lead.length);
    value += " " + blankReferences(lead);
    if (rest) value += state.safe(rest, { ...info, before: value, after: "\n", encode: ["$", "&"] });
    subexit();
  }
  value += "\n";
  if (raw) value += raw + "\n";
  value += sequence;
  exit();
  return value;
});

// ---- Images whose alt text holds "$" ----------------------------------------

export const imageWithDollarAlt = handler(
  (node: AnyNode, parent, state, info) => {
    const exit = enter(state, "imageAltDollar");
    try {
      return (defaultHandlers.image as unknown as Handler)(node, parent, state, info);
    } finally {
      exit();
    }
  },
  () => "!",
);
