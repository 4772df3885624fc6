// A fast reader for the Markdown most files are made of, giving exactly the
// mdast that micromark gives for the same text (nodes, fields and positions),
// ten to twenty times faster. It covers a deliberately limited subset and
// gives up (returns null) on anything outside it; the caller then reads the
// piece with micromark. Giving up is always safe, so every rule below that is
// not sure of micromark's answer gives up rather than guess. The tests compare
// it with micromark on constructed cases, random documents and the CommonMark
// examples.
//
// Covered: paragraphs, ATX and setext headings, thematic breaks, fenced code
// and "$$" math without indentation (also closed on its text, see
// mathSyntax.ts), HTML comments and the HTML blocks that end at a blank line,
// block quotes and lists without lazy lines, task items, tables, one-line
// link-reference definitions, footnote definitions, front matter; inline:
// text, escapes, code spans, emphasis, strike-through, links and images
// (inline and by reference), autolinks, bare http(s) URLs, HTML tags and
// comments, hard breaks, footnote calls and inline math. LF, CRLF or lone-CR
// line endings (not mixed); tabs only inside fenced code and math.
// Not covered (gives up): character references, indented code, the other raw
// HTML block kinds, lazy continuation lines, definitions and link titles over
// several lines, "www." links and e-mail addresses.
//
// This module reads the blocks; fastInline.ts reads their inline content.

import type { Nodes, PhrasingContent, Root, RootContent } from "mdast";
import type { FastLabels, Point } from "./fastCommon";
import { BAIL, bail, CLOSE_TAG, isDigit, labelKey, OPEN_TAG } from "./fastCommon";
import type { Segment } from "./fastInline";
import { Inline } from "./fastInline";
import { mathFlowNode } from "./mathSyntax";

export type { FastLabels };
export { labelKey };

interface View {
  /** Physical line index. */
  k: number;
  /** Offset where this container's content starts on the line. */
  s: number;
}

// Block-level HTML tag names (the kind of HTML block that ends at a blank line).
const BLOCK_TAGS = new Set(
  (
    "address article aside base basefont blockquote body caption center col colgroup dd details dialog dir div dl dt " +
    "fieldset figcaption figure footer form frame frameset h1 h2 h3 h4 h5 h6 head header hr html iframe legend li link " +
    "main menu menuitem nav noframes ol optgroup option p param search section summary table tbody td tfoot th thead " +
    "title tr track ul"
  ).split(" "),
);
const RAW_TAGS = new Set(["pre", "script", "style", "textarea"]);
const DELIMITER_ROW = /^ {0,3}\|?(?: *:?-+:? *\|)* *:?-+:? *\|? *$/;

// ---------------------------------------------------------------------------
// Blocks.

export class FastParser {
  readonly text: string;
  readonly labels: FastLabels;
  private readonly lineStart: number[] = [];
  private readonly lineEnd: number[] = [];
  private ownDefinitions: Set<string> | null = null;
  private ownFootnotes: Set<string> | null = null;
  private readonly pendingInline: (() => void)[] = [];
  /** Block quotes around the blocks being read. */
  private quoteDepth = 0;

  /** Lines and characters before the piece in the whole text: points are given where the piece sits. */
  private readonly lineBase: number;
  private readonly offsetBase: number;

  constructor(text: string, labels: FastLabels, at: PieceStart = NO_START) {
    this.text = text;
    this.lineBase = at.line;
    this.offsetBase = at.offset;
    // Labels defined in this piece count as defined for its references.
    this.labels = {
      isDefined: (key) => this.ownDefinitions?.has(key) === true || labels.isDefined(key),
      isFootnote: (key) => this.ownFootnotes?.has(key) === true || labels.isFootnote(key),
    };
    let start = 0;
    for (;;) {
      const end = text.indexOf("\n", start);
      this.lineStart.push(start);
      if (end < 0) {
        this.lineEnd.push(text.length);
        break;
      }
      this.lineEnd.push(end);
      start = end + 1;
    }
  }

  pointAt(offset: number, k: number): Point {
    return { line: k + 1 + this.lineBase, column: offset - this.lineStart[k]! + 1, offset: offset + this.offsetBase };
  }

  lineStartPoint(k: number): Point {
    return { line: k + 1 + this.lineBase, column: 1, offset: this.lineStart[k]! + this.offsetBase };
  }

  private pos(from: number, fromK: number, to: number, toK: number): { start: Point; end: Point } {
    return { start: this.pointAt(from, fromK), end: this.pointAt(to, toK) };
  }

  /** Whether `text[from, to)` holds a "|" (a search to the end of the text would cost every line the rest of the piece). */
  private hasPipe(from: number, to: number): boolean {
    const text = this.text;
    for (let i = from; i < to; i++) if (text.charCodeAt(i) === 124) return true;
    return false;
  }

  private isBlank(v: View): boolean {
    const text = this.text;
    for (let i = v.s, e = this.lineEnd[v.k]!; i < e; i++) if (text.charCodeAt(i) !== 32) return false;
    return true;
  }

  private indentOf(v: View): number {
    const text = this.text;
    const e = this.lineEnd[v.k]!;
    let i = v.s;
    while (i < e && text.charCodeAt(i) === 32) i++;
    return i - v.s;
  }

  parse(frontmatterClosingLine: number | null): Root {
    const views: View[] = [];
    let first = 0;
    const children: RootContent[] = [];
    if (frontmatterClosingLine !== null) {
      const closing = frontmatterClosingLine;
      const value = closing > 1 ? this.text.slice(this.lineStart[1]!, this.lineEnd[closing - 1]!) : "";
      children.push({ type: "yaml", value, position: this.pos(0, 0, this.lineEnd[closing]!, closing) });
      first = closing + 1;
    }
    for (let k = first; k < this.lineStart.length; k++) views.push({ k, s: this.lineStart[k]! });
    children.push(...this.flow(views));
    for (const run of this.pendingInline) run();
    const last = this.lineStart.length - 1;
    return {
      type: "root",
      children,
      position: {
        // The root's own points stay the piece's.
        start: { line: 1, column: 1, offset: 0 },
        end: { line: last + 1, column: this.text.length - this.lineStart[last]! + 1, offset: this.text.length },
      },
    };
  }

  private inline(
    segments: Segment[],
    inTable: boolean,
    target: { children: PhrasingContent[] },
    after?: (children: PhrasingContent[]) => void,
  ): void {
    // Inline content is read after all blocks, when every definition of the piece is known.
    this.pendingInline.push(() => {
      const children = new Inline(this, segments, inTable).parse();
      target.children = children;
      if (after) after(children);
    });
  }

  /** Blocks of a container whose lines are `views`. */
  private flow(views: View[]): RootContent[] {
    const out: RootContent[] = [];
    let i = 0;
    const text = this.text;
    while (i < views.length) {
      const v = views[i]!;
      if (this.isBlank(v)) {
        i++;
        continue;
      }
      const indent = this.indentOf(v);
      if (indent >= 4) bail();
      const f = v.s + indent;
      const e = this.lineEnd[v.k]!;
      const c = text.charCodeAt(f);
      let consumed = 0;
      if (c === 35) consumed = this.atxHeading(views, i, f, out);
      else if (c === 96 || c === 126) consumed = this.fencedCode(views, i, f, indent, out);
      else if (c === 36) consumed = this.mathFlow(views, i, f, indent, out);
      else if (c === 62) consumed = this.blockquote(views, i, out);
      else if (c === 45 || c === 42 || c === 95) {
        consumed = this.thematicBreak(v, f, out);
        if (!consumed && c !== 95) consumed = this.list(views, i, out);
      } else if (c === 43 || isDigit(c)) consumed = this.list(views, i, out);
      else if (c === 60) consumed = this.htmlBlock(views, i, f, out);
      else if (c === 91 && text.charCodeAt(f + 1) === 94) consumed = this.footnoteDefinition(views, i, f, out);
      if (!consumed && this.hasPipe(f, e)) consumed = this.table(views, i, f, out);
      if (!consumed) consumed = this.paragraph(views, i, out);
      i += consumed;
    }
    return out;
  }

  private atxHeading(views: View[], i: number, f: number, out: RootContent[]): number {
    const text = this.text;
    const v = views[i]!;
    const e = this.lineEnd[v.k]!;
    let n = 0;
    while (f + n < e && text.charCodeAt(f + n) === 35) n++;
    if (n > 6 || (f + n < e && text.charCodeAt(f + n) !== 32)) return 0;
    let cs = f + n;
    while (cs < e && text.charCodeAt(cs) === 32) cs++;
    let ce = e;
    while (ce > cs && text.charCodeAt(ce - 1) === 32) ce--;
    // Closing sequence: "#"s preceded by a blank (or the whole content).
    let hashes = ce;
    while (hashes > cs && text.charCodeAt(hashes - 1) === 35) hashes--;
    if (hashes < ce && (hashes === cs || text.charCodeAt(hashes - 1) === 32)) {
      ce = hashes;
      while (ce > cs && text.charCodeAt(ce - 1) === 32) ce--;
    }
    const heading = { type: "heading", depth: n, children: [] as PhrasingContent[], position: this.pos(f, v.k, e, v.k) } as RootContent;
    if (ce > cs) this.inline([{ from: cs, to: ce, k: v.k }], false, heading as { children: PhrasingContent[] });
    out.push(heading);
    return 1;
  }

  private thematicBreak(v: View, f: number, out: RootContent[]): number {
    const text = this.text;
    const e = this.lineEnd[v.k]!;
    const c = text.charCodeAt(f);
    let count = 0;
    for (let i = f; i < e; i++) {
      const x = text.charCodeAt(i);
      if (x === c) count++;
      else if (x !== 32) return 0;
    }
    if (count < 3) return 0;
    out.push({ type: "thematicBreak", position: this.pos(f, v.k, e, v.k) });
    return 1;
  }

  private fencedCode(views: View[], i: number, f: number, indent: number, out: RootContent[]): number {
    const text = this.text;
    const v = views[i]!;
    const e = this.lineEnd[v.k]!;
    const c = text.charCodeAt(f);
    let n = 0;
    while (f + n < e && text.charCodeAt(f + n) === c) n++;
    if (n < 3) return 0;
    const info = text.slice(f + n, e);
    if (c === 96 && info.includes("`")) return 0;
    if (indent > 0 || /[\\&]/.test(info)) bail();
    const trimmed = info.replace(/^ +/, "");
    let lang: string | null = null;
    let meta: string | null = null;
    if (trimmed !== "") {
      const space = trimmed.indexOf(" ");
      if (space < 0) lang = trimmed;
      else {
        lang = trimmed.slice(0, space);
        meta = trimmed.slice(space).replace(/^ +/, "");
        if (meta === "") bail();
      }
    }
    const lines: string[] = [];
    for (let j = i + 1; j < views.length; j++) {
      const w = views[j]!;
      const we = this.lineEnd[w.k]!;
      const wIndent = this.indentOf(w);
      if (wIndent <= 3) {
        const start = w.s + wIndent;
        let run = start;
        while (run < we && text.charCodeAt(run) === c) run++;
        if (run - start >= n && /^ *$/.test(text.slice(run, we))) {
          out.push({ type: "code", lang, meta, value: lines.join("\n"), position: this.pos(f, v.k, we, w.k) });
          return j - i + 1;
        }
      }
      if (w.s > this.lineStart[w.k]! && this.isBlank(w) && w.s < we) bail();
      lines.push(text.slice(Math.min(w.s, we), we));
    }
    bail();
  }

  private mathFlow(views: View[], i: number, f: number, indent: number, out: RootContent[]): number {
    const text = this.text;
    const v = views[i]!;
    const e = this.lineEnd[v.k]!;
    let n = 0;
    while (f + n < e && text.charCodeAt(f + n) === 36) n++;
    if (n < 2) return 0;
    const rest = text.slice(f + n, e);
    if (rest.includes("$")) return 0;
    if (indent > 0) bail();
    // Text on the opening line: the block may end on a line of text (see mathSyntax.ts).
    const onText = /[^ ]/.test(rest);
    const lines: string[] = [];
    for (let j = i + 1; j < views.length; j++) {
      const w = views[j]!;
      const we = this.lineEnd[w.k]!;
      const wIndent = this.indentOf(w);
      if (wIndent <= 3) {
        const start = w.s + wIndent;
        let run = start;
        while (run < we && text.charCodeAt(run) === 36) run++;
        if (run - start >= n && /^ *$/.test(text.slice(run, we))) {
          // The opening line's text is the meta, read as a string.
          if (/[\\&]/.test(rest)) bail();
          const metaText = rest.replace(/^ +/, "");
          if (metaText !== metaText.trimEnd()) bail();
          out.push({
            ...mathFlowNode(lines.join("\n"), metaText === "" ? null : metaText, false),
            position: this.pos(f, v.k, we, w.k),
          } as unknown as RootContent);
          return j - i + 1;
        }
      }
      const s = Math.min(w.s, we);
      if (onText) {
        // A line ending in a run of at least n "$" with text before it closes the block with its last n "$".
        let end = we;
        while (end > s && text.charCodeAt(end - 1) === 32) end--;
        let runStart = end;
        while (runStart > s && text.charCodeAt(runStart - 1) === 36) runStart--;
        if (end - runStart >= n && /[^ ]/.test(text.slice(s, runStart))) {
          lines.unshift(rest);
          lines.push(text.slice(s, end - n));
          out.push({ ...mathFlowNode(lines.join("\n"), null, true), position: this.pos(f, v.k, we, w.k) } as unknown as RootContent);
          return j - i + 1;
        }
      }
      if (w.s > this.lineStart[w.k]! && this.isBlank(w) && w.s < we) bail();
      lines.push(text.slice(s, we));
    }
    bail();
  }

  /** An HTML comment block: up to the end of the line holding "-->". */
  private htmlComment(views: View[], i: number, f: number, out: RootContent[]): number {
    const text = this.text;
    const v = views[i]!;
    const after = text.slice(f + 4, this.lineEnd[v.k]!);
    if (after.startsWith(">") || after.startsWith("->")) bail();
    for (let j = i; j < views.length; j++) {
      const w = views[j]!;
      const from = j === i ? f + 4 : w.s;
      if (text.slice(from, this.lineEnd[w.k]!).includes("-->")) {
        const lines: string[] = [];
        for (let k = i; k <= j; k++) lines.push(text.slice(views[k]!.s, this.lineEnd[views[k]!.k]!));
        out.push({ type: "html", value: lines.join("\n"), position: this.pos(v.s, v.k, this.lineEnd[w.k]!, w.k) });
        return j - i + 1;
      }
    }
    bail();
  }

  private htmlBlock(views: View[], i: number, f: number, out: RootContent[]): number {
    const text = this.text;
    const v = views[i]!;
    const e = this.lineEnd[v.k]!;
    const line = text.slice(f, e);
    if (line.startsWith("<!--")) return this.htmlComment(views, i, f, out);
    const name = /^<\/?([A-Za-z][A-Za-z0-9-]*)/.exec(line);
    if (!name) bail();
    const tag = name[1]!.toLowerCase();
    if (RAW_TAGS.has(tag)) bail();
    const after = line.charAt(name[0].length);
    const kind6 = BLOCK_TAGS.has(tag) && (after === "" || after === " " || after === ">" || line.startsWith("/>", name[0].length));
    if (!kind6) {
      // Kind 7: one complete tag alone on its line.
      const whole = OPEN_TAG.exec(line) ?? CLOSE_TAG.exec(line);
      if (!whole || !/^ *$/.test(line.slice(whole[0].length))) return 0;
    }
    let j = i + 1;
    while (j < views.length && !this.isBlank(views[j]!)) j++;
    const last = views[j - 1]!;
    const lines: string[] = [];
    for (let k = i; k < j; k++) {
      const w = views[k]!;
      lines.push(text.slice(w.s, this.lineEnd[w.k]!));
    }
    // The block keeps its indentation.
    out.push({ type: "html", value: lines.join("\n"), position: this.pos(v.s, v.k, this.lineEnd[last.k]!, last.k) });
    return j - i;
  }

  private blockquote(views: View[], i: number, out: RootContent[]): number {
    const text = this.text;
    const inner: View[] = [];
    let j = i;
    for (; j < views.length; j++) {
      const w = views[j]!;
      const indent = this.indentOf(w);
      const at = w.s + indent;
      if (indent > 3 || text.charCodeAt(at) !== 62) {
        if (this.isBlank(w)) break;
        bail();
      }
      const s = text.charCodeAt(at + 1) === 32 ? at + 2 : at + 1;
      inner.push({ k: w.k, s });
    }
    const first = views[i]!;
    const last = views[j - 1]!;
    const start = first.s + this.indentOf(first);
    this.quoteDepth++;
    const children = this.flow(inner);
    this.quoteDepth--;
    out.push({
      type: "blockquote",
      children: children as never,
      position: this.pos(start, first.k, this.lineEnd[last.k]!, last.k),
    });
    return j - i;
  }

  /** A list item marker at `f`: its kind, marker, width and content start; null when none. */
  private itemAt(f: number, e: number): { ordered: boolean; marker: number; start: number; width: number } | null {
    const text = this.text;
    const c = text.charCodeAt(f);
    let p = f;
    let ordered = false;
    let start = 0;
    if (c === 45 || c === 42 || c === 43) p = f + 1;
    else {
      while (p < e && isDigit(text.charCodeAt(p)) && p - f < 10) p++;
      if (p === f || p - f > 9) return null;
      const d = text.charCodeAt(p);
      if (d !== 46 && d !== 41) return null;
      ordered = true;
      start = Number(text.slice(f, p));
      p++;
    }
    const marker = text.charCodeAt(p - 1);
    if (p < e && text.charCodeAt(p) !== 32) return null;
    return { ordered, marker, start, width: p - f };
  }

  private list(views: View[], i: number, out: RootContent[]): number {
    const text = this.text;
    const first = views[i]!;
    const f0 = first.s + this.indentOf(first);
    const head = this.itemAt(f0, this.lineEnd[first.k]!);
    if (!head) return 0;
    const items: RootContent[] = [];
    let listSpread = false;
    let j = i;
    let lastEnd: Point | null = null;
    while (j < views.length) {
      const v = views[j]!;
      const e = this.lineEnd[v.k]!;
      const indent = this.indentOf(v);
      const f = v.s + indent;
      // A line that is a thematic break is one, not an item ("* * *" under "* a").
      const item = indent <= 3 && !(j > i && this.thematicBreak(v, f, [])) ? this.itemAt(f, e) : null;
      if (!item || item.ordered !== head.ordered || item.marker !== head.marker) break;
      // Content column: marker, then 1 to 4 blanks.
      let spaces = 0;
      while (f + item.width + spaces < e && text.charCodeAt(f + item.width + spaces) === 32) spaces++;
      if (f + item.width + spaces >= e) bail();
      if (spaces > 4) bail();
      const column = indent + item.width + spaces;
      const contentViews: View[] = [{ k: v.k, s: v.s + column }];
      let k = j + 1;
      let trailingBlanks = 0;
      // A new list right after the item, which must be able to interrupt a paragraph.
      let interruptingList: { ordered: boolean; start: number } | null = null;
      for (; k < views.length; k++) {
        const w = views[k]!;
        if (this.isBlank(w)) {
          contentViews.push({ k: w.k, s: Math.min(w.s + column, this.lineEnd[w.k]!) });
          trailingBlanks++;
          continue;
        }
        const wIndent = this.indentOf(w);
        if (wIndent >= column) {
          trailingBlanks = 0;
          contentViews.push({ k: w.k, s: w.s + column });
          continue;
        }
        // Less indented: a sibling item, another list, the end of the list, or a lazy line.
        if (trailingBlanks === 0) {
          const we = this.lineEnd[w.k]!;
          const next = wIndent <= 3 ? this.itemAt(w.s + wIndent, we) : null;
          if (!next || /^ *$/.test(text.slice(w.s + wIndent + next.width, we))) bail();
          if (next.ordered !== head.ordered || next.marker !== head.marker) interruptingList = next;
        }
        break;
      }
      // Drop the item's trailing blank lines.
      contentViews.length -= trailingBlanks;
      const lastView = contentViews[contentViews.length - 1]!;
      const itemEnd = this.pointAt(this.lineEnd[lastView.k]!, lastView.k);
      let checked: boolean | null = null;
      const cs = v.s + column;
      if (text.charCodeAt(cs) === 91 && /^\[[ xX]\]/.test(text.slice(cs, cs + 3))) {
        const rest = text.slice(cs + 3, e);
        if (/^ +[^ ]/.test(rest)) checked = text.charCodeAt(cs + 1) !== 32;
        // A box ending its line makes a task when more lines follow: micromark's rule to keep.
        else if ((rest === "" && contentViews.length > 1) || rest.startsWith(":") || /^ +$/.test(rest)) bail();
      }
      const children = checked === null ? this.flow(contentViews) : this.taskFlow(contentViews, cs + 3);
      const lastChild = children[children.length - 1];
      if (interruptingList && lastChild?.type === "paragraph" && interruptingList.ordered && interruptingList.start !== 1) bail();
      // An item is spread when a blank line separates two of its blocks.
      let spread = false;
      for (let c = 1; c < children.length; c++) {
        if (children[c]!.position!.start.line > children[c - 1]!.position!.end.line + 1) spread = true;
      }
      const listItem = {
        type: "listItem",
        spread,
        checked,
        children,
        position: { start: this.pointAt(f, v.k), end: itemEnd },
      } as RootContent;
      if (checked !== null) this.taskParagraph(children, cs, v.k);
      items.push(listItem);
      lastEnd = itemEnd;
      const next = views[k];
      if (trailingBlanks > 0 && next) {
        const nIndent = this.indentOf(next);
        const sibling =
          nIndent <= 3 && !this.thematicBreak(next, next.s + nIndent, []) ? this.itemAt(next.s + nIndent, this.lineEnd[next.k]!) : null;
        if (sibling && sibling.ordered === head.ordered && sibling.marker === head.marker) listSpread = true;
      }
      j = k;
    }
    // A list ends at its last item (trailing blank lines belong to what follows).
    let consumed = j - i;
    while (consumed > 0 && this.isBlank(views[i + consumed - 1]!)) consumed--;
    // Inside a quote, micromark lets a list take in the quoted blank lines after it.
    if (this.quoteDepth > 0 && consumed < j - i) bail();
    out.push({
      type: "list",
      ordered: head.ordered,
      start: head.ordered ? head.start : null,
      spread: listSpread,
      children: items as never,
      position: { start: this.pointAt(f0, first.k), end: { ...lastEnd! } },
    } as RootContent);
    return consumed;
  }

  /** Blocks of a task item: first a paragraph whose text starts right after the checkbox. */
  private taskFlow(views: View[], contentStart: number): RootContent[] {
    const out: RootContent[] = [];
    const consumed = this.paragraph(views, 0, out, contentStart);
    out.push(...this.flow(views.slice(consumed)));
    return out;
  }

  /** The paragraph holding a task checkbox: its first text loses the blank after the box. */
  private taskParagraph(children: RootContent[], checkbox: number, k: number): void {
    const paragraph = children[0];
    if (!paragraph || paragraph.type !== "paragraph") bail();
    // The paragraph starts at the checkbox.
    paragraph.position!.start = this.pointAt(checkbox, k);
    this.pendingInline.push(() => {
      const head = paragraph.children[0];
      if (head && head.type === "text") {
        head.value = head.value.slice(1);
        if (head.value.length === 0) paragraph.children.shift();
        else {
          const start = head.position!.start;
          start.column++;
          start.offset = start.offset! + 1;
          paragraph.position!.start = { ...start };
        }
      }
    });
  }

  /**
   * Where the label of a footnote definition ("[^label]:") starting at `f`
   * ends (its "]"); -1 when none starts there, or one this reader leaves to
   * micromark.
   */
  private footnoteLabelEnd(f: number, e: number): number {
    const text = this.text;
    if (text.charCodeAt(f) !== 91 || text.charCodeAt(f + 1) !== 94) return -1;
    let p = f + 2;
    while (p < e) {
      const c = text.charCodeAt(p);
      if (c === 93) break;
      if (c === 92 || c === 91 || c === 32) return -1;
      p++;
    }
    if (p >= e || p === f + 2 || p - (f + 2) > 999 || text.charCodeAt(p + 1) !== 58) return -1;
    return p;
  }

  private footnoteDefinition(views: View[], i: number, f: number, out: RootContent[]): number {
    const text = this.text;
    const v = views[i]!;
    const p = this.footnoteLabelEnd(f, this.lineEnd[v.k]!);
    if (p < 0) return 0;
    const label = text.slice(f + 2, p);
    (this.ownFootnotes ??= new Set()).add(labelKey(label));
    const contentViews: View[] = [{ k: v.k, s: p + 2 }];
    let k = i + 1;
    let trailingBlanks = 0;
    for (; k < views.length; k++) {
      const w = views[k]!;
      if (this.isBlank(w)) {
        contentViews.push({ k: w.k, s: Math.min(w.s + 4, this.lineEnd[w.k]!) });
        trailingBlanks++;
        continue;
      }
      if (this.indentOf(w) >= 4) {
        trailingBlanks = 0;
        contentViews.push({ k: w.k, s: w.s + 4 });
        continue;
      }
      if (trailingBlanks === 0) bail();
      break;
    }
    contentViews.length -= trailingBlanks;
    // The first line may be empty ("[^1]:" with the text below).
    if (this.isBlank(contentViews[0]!) && contentViews.length > 1) bail();
    const lastView = contentViews[contentViews.length - 1]!;
    const children = this.flow(contentViews);
    if (children.some((child) => child.type !== "paragraph")) bail();
    out.push({
      type: "footnoteDefinition",
      identifier: labelKey(label).toLowerCase(),
      label,
      children: children as never,
      position: this.pos(f, v.k, this.lineEnd[lastView.k]!, lastView.k),
    });
    return k - i - trailingBlanks;
  }

  private splitRow(from: number, to: number): { cells: { from: number; to: number; start: number; end: number }[] } | null {
    // Cells as micromark sees them: each from its pipe (or the line start)
    // to the next pipe; the last one takes the closing pipe.
    const text = this.text;
    const pipes: number[] = [];
    for (let i = from; i < to; i++) {
      const c = text.charCodeAt(i);
      if (c === 92) {
        i++;
        continue;
      }
      if (c === 124) pipes.push(i);
    }
    const cells: { from: number; to: number; start: number; end: number }[] = [];
    const leading = pipes[0] === from;
    const trailing = pipes.length > 0 && pipes[pipes.length - 1] === to - 1 && !(leading && pipes.length === 1);
    const bounds: number[] = [];
    if (!leading) bounds.push(from);
    for (const p of pipes) bounds.push(p);
    const cellStarts = trailing ? bounds.slice(0, -1) : bounds;
    for (let c = 0; c < cellStarts.length; c++) {
      const start = cellStarts[c]!;
      const nextStart = c + 1 < cellStarts.length ? cellStarts[c + 1]! : to;
      const contentFrom = text.charCodeAt(start) === 124 ? start + 1 : start;
      const contentTo = c + 1 < cellStarts.length ? nextStart : trailing ? to - 1 : to;
      let a = contentFrom;
      let b = contentTo;
      while (a < b && text.charCodeAt(a) === 32) a++;
      while (b > a && text.charCodeAt(b - 1) === 32) b--;
      cells.push({ from: start, to: nextStart, start: a, end: b });
    }
    return { cells };
  }

  /**
   * Whether the line after `j` looks like a table's delimiter row. One with
   * neither a pipe nor a colon ("---") never is: micromark turns it down and
   * the line underlines a heading or breaks the text.
   */
  private delimiterRowAfter(views: View[], j: number): boolean {
    const d = views[j + 1];
    if (!d) return false;
    const row = this.text.slice(d.s, this.lineEnd[d.k]!);
    return row.includes("-") && (row.includes("|") || row.includes(":")) && DELIMITER_ROW.test(row);
  }

  /** Whether a table starts at line `j` (a delimiter row below with as many cells). */
  private tableStarts(views: View[], j: number): boolean {
    const v = views[j]!;
    const e = this.lineEnd[v.k]!;
    if (!this.hasPipe(v.s, e)) return false;
    if (!this.delimiterRowAfter(views, j)) return false;
    const d = views[j + 1]!;
    const header = this.splitRow(v.s + this.indentOf(v), e)!.cells.length;
    const delimiter = this.splitRow(d.s + this.indentOf(d), this.lineEnd[d.k]!)!.cells.length;
    return header === delimiter;
  }

  private table(views: View[], i: number, f: number, out: RootContent[]): number {
    const text = this.text;
    const v = views[i]!;
    if (i + 1 >= views.length) return 0;
    const d = views[i + 1]!;
    const de = this.lineEnd[d.k]!;
    const delimiter = text.slice(d.s, de);
    if (!DELIMITER_ROW.test(delimiter) || !delimiter.includes("|")) return 0;
    const e = this.lineEnd[v.k]!;
    if (f !== v.s || (d.s !== this.lineStart[d.k] && this.indentOf(d) > 0)) bail();
    if (text.charCodeAt(e - 1) === 32 || text.charCodeAt(de - 1) === 32 || delimiter.startsWith(" ")) bail();
    // "- | -" is also a list item, which micromark may take instead.
    if (this.itemAt(d.s, de)) bail();
    const header = this.splitRow(f, e)!;
    const aligns = this.splitRow(d.s, de)!.cells.map((cell) => {
      const value = text.slice(cell.start, cell.end);
      const left = value.startsWith(":");
      const right = value.endsWith(":");
      return left && right ? "center" : left ? "left" : right ? "right" : null;
    });
    if (aligns.length !== header.cells.length) {
      // Not a table: the header and the delimiter row differ.
      return 0;
    }
    const rows: RootContent[] = [];
    const row = (k: number, from: number, to: number, width: number) => {
      const { cells } = this.splitRow(from, to)!;
      if (cells.length > width) bail();
      const children = cells.map((cell) => {
        const node = { type: "tableCell", children: [] as PhrasingContent[], position: this.pos(cell.from, k, cell.to, k) };
        if (cell.end > cell.start) this.inline([{ from: cell.start, to: cell.end, k }], true, node);
        return node;
      });
      rows.push({ type: "tableRow", children, position: this.pos(from, k, to, k) } as unknown as RootContent);
    };
    row(v.k, f, e, header.cells.length);
    let j = i + 2;
    for (; j < views.length; j++) {
      const w = views[j]!;
      if (this.isBlank(w)) break;
      const we = this.lineEnd[w.k]!;
      const first = text.charCodeAt(w.s);
      if (w.s !== this.lineStart[w.k] && this.indentOf(w) > 0) bail();
      if (first === 32 || first === 62 || first === 35 || first === 96 || first === 126 || first === 36 || first === 60) bail();
      if (this.itemAt(w.s, we)) bail();
      // A thematic break ends the table.
      if ((first === 45 || first === 42 || first === 95) && this.thematicBreak(w, w.s, [])) bail();
      if (text.charCodeAt(we - 1) === 32) bail();
      row(w.k, w.s, we, header.cells.length);
    }
    const last = views[j - 1]!;
    out.push({
      type: "table",
      align: aligns as ("left" | "right" | "center" | null)[],
      children: rows as never,
      position: this.pos(f, v.k, this.lineEnd[last.k]!, last.k),
    });
    return j - i;
  }

  /** A one-line link-reference definition at `f`; 0 when the line is none. */
  private definition(views: View[], i: number, f: number, out: RootContent[]): number {
    const text = this.text;
    const v = views[i]!;
    const e = this.lineEnd[v.k]!;
    const line = text.slice(f, e);
    const match = /^\[([^[\]\\]{0,999})\]:( *)/.exec(line);
    if (!match) {
      // Anything that might still be a definition is left to micromark.
      if (line.includes("]:") || /^\[[^\]]*$/.test(line)) bail();
      return 0;
    }
    const label = match[1]!;
    if (!/[^ ]/.test(label)) return 0;
    let p = match[0].length;
    if (p >= line.length) bail();
    let url: string;
    if (line.charCodeAt(p) === 60) {
      const close = line.indexOf(">", p + 1);
      if (close < 0) bail();
      url = line.slice(p + 1, close);
      if (url.includes("<")) bail();
      p = close + 1;
    } else {
      const start = p;
      let balance = 0;
      while (p < line.length) {
        const c = line.charCodeAt(p);
        if (c === 32) break;
        if (c === 40) balance++;
        else if (c === 41) {
          if (balance === 0) bail();
          balance--;
        } else if (c < 32) bail();
        p++;
      }
      if (balance !== 0) bail();
      url = line.slice(start, p);
    }
    if (/[\\&]/.test(url)) bail();
    let title: string | null = null;
    const beforeTitle = p;
    while (p < line.length && line.charCodeAt(p) === 32) p++;
    if (p < line.length) {
      const q = line.charCodeAt(p);
      if (p === beforeTitle || (q !== 34 && q !== 39)) bail();
      const close = line.indexOf(String.fromCharCode(q), p + 1);
      if (close < 0) bail();
      title = line.slice(p + 1, close);
      if (/[\\&]/.test(title)) bail();
      if (!/^ *$/.test(line.slice(close + 1))) bail();
    }
    // A title on the next line would belong to this definition.
    const next = views[i + 1];
    if (next && !this.isBlank(next)) {
      const n = text.charCodeAt(next.s + this.indentOf(next));
      if (n === 34 || n === 39 || n === 40) bail();
      if (title === null && n === 61) bail();
      if (/^ {0,3}(?:=+|-+) *$/.test(text.slice(next.s, this.lineEnd[next.k]!))) bail();
    }
    const key = labelKey(label);
    (this.ownDefinitions ??= new Set()).add(key);
    out.push({
      type: "definition",
      identifier: key.toLowerCase(),
      label,
      title,
      url,
      position: this.pos(f, v.k, e, v.k),
    });
    return 1;
  }

  /** Whether a line (at `f`, not indented 4) starts a block that interrupts a paragraph. */
  private interrupts(views: View[], j: number, f: number, e: number): boolean {
    const text = this.text;
    const c = text.charCodeAt(f);
    switch (c) {
      case 35: {
        let n = 0;
        while (f + n < e && text.charCodeAt(f + n) === 35) n++;
        return n <= 6 && (f + n === e || text.charCodeAt(f + n) === 32);
      }
      case 96:
      case 126: {
        let n = 0;
        while (f + n < e && text.charCodeAt(f + n) === c) n++;
        return n >= 3 && (c === 126 || !text.slice(f + n, e).includes("`"));
      }
      case 36: {
        let n = 0;
        while (f + n < e && text.charCodeAt(f + n) === 36) n++;
        return n >= 2 && !text.slice(f + n, e).includes("$");
      }
      case 62:
        return true;
      case 60: {
        const line = text.slice(f, e);
        if (line.startsWith("<!--")) return true;
        const name = /^<\/?([A-Za-z][A-Za-z0-9-]*)/.exec(line);
        if (!name) bail();
        const tag = name[1]!.toLowerCase();
        if (RAW_TAGS.has(tag)) bail();
        const after = line.charAt(name[0].length);
        return BLOCK_TAGS.has(tag) && (after === "" || after === " " || after === ">" || line.startsWith("/>", name[0].length));
      }
      case 42:
      case 45:
      case 95: {
        let count = 0;
        let other = false;
        for (let i = f; i < e; i++) {
          const x = text.charCodeAt(i);
          if (x === c) count++;
          else if (x !== 32) other = true;
        }
        if (!other && count >= 3) return true;
        if (c === 95) return false;
        return /^[-*] +[^ ]/.test(text.slice(f, e));
      }
      case 43:
        return /^\+ +[^ ]/.test(text.slice(f, e));
      case 91:
        if (/^\[\^[^\]]*\]:/.test(text.slice(f, e))) bail();
        return false;
      default:
        if (isDigit(c)) {
          const m = /^(\d{1,9})[.)] +[^ ]/.exec(text.slice(f, e));
          return m !== null && Number(m[1]) === 1;
        }
        return false;
    }
  }

  private paragraph(views: View[], i: number, out: RootContent[], taskStart?: number): number {
    const text = this.text;
    let start = i;
    // Definitions come first.
    let footnoteNext = false;
    while (taskStart === undefined && start < views.length && !this.isBlank(views[start]!)) {
      const v = views[start]!;
      const f = v.s + this.indentOf(v);
      if (text.charCodeAt(f) !== 91) break;
      // A footnote definition starts a block of its own, "[^1]: note" is no link-reference definition.
      if (this.footnoteLabelEnd(f, this.lineEnd[v.k]!) >= 0) {
        footnoteNext = true;
        break;
      }
      const taken = this.definition(views, start, f, out);
      if (!taken) break;
      start++;
    }
    if (start > i && (footnoteNext || start >= views.length || this.isBlank(views[start]!))) return start - i;
    if (start > i) {
      // Text right after a definition: only a plain paragraph.
      const v = views[start]!;
      const f = v.s + this.indentOf(v);
      if (this.indentOf(v) >= 4 || this.interrupts(views, start, f, this.lineEnd[v.k]!)) bail();
    }
    const segments: Segment[] = [];
    let j = start;
    let setext = 0;
    for (; j < views.length; j++) {
      const v = views[j]!;
      if (this.isBlank(v)) break;
      const indent = this.indentOf(v);
      const f = v.s + indent;
      const e = this.lineEnd[v.k]!;
      if (j === start && taskStart !== undefined) {
        segments.push({ from: taskStart, to: e, k: v.k });
        continue;
      }
      if (j > start) {
        if (indent < 4) {
          const underline = setextUnderline(text, f, e);
          if (underline) {
            setext = underline;
            break;
          }
          if (this.interrupts(views, j, f, e)) break;
        }
        // A table may interrupt a paragraph.
        if (this.tableStarts(views, j)) break;
      } else if (this.delimiterRowAfter(views, j)) {
        // A table row that turned out no table: leave that to micromark.
        bail();
      }
      // Continuation lines keep their indentation (code spans and math see it).
      segments.push({ from: j === start ? f : v.s, to: e, k: v.k });
    }
    const firstView = views[start]!;
    const lastView = views[j - 1]!;
    const from = segments[0]!.from;
    // micromark starts such a heading at the definitions before it.
    if (setext && (taskStart !== undefined || start > i)) bail();
    if (setext) {
      const underline = views[j]!;
      const node = {
        type: "heading",
        depth: setext,
        children: [] as PhrasingContent[],
        position: this.pos(from, firstView.k, this.lineEnd[underline.k]!, underline.k),
      };
      // The heading's text: its lines without trailing blanks on the last one.
      const last = segments[segments.length - 1]!;
      let end = last.to;
      while (end > last.from && text.charCodeAt(end - 1) === 32) end--;
      last.to = end;
      this.inline(segments, false, node);
      out.push(node as RootContent);
      return j + 1 - i;
    }
    const node = {
      type: "paragraph",
      children: [] as PhrasingContent[],
      position: this.pos(from, firstView.k, this.lineEnd[lastView.k]!, lastView.k),
    };
    this.inline(segments, false, node);
    out.push(node as RootContent);
    return j - i;
  }
}

/** 1 for a line of "=" (then blanks), 2 for one of "-", else 0. */
function setextUnderline(text: string, from: number, to: number): number {
  const c = text.charCodeAt(from);
  if (c !== 61 && c !== 45) return 0;
  let i = from + 1;
  while (i < to && text.charCodeAt(i) === c) i++;
  while (i < to && text.charCodeAt(i) === 32) i++;
  return i === to ? (c === 61 ? 1 : 2) : 0;
}

/** Whether every tab of `text` sits on a content line of a fenced code or math block. */
function tabsOnlyInCode(text: string, tree: Root, lineBase: number): boolean {
  const inside: [number, number][] = [];
  const visit = (nodes: readonly Nodes[]) => {
    for (const node of nodes) {
      if ((node.type === "code" || (node.type as string) === "math") && node.position) {
        inside.push([node.position.start.line - lineBase, node.position.end.line - lineBase]);
      } else if ("children" in node) visit(node.children as Nodes[]);
    }
  };
  visit(tree.children);
  let line = 1;
  let from = 0;
  for (let tab = text.indexOf("\t"); tab >= 0; tab = text.indexOf("\t", tab + 1)) {
    for (let nl = text.indexOf("\n", from); nl >= 0 && nl < tab; nl = text.indexOf("\n", from)) {
      line++;
      from = nl + 1;
    }
    if (!inside.some(([a, b]) => a < line && line < b)) return false;
  }
  return true;
}

/** Turns a tree read from LF text back into the tree of the same text with `eol` line endings. */
function restoreLineEndings(tree: Root, eol: "\r\n" | "\r", lineBase: number): void {
  const restore = (value: string) => value.replace(/\n/g, eol);
  // A lone "\r" is as long as the "\n" it stood in for; each "\r\n" of the
  // piece before a point adds one (the root's points are the piece's own).
  const shift = (point: Point, base: number) => {
    if (eol === "\r\n") point.offset += point.line - base - 1;
  };
  const visit = (node: Nodes) => {
    if (node.position) {
      const base = node === tree ? 0 : lineBase;
      shift(node.position.start as Point, base);
      shift(node.position.end as Point, base);
    }
    const fields = node as unknown as Record<string, unknown>;
    for (const key of ["value", "alt", "label"]) {
      if (typeof fields[key] === "string" && (fields[key] as string).includes("\n")) fields[key] = restore(fields[key] as string);
    }
    if ((node.type as string) === "math") {
      const code = (node.data as { hChildren: { children: { value: string }[] }[] }).hChildren[0]!;
      code.children[0]!.value = (node as unknown as { value: string }).value;
    }
    if ("children" in node) for (const child of node.children as Nodes[]) visit(child);
  };
  visit(tree);
}

/** Where a piece sits in the whole text: the lines before it, and its offset (in mdast offsets). */
export interface PieceStart {
  line: number;
  offset: number;
}

const NO_START: PieceStart = { line: 0, offset: 0 };

/**
 * The mdast of `text` as micromark would give it, or null when the text
 * holds something this reader does not cover. Lines may end in LF, CRLF or a
 * lone CR (not a mix); tabs may occur only inside fenced code and math.
 * With `at`, the nodes' points are moved to where the text sits in a longer
 * one (the root's stay the text's own).
 */
export function fastParse(text: string, labels: FastLabels, frontmatterClosingLine: number | null, at: PieceStart = NO_START): Root | null {
  let source = text;
  let eol: "\r\n" | "\r" | null = null;
  if (text.includes("\r")) {
    if (!text.includes("\n")) eol = "\r";
    else if (/\r(?!\n)/.test(text) || /(?:^|[^\r])\n/.test(text)) return null;
    else eol = "\r\n";
    source = text.replace(/\r\n?/g, "\n");
  }
  // eslint-disable-next-line no-control-regex
  if (/[\uFEFF\x00-\x08\x0b-\x1f\x7f]/.test(source)) return null;
  try {
    const tree = new FastParser(source, labels, at).parse(frontmatterClosingLine);
    if (source.includes("\t") && !tabsOnlyInCode(source, tree, at.line)) return null;
    if (eol) restoreLineEndings(tree, eol, at.line);
    return tree;
  } catch (error) {
    if (error === BAIL) return null;
    throw error;
  }
}
