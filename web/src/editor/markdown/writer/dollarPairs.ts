// "$" that would pair into inline math across nodes. The text writer escapes
// a "$" pair that lies within one text (see `dollarRuns`), but a "$" in one
// text can also pair with a "$" in the next text, in a marked text, in an
// image's alt text or with the delimiter of inline math ("$a" then "<u>$b</u>"
// reads as the math "a<u>"). Such a document used to read back wrong on the
// first write and fall through to the strict retry, which escapes every "$",
// "*", "_" and "~" of the file and drops the author's style.
//
// So, in every paragraph, heading and table cell that holds a "$" in text or
// alt text, the inline math reader is run over an outline of what will be
// written: text as it is (with the "$" the text writer escapes anyway taken
// out), every piece of markup as one character that is neither blank, "$",
// digit nor backslash, line breaks as a backslash and a line feed; code, HTML,
// link destinations and inline math as written, as spans that the reader
// skips unless it is inside math already. Each pair that forms is broken: the
// opening "$" run is escaped when it is text, else the closing one, else the
// alt text of the image involved (written with its "$" escaped). What the
// outline cannot break is left to the verified retries.

type AnyNode = { type: string; children?: AnyNode[]; value?: string; [key: string]: unknown };

const BLANK_OR_EOL = /[ \t\r\n]/;
/** Markup: not blank, not "$", not a digit, not a backslash. */
const MARK = "\u0001";
// Kinds of outline characters: fixed, a "$" of a text node, a "$" of an alt text.
const TEXT = 1;
const ALT = 2;

/** Runs of "$" the text writer escapes itself: both ends of a pair inside one text. */
export function dollarRuns(value: string): { at: number; size: number }[] {
  const out: { at: number; size: number }[] = [];
  if (!value.includes("$")) return out;
  const runs: { at: number; size: number }[] = [];
  for (let i = 0; i < value.length;) {
    if (value.charAt(i) !== "$") {
      i++;
      continue;
    }
    let j = i;
    while (value.charAt(j) === "$") j++;
    runs.push({ at: i, size: j - i });
    i = j;
  }
  for (let r = 0; r < runs.length; r++) {
    const open = runs[r]!;
    const after = value.charAt(open.at + open.size);
    if (open.size === 1 && (after === "" || BLANK_OR_EOL.test(after))) continue;
    for (let c = r + 1; c < runs.length; c++) {
      const close = runs[c]!;
      if (close.size !== open.size) continue;
      const inner = value.slice(open.at + open.size, close.at);
      if (open.size === 1) {
        const before = value.charAt(close.at - 1);
        const next = value.charAt(close.at + 1);
        if (BLANK_OR_EOL.test(before) || /[0-9]/.test(next)) continue;
      } else if (!/[^ \t\r\n]/.test(inner)) {
        continue;
      }
      out.push(open, close);
      r = c;
      break;
    }
  }
  return out;
}

function hasRunOfExactly(value: string, char: string, size: number): boolean {
  const runs = value.match(new RegExp(`\\${char}+`, "g")) ?? [];
  return runs.some((run) => run.length === size);
}

function oddBackslashesAtEnd(value: string): boolean {
  const run = /\\*$/.exec(value)![0].length;
  return run % 2 === 1;
}

function unescapedDollar(value: string): boolean {
  return /(?:^|[^\\])(?:\\\\)*\$/.test(value);
}

/** Inline math content without its trailing blanks (one kept after a lone backslash). */
export function trimMathEnd(value: string): string {
  const trimmed = value.replace(/[ \t\r\n]+$/, "");
  return trimmed !== value && oddBackslashesAtEnd(trimmed) ? `${trimmed} ` : trimmed;
}

/** The number of "$" around inline math with this (trimmed) content: its own fence, raised until it reads back. */
export function mathFence(value: string, own: unknown): number {
  let fence = Math.max(1, Math.floor(Number(own) || 1));
  if (/^[ \t$]/.test(value) || /[ \t]$/.test(value) || unescapedDollar(value) || oddBackslashesAtEnd(value)) fence = Math.max(fence, 2);
  if (fence > 1) while (hasRunOfExactly(value, "$", fence)) fence++;
  return fence;
}

interface Outline {
  chars: string[];
  /** The text node or image each character comes from (escapable ones only). */
  owner: (AnyNode | null)[];
  offset: number[];
  kind: number[];
  /** Start → end of the spans the reader skips as a whole when it meets them outside math. */
  skip: Map<number, number>;
  /** Whether the block's first character starts a line (a paragraph's does; a heading's or a cell's does not). */
  startsLine: boolean;
  /** Offsets of the "$" that the writer escapes in "$$" at the start of a line, by text node. */
  escapedAtBreak: Map<AnyNode, Set<number>>;
}

function push(o: Outline, char: string, owner: AnyNode | null = null, offset = 0, kind = 0): void {
  o.chars.push(char);
  o.owner.push(owner);
  o.offset.push(offset);
  o.kind.push(kind);
}

/** Text the writer puts in as it is (raw: its backslashes too; else a backslash is written escaped). */
function pushFixed(o: Outline, text: string, raw = true): void {
  for (const char of text) push(o, !raw && char === "\\" ? MARK : char);
}

function atLineStart(o: Outline): boolean {
  for (let k = o.chars.length - 1; k >= 0; k--) {
    const char = o.chars[k];
    if (char === "\n") return true;
    if (char !== " " && char !== "\t") return false;
  }
  return o.startsLine;
}

function skipped(o: Outline, write: () => void): void {
  const start = o.chars.length;
  write();
  if (o.chars.length > start) o.skip.set(start, o.chars.length);
}

function outline(node: AnyNode, o: Outline): void {
  switch (node.type) {
    case "text": {
      const value = node.value ?? "";
      const escaped = new Set<number>();
      for (const run of dollarRuns(value)) for (let k = 0; k < run.size; k++) escaped.add(run.at + k);
      for (let i = 0; i < value.length; i++) {
        const char = value.charAt(i);
        // "$$" at the start of a line gets its first "$" escaped (it would open block math).
        if (char === "$" && value.charAt(i + 1) === "$" && atLineStart(o)) {
          push(o, MARK);
          let offsets = o.escapedAtBreak.get(node);
          if (!offsets) o.escapedAtBreak.set(node, (offsets = new Set()));
          offsets.add(i);
        } else if (char === "$" && !escaped.has(i)) push(o, char, node, i, TEXT);
        else push(o, char === "\\" || char === "$" ? MARK : char === "\r" ? "\n" : char);
      }
      return;
    }
    case "strictText":
      // Every "$" of strict text is escaped.
      pushFixed(o, (node.value ?? "").replace(/\$/g, MARK), false);
      return;
    case "literal":
      pushFixed(o, node.value ?? "", false);
      return;
    case "break":
      // Written as a backslash and a line feed (or two blanks): the backslash is the case that can pair.
      push(o, "\\");
      push(o, "\n");
      return;
    case "inlineCode":
      skipped(o, () => pushFixed(o, `\`${(node.value ?? "").replace(/[\r\n]/g, " ")}\``));
      return;
    case "html":
      skipped(o, () => pushFixed(o, node.value ?? ""));
      return;
    case "inlineMath": {
      // As the math writer writes it; its content is seen by a "$" opened before it.
      const value = trimMathEnd((node.value ?? "").replace(/^[ \t\r\n]+/, ""));
      const fence = "$".repeat(mathFence(value, node.fence));
      const padded = fence.length > 1 && /^\$|\$$/.test(value) ? ` ${value} ` : value;
      skipped(o, () => pushFixed(o, `${fence}${padded.replace(/\r\n?/g, "\n")}${fence}`));
      return;
    }
    case "image":
    case "imageWithDollarAlt": {
      push(o, "!");
      push(o, "[");
      const alt = String(node.alt ?? "");
      for (let i = 0; i < alt.length; i++) {
        const char = alt.charAt(i);
        if (char === "$" && node.type === "image") push(o, char, node, i, ALT);
        else push(o, char === "\\" || char === "$" ? MARK : char);
      }
      push(o, "]");
      skipped(o, () => pushFixed(o, `(${String(node.url ?? "")} ${String(node.title ?? "")})`));
      return;
    }
    case "link":
      push(o, "[");
      for (const child of node.children ?? []) outline(child, o);
      push(o, "]");
      skipped(o, () => pushFixed(o, `(${String(node.url ?? "")} ${String(node.title ?? "")})`));
      return;
    default:
      if (!node.children) {
        push(o, MARK);
        return;
      }
      push(o, MARK);
      for (const child of node.children) outline(child, o);
      push(o, MARK);
  }
}

function isBlank(char: string | undefined): boolean {
  return char === " " || char === "\t" || char === "\n";
}

/** The closing run of math opened by the run [start, end), as the math reader finds it; null when it does not close. */
function closingRun(chars: readonly string[], start: number, end: number): [number, number] | null {
  const open = end - start;
  let k = end;
  if (open === 1 && (k >= chars.length || isBlank(chars[k]))) return null;
  let previous: string | undefined;
  let content = false;
  while (k < chars.length) {
    const char = chars[k]!;
    if (char === "$") {
      let j = k;
      while (j < chars.length && chars[j] === "$") j++;
      if (j - k === open && content && (open > 1 || (!isBlank(previous) && !/[0-9]/.test(chars[j] ?? "")))) return [k, j];
      content = true;
      previous = "$";
      k = j;
      continue;
    }
    if (char === "\\" && open === 1) {
      content = true;
      previous = chars[k + 1];
      k += 2;
      continue;
    }
    if (!isBlank(char)) content = true;
    previous = char;
    k++;
  }
  return null;
}

/** The single text node or image that all of [start, end) comes from, with its kind; null when mixed or fixed. */
function ownerOf(o: Outline, start: number, end: number): { node: AnyNode; kind: number } | null {
  const node = o.owner[start];
  const kind = o.kind[start]!;
  if (!node || kind === 0) return null;
  for (let k = start + 1; k < end; k++) if (o.owner[k] !== node || o.kind[k] !== kind) return null;
  return { node, kind };
}

function escapeRun(o: Outline, start: number, end: number, owner: { node: AnyNode; kind: number }): void {
  if (owner.kind === ALT) {
    owner.node.escapeDollars = true;
    for (let k = 0; k < o.chars.length; k++) if (o.owner[k] === owner.node) o.chars[k] = MARK;
    return;
  }
  const runs = ((owner.node.dollarEscapes as { at: number; size: number }[] | undefined) ??= []);
  const at = o.offset[start]!;
  // Escaping the "$" after an escaped line-start "$" leaves that one a lone "$", no longer escaped: both go.
  const before = o.escapedAtBreak.get(owner.node)?.has(at - 1) ? 1 : 0;
  runs.push({ at: at - before, size: end - start + before });
  for (let k = start; k < end; k++) o.chars[k] = MARK;
}

/** A "$" run that text shares with a fixed "$" (text "$" right before or after inline math) reads as one run: the text part is escaped. */
function splitMixedRuns(o: Outline): void {
  const chars = o.chars;
  for (let i = 0; i < chars.length;) {
    if (chars[i] !== "$") {
      i++;
      continue;
    }
    let j = i;
    while (chars[j] === "$") j++;
    if (o.kind.slice(i, j).some((kind) => kind === 0) && o.kind.slice(i, j).some((kind) => kind !== 0)) {
      for (let k = i; k < j;) {
        const owner = o.owner[k];
        let end = k + 1;
        while (end < j && o.owner[end] === owner && o.kind[end] === o.kind[k]) end++;
        if (owner && o.kind[k] !== 0) escapeRun(o, k, end, { node: owner, kind: o.kind[k]! });
        k = end;
      }
    }
    i = j;
  }
}

function breakPairs(o: Outline): void {
  const chars = o.chars;
  splitMixedRuns(o);
  let i = 0;
  while (i < chars.length) {
    const end = o.skip.get(i);
    if (end !== undefined) {
      i = end;
      continue;
    }
    if (chars[i] !== "$" || chars[i - 1] === "$") {
      i++;
      continue;
    }
    let j = i;
    while (chars[j] === "$") j++;
    const close = closingRun(chars, i, j);
    if (!close) {
      i = j;
      continue;
    }
    const opener = ownerOf(o, i, j);
    const closer = ownerOf(o, close[0], close[1]);
    if (opener?.kind === TEXT) escapeRun(o, i, j, opener);
    else if (closer?.kind === TEXT) escapeRun(o, close[0], close[1], closer);
    else if (opener) escapeRun(o, i, j, opener);
    else if (closer) escapeRun(o, close[0], close[1], closer);
    else i = close[1];
    // After an escape the same place is looked at again: the "$" left there may pair anew.
  }
}

function holdsDollar(node: AnyNode): boolean {
  if (node.type === "text") return (node.value ?? "").includes("$");
  if (node.type === "image") return String(node.alt ?? "").includes("$");
  return (node.children ?? []).some(holdsDollar);
}

const PHRASING_BLOCKS = new Set(["paragraph", "heading", "tableCell"]);

/**
 * Marks the "$" runs of text nodes that must be escaped (`dollarEscapes`,
 * offsets into the node's value) and the images whose alt text must be
 * written with its "$" escaped (`escapeDollars`).
 */
export function markDollarPairs(node: AnyNode): void {
  if (PHRASING_BLOCKS.has(node.type)) {
    if (!holdsDollar(node)) return;
    const o: Outline = {
      chars: [],
      owner: [],
      offset: [],
      kind: [],
      skip: new Map(),
      startsLine: node.type === "paragraph",
      escapedAtBreak: new Map(),
    };
    for (const child of node.children ?? []) outline(child, o);
    breakPairs(o);
    return;
  }
  for (const child of node.children ?? []) markDollarPairs(child);
}
