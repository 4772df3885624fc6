// Round-trip fidelity of one Markdown text, as the fidelity harness and its
// fixed test subset measure it: read the text, write it in full in the style
// sniffed from it (no verbatim write-back), and check whether the written
// text reads back to the same document, whether it is the very same bytes,
// and, for texts that use nothing beyond GFM, what an independent GFM
// renderer makes of both (the renderer itself is run by the caller).

import type { Node } from "@milkdown/kit/prose/model";
import { parseMarkdown } from "./parseMarkdown";
import { sniffMarkdownStyle } from "./markdownStyle";
import { serializeDocument } from "./serialize";
import { canonicalBlocks } from "./canonical";

export interface LineDiff {
  /** 1-based line number. */
  line: number;
  expected: string;
  actual: string;
}

export interface RoundTrip {
  output: string;
  /** The output reads back to the same document (measured here, not taken from the writer). */
  verified: boolean;
  /** What the writer itself reported. */
  writerVerified: boolean;
  /** Output and input are the same text (a leading byte-order mark aside). */
  identical: boolean;
  /** The document uses nothing a GFM renderer reads differently (no math, front matter, "==" highlights, table of contents). */
  gfmOnly: boolean;
  /** First line where the output differs from the input. */
  firstDiff: LineDiff | null;
  /** The first top-level block that read back differently (canonical forms), when not verified. */
  blockDiff: { expected: string; actual: string } | null;
}

const GFM_FOREIGN_NODES = new Set(["math_inline", "math_block", "frontmatter", "toc"]);

export function usesOnlyGfm(doc: Node): boolean {
  let only = true;
  doc.descendants((node) => {
    if (!only) return false;
    if (GFM_FOREIGN_NODES.has(node.type.name)) only = false;
    else if (node.marks.some((mark) => mark.type.name === "highlight" && !mark.attrs.color)) only = false;
    return only;
  });
  return only;
}

export function firstDifferingLine(expected: string, actual: string): LineDiff | null {
  if (expected === actual) return null;
  const a = expected.split("\n");
  const b = actual.split("\n");
  for (let i = 0; i < Math.max(a.length, b.length); i++) {
    if (a[i] !== b[i]) return { line: i + 1, expected: a[i] ?? "<end of text>", actual: b[i] ?? "<end of text>" };
  }
  return null;
}

function firstDifferingBlock(expected: Node, actual: Node | null): RoundTrip["blockDiff"] {
  if (!actual) return { expected: "(document)", actual: "(unreadable)" };
  const a = canonicalBlocks(expected);
  const b = canonicalBlocks(actual);
  for (let i = 0; i < Math.max(a.length, b.length); i++) {
    if (a[i] !== b[i]) return { expected: a[i] ?? "<no block>", actual: b[i] ?? "<no block>" };
  }
  return null;
}

function withoutBom(text: string): string {
  return text.charCodeAt(0) === 0xfeff ? text.slice(1) : text;
}

/** One text's round trip; null when the text cannot be read at all. */
export function roundTrip(text: string): RoundTrip | null {
  const doc = parseMarkdown(text);
  if (!doc) return null;
  const result = serializeDocument(doc, sniffMarkdownStyle(text));
  const read = parseMarkdown(result.markdown);
  const blockDiff = firstDifferingBlock(doc, read);
  const input = withoutBom(text);
  return {
    output: result.markdown,
    verified: blockDiff === null,
    writerVerified: result.verified,
    identical: result.markdown === input,
    gfmOnly: usesOnlyGfm(doc),
    firstDiff: firstDifferingLine(input, result.markdown),
    blockDiff,
  };
}

/**
 * Renderer HTML in a form where only what a reader sees matters: blanks
 * between tags and runs of blanks in text do not count, and a character
 * written as a reference equals the character.
 */
const INLINE_ORDER = ["a", "del", "em", "strong"];
const NESTED_PAIR = /<(em|strong|del|a)(\s[^>]*)?><(em|strong|del|a)(\s[^>]*)?>((?:(?!<\/?(?:em|strong|del|a)[\s>])[\s\S])*?)<\/\3><\/\1>/g;

/**
 * Inline formatting that reads the same either way: two of emphasis, strong,
 * strike-through and a link around exactly the same text, in either nesting,
 * and emphasis inside the same emphasis (no more emphasised than once).
 */
function canonicalNesting(html: string): string {
  // Drop a tag nested in the same tag.
  const stack: { tag: string; dropped: boolean }[] = [];
  const open = new Map<string, number>();
  let out = html.replace(/<(\/?)(em|strong|del)>/g, (whole, closing: string, tag: string) => {
    if (!closing) {
      const depth = open.get(tag) ?? 0;
      open.set(tag, depth + 1);
      stack.push({ tag, dropped: depth > 0 });
      return depth > 0 ? "" : whole;
    }
    for (let i = stack.length - 1; i >= 0; i--) {
      if (stack[i]!.tag !== tag) continue;
      const [entry] = stack.splice(i, 1);
      open.set(tag, (open.get(tag) ?? 1) - 1);
      return entry!.dropped ? "" : whole;
    }
    return whole;
  });
  // One nesting order for two tags around the same text.
  for (let previous = ""; previous !== out; ) {
    previous = out;
    out = out.replace(NESTED_PAIR, (whole, outer: string, outerAttrs = "", inner: string, innerAttrs = "", content: string) =>
      INLINE_ORDER.indexOf(outer) > INLINE_ORDER.indexOf(inner) ? `<${inner}${innerAttrs}><${outer}${outerAttrs}>${content}</${outer}></${inner}>` : whole,
    );
  }
  return out;
}

const BLOCK_TAG = /\s*(<\/?(?:p|li|ul|ol|h[1-6]|blockquote|pre|table|thead|tbody|tr|td|th|div|hr|section)\b[^>]*>)\s*/g;

export function normalizeHtml(html: string): string {
  const decoded = html.replace(/&(#x[0-9a-f]+|#[0-9]+|quot|amp|lt|gt|nbsp);/gi, (_, ref: string) => {
    const lower = ref.toLowerCase();
    if (lower === "quot") return '"';
    if (lower === "amp") return "&amp;";
    if (lower === "lt") return "&lt;";
    if (lower === "gt") return "&gt;";
    if (lower === "nbsp") return "\u00a0";
    const code = lower.startsWith("#x") ? parseInt(lower.slice(2), 16) : parseInt(lower.slice(1), 10);
    const char = String.fromCodePoint(code > 0 && code <= 0x10ffff ? code : 0xfffd);
    return char === "&" ? "&amp;" : char === "<" ? "&lt;" : char === ">" ? "&gt;" : char;
  });
  const nested = canonicalNesting(decoded);
  // Blanks inside preformatted blocks count; elsewhere only their presence does.
  return nested
    .split(/(<pre[^>]*>[\s\S]*?<\/pre>)/)
    .map((part, i) => (i % 2 === 1 ? part : part.replace(/\s+/g, " ").replace(BLOCK_TAG, "$1")))
    .join("")
    .replace(/(<\/(?:p|li|h[1-6]|blockquote|pre|table|tr|ul|ol|div)>|<hr \/>)/g, "$1\n")
    .trim();
}
