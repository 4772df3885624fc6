// What the source view's Markdown grammar knows beyond GitHub-flavoured
// Markdown: inline math between dollar signs, footnote definitions and
// references, and the "[TOC]" marker line, as the document model reads them.
import type { BlockContext, InlineContext, LeafBlock, LeafBlockParser, Line, MarkdownConfig, Element } from "@lezer/markdown";
import { tags } from "@lezer/highlight";

const DOLLAR = 36;
const BACKSLASH = 92;
const OPEN_BRACKET = 91;
const CLOSE_BRACKET = 93;
const CARET = 94;
const COLON = 58;

const isBlank = (code: number) => code === 32 || code === 9 || code === 10 || code === 13;

/** Whether the character at `pos` is escaped: an odd number of backslashes right before it. */
function escaped(text: string, pos: number, floor: number): boolean {
  let n = 0;
  for (let i = pos - 1; i >= floor && text.charCodeAt(i) === BACKSLASH; i--) n++;
  return n % 2 === 1;
}

/**
 * The end of the math that starts with the dollar sign(s) at `start` of
 * `text`, or -1. Single: the next character exists and is no blank; the
 * math runs to the next unescaped "$" not preceded by a blank. Double: to
 * the next unescaped "$$". Empty math is none.
 */
export function inlineMathEnd(text: string, start: number): number {
  if (text.charCodeAt(start) !== DOLLAR) return -1;
  if (text.charCodeAt(start + 1) === DOLLAR) {
    for (let i = text.indexOf("$$", start + 2); i >= 0; i = text.indexOf("$$", i + 1)) {
      if (escaped(text, i, start + 2)) continue;
      return i === start + 2 ? -1 : i + 2;
    }
    return -1;
  }
  const first = text.charCodeAt(start + 1);
  if (Number.isNaN(first) || isBlank(first)) return -1;
  for (let i = text.indexOf("$", start + 1); i >= 0; i = text.indexOf("$", i + 1)) {
    if (escaped(text, i, start + 1) || isBlank(text.charCodeAt(i - 1))) continue;
    return i === start + 1 ? -1 : i + 1;
  }
  return -1;
}

/** The end of a footnote label "[^label]" starting at `start`, just after "]", or -1. */
export function footnoteLabelEnd(text: string, start: number): number {
  if (text.charCodeAt(start) !== OPEN_BRACKET || text.charCodeAt(start + 1) !== CARET) return -1;
  let i = start + 2;
  while (i < text.length) {
    const c = text.charCodeAt(i);
    if (c === CLOSE_BRACKET) return i === start + 2 ? -1 : i + 1;
    if (c === OPEN_BRACKET || isBlank(c)) return -1;
    i += c === BACKSLASH && i + 1 < text.length ? 2 : 1;
  }
  return -1;
}

const inlineMath: MarkdownConfig = {
  defineNodes: [{ name: "InlineMath" }, { name: "InlineMathMark", style: tags.processingInstruction }],
  parseInline: [
    {
      name: "InlineMath",
      before: "Emphasis",
      parse(cx: InlineContext, next: number, pos: number): number {
        if (next !== DOLLAR) return -1;
        // Only the rest of the block matters: math never leaves it.
        const text = cx.slice(pos, cx.end);
        const end = inlineMathEnd(text, 0);
        if (end < 0) return -1;
        const mark = text.charCodeAt(1) === DOLLAR ? 2 : 1;
        return cx.addElement(
          cx.elt("InlineMath", pos, pos + end, [
            cx.elt("InlineMathMark", pos, pos + mark),
            cx.elt("InlineMathMark", pos + end - mark, pos + end),
          ]),
        );
      },
    },
  ],
};

const TOC = /^[ \t]*\[toc\][ \t]*$/i;

/** A leaf block that is only "[TOC]": a paragraph holding the marker. */
class TocLeaf implements LeafBlockParser {
  nextLine(): boolean {
    return false;
  }
  finish(cx: BlockContext, leaf: LeafBlock): boolean {
    if (!TOC.test(leaf.content)) return false;
    const at = leaf.start + leaf.content.search(/\S/);
    cx.addLeafElement(leaf, cx.elt("Paragraph", leaf.start, leaf.start + leaf.content.length, [cx.elt("TocMarker", at, at + 5)]));
    return true;
  }
}

const tocMarker: MarkdownConfig = {
  defineNodes: [{ name: "TocMarker", style: tags.processingInstruction }],
  parseBlock: [{ name: "TocMarker", before: "LinkReference", leaf: (_cx, leaf) => (TOC.test(leaf.content) ? new TocLeaf() : null) }],
};

/**
 * A leaf block starting "[^label]:": the label's marks and the rest as
 * inline content. Given up when a later line of the block carries container
 * markers: their marks would have to be woven into the inline content.
 */
class FootnoteLeaf implements LeafBlockParser {
  private failed = false;
  constructor(private readonly labelEnd: number) {}
  nextLine(_cx: BlockContext, line: Line, leaf: LeafBlock): boolean {
    if (line.markers.length > 0) this.failed = true;
    // A definition is no link reference or heading underline, even where its later lines would make one.
    // (In place: the caller is walking this very list.)
    else leaf.parsers.splice(0, leaf.parsers.length, this);
    return false;
  }
  finish(cx: BlockContext, leaf: LeafBlock): boolean {
    if (this.failed) return false;
    const start = leaf.start;
    const rest = this.labelEnd + 1;
    const children: Element[] = [
      cx.elt("FootnoteMark", start, start + 2),
      cx.elt("FootnoteLabel", start + 2, start + this.labelEnd - 1),
      cx.elt("FootnoteMark", start + this.labelEnd - 1, start + rest),
      ...cx.parser.parseInline(leaf.content.slice(rest), start + rest),
    ];
    cx.addLeafElement(leaf, cx.elt("Paragraph", start, start + leaf.content.length, children));
    return true;
  }
}

const footnotes: MarkdownConfig = {
  defineNodes: [
    { name: "FootnoteMark", style: tags.processingInstruction },
    { name: "FootnoteLabel", style: tags.labelName },
    { name: "FootnoteReference" },
  ],
  parseBlock: [
    {
      name: "FootnoteDefinition",
      before: "LinkReference",
      leaf(_cx, leaf) {
        const end = footnoteLabelEnd(leaf.content, 0);
        return end > 0 && leaf.content.charCodeAt(end) === COLON ? new FootnoteLeaf(end) : null;
      },
    },
  ],
  parseInline: [
    {
      name: "FootnoteReference",
      before: "Link",
      parse(cx: InlineContext, next: number, pos: number): number {
        if (next !== OPEN_BRACKET || cx.char(pos + 1) !== CARET) return -1;
        const end = footnoteLabelEnd(cx.slice(pos, cx.end), 0);
        if (end < 0) return -1;
        return cx.addElement(
          cx.elt("FootnoteReference", pos, pos + end, [
            cx.elt("FootnoteMark", pos, pos + 2),
            cx.elt("FootnoteLabel", pos + 2, pos + end - 1),
            cx.elt("FootnoteMark", pos + end - 1, pos + end),
          ]),
        );
      },
    },
  ],
};

/** The grammar extensions, in the order they are tried. */
export const grammarExtensions: MarkdownConfig[] = [inlineMath, tocMarker, footnotes];
