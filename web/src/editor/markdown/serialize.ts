// Editor document → Markdown, in the author's style, checked by reading the
// text back. A text that does not read back to the same document is written
// again with safer escaping, step by step; when even the safest form does not
// read back, the text is still returned (with `verified` false) and a warning
// logged. Saving never fails because of conversion.
//
// Every path writes the file's own line ending (the style's `lineEnding`),
// not only the verbatim one: a "\r\n" file written in full stays "\r\n".

import type { Node } from "@milkdown/kit/prose/model";
import { Fragment } from "@milkdown/kit/prose/model";
import { parseMarkdown, readBack } from "./parseMarkdown";
import type { DocumentLabels } from "./labels";
import type { MarkdownStyle } from "./markdownStyle";
import { canonicalForm, textBlockForms } from "./canonical";
import { normalizeForWriting } from "./normalize";
import { scopeStyle } from "./styleScope";
import type { SerializerFlags } from "./writer/flags";
import type { Compiled, LineEnding } from "./writer/compile";
import { compile, withLineEnding } from "./writer/compile";

export interface SerializeResult {
  markdown: string;
  /** The text reads back to the same document (or the document needs no check). */
  verified: boolean;
  /** A read-back was performed, or verification failed. */
  checked: boolean;
  /** A style was applied and the text verified. */
  styled: boolean;
}

export interface BlocksResult {
  markdown: string;
  styled: boolean;
}

const STYLE_FAILED = "[Quelnor] Failed to write with the document style; falling back to the default style";
const VERIFY_FAILED = "[Quelnor] Export verification failed: the saved content may look different when reopened";
const SETTLE_ROUNDS = 4;

type Flags = Partial<SerializerFlags>;

function write(doc: Node, flags: Flags, eol: LineEnding): Compiled {
  return compile(doc, eol, flags);
}

function lineEndingOf(style: MarkdownStyle | null | undefined): LineEnding {
  return style?.lineEnding ?? "\n";
}

/** Whether a write of `doc` could read back differently: marks, math or "$". */
function needsReadBack(doc: Node): boolean {
  let needs = false;
  doc.descendants((node) => {
    if (needs) return false;
    const name = node.type.name;
    if (node.marks.length > 0 || name === "math_inline" || name === "math_block") needs = true;
    else if (node.isText && node.text!.includes("$")) needs = true;
    else if (name === "image" && (node.attrs.alt as string).includes("$")) needs = true;
    return !needs;
  });
  return needs;
}

/** The normalised document's text blocks whose read-back differs, when the block structure read back the same. */
function differingTextBlocks(original: Node, readBack: Node, written: Node): Set<Node> | null {
  const a = textBlockForms(original);
  const b = textBlockForms(readBack);
  const w = textBlockForms(written);
  if (a.structure !== b.structure || a.blocks.length !== b.blocks.length || w.blocks.length !== a.blocks.length) return null;
  const out = new Set<Node>();
  a.blocks.forEach((block, i) => {
    if (block.form !== b.blocks[i]!.form) out.add(w.blocks[i]!.node);
  });
  return out;
}

interface Attempt {
  text: string;
  verified: boolean;
  styled: boolean;
  settled: boolean;
  readBack: Node | null;
}

interface Context {
  style: MarkdownStyle | null;
  eol: LineEnding;
  original: Node;
  /** The labels of the document the text is a stretch of: its references read back through them. */
  labels: DocumentLabels | undefined;
  /** The original's canonical form, computed when first needed. */
  originalForm?: string;
  checked: boolean;
}

function matchesOriginal(read: Node, ctx: Context): boolean {
  ctx.originalForm ??= canonicalForm(ctx.original);
  return canonicalForm(read) === ctx.originalForm;
}

function parse(text: string, ctx: Context): Node | null {
  return ctx.labels ? readBack(text, ctx.labels).doc : parseMarkdown(text);
}

function readsBack(text: string, ctx: Context): Node | null {
  ctx.checked = true;
  const read = parse(text, ctx);
  return read && matchesOriginal(read, ctx) ? read : null;
}

function attempt(target: Node, ctx: Context, previous: Attempt | null): Attempt {
  const normalized = normalizeForWriting(target);
  const doc = normalized.doc;
  if (ctx.style) {
    let styled: Compiled | null = null;
    try {
      styled = write(doc, { style: ctx.style }, ctx.eol);
    } catch (error) {
      console.warn(STYLE_FAILED, error);
      ctx.style = null;
    }
    if (styled) {
      if (previous && styled.text === previous.text) return { ...previous, settled: true };
      const read = readsBack(styled.text, ctx);
      if (read) {
        return { text: styled.text, verified: true, styled: true, settled: !styled.restructured && !normalized.marksMoved, readBack: read };
      }
      ctx.style = null;
    }
  }

  let plain: Compiled | null = null;
  try {
    plain = write(doc, {}, ctx.eol);
  } catch (error) {
    console.warn("[Quelnor] Markdown writer failed:", error);
  }
  if (plain) {
    if (!needsReadBack(target)) return { text: plain.text, verified: true, styled: false, settled: true, readBack: null };
    if (previous && plain.text === previous.text) return { ...previous, settled: true };
  }
  ctx.checked = true;
  const firstRead = plain ? parse(plain.text, ctx) : null;
  if (plain && firstRead && matchesOriginal(firstRead, ctx)) {
    return { text: plain.text, verified: true, styled: false, settled: !plain.restructured && !normalized.marksMoved, readBack: firstRead };
  }

  const retries: Flags[] = [{ restructure: false }, { strictEscape: true }];
  const differing = firstRead ? differingTextBlocks(ctx.original, firstRead, doc) : null;
  if (differing && differing.size > 0) retries.push({ strictEscape: true, htmlDelimiters: differing });
  retries.push({ strictEscape: true, htmlDelimiters: "all" });
  let fallback = plain?.text ?? null;
  for (const flags of retries) {
    let text: string;
    try {
      text = write(doc, flags, ctx.eol).text;
    } catch {
      continue;
    }
    fallback ??= text;
    const read = readsBack(text, ctx);
    if (read) return { text, verified: true, styled: false, settled: false, readBack: read };
  }
  console.warn(VERIFY_FAILED);
  return { text: fallback ?? lastResort(doc, ctx.eol), verified: false, styled: false, settled: true, readBack: null };
}

/**
 * Text for a document the writer cannot write as a whole: each top-level
 * block written on its own, a block that cannot be written as its plain text.
 */
function lastResort(doc: Node, eol: LineEnding): string {
  const parts: string[] = [];
  doc.forEach((block) => {
    let text: string;
    try {
      text = write(doc.type.create(null, Fragment.from(block)), {}, "\n").text.replace(/\n$/, "");
    } catch {
      text = block.textBetween(0, block.content.size, "\n\n", " ");
    }
    if (text) parts.push(text);
  });
  return withLineEnding(parts.length > 0 ? `${parts.join("\n\n")}\n` : "", eol);
}

/**
 * The verified serialisation of a whole document, in `style` when it reads
 * back; `labels` when the document is a stretch of a larger one defining them.
 */
export function serializeDocument(doc: Node, style: MarkdownStyle | null, labels?: DocumentLabels): SerializeResult {
  const eol = lineEndingOf(style);
  try {
    const scoped = style ? scopeStyle(style, [doc]) : null;
    const { lineEnding: _eol, ...writerStyle } = scoped ?? {};
    const ctx: Context = { style: Object.keys(writerStyle).length > 0 ? writerStyle : null, eol, original: doc, labels, checked: false };
    let result = attempt(doc, ctx, null);
    for (let round = 0; round < SETTLE_ROUNDS && !result.settled && result.readBack; round++) {
      const next = attempt(result.readBack, ctx, result);
      // Settling must not trade a verified styled text for a worse one.
      if (!next.verified || (result.styled && !next.styled)) break;
      result = next;
    }
    return {
      markdown: result.text,
      verified: result.verified,
      checked: ctx.checked || !result.verified,
      styled: result.styled && result.verified,
    };
  } catch (error) {
    console.warn(VERIFY_FAILED, error);
    return { markdown: lastResort(doc, eol), verified: false, checked: true, styled: false };
  }
}

function documentOf(nodes: readonly Node[]): Node {
  const schema = nodes[0]!.type.schema;
  return schema.topNodeType.create(null, Fragment.fromArray([...nodes]));
}

function withoutFinalLineEnding(text: string): string {
  return text.replace(/(?:\r\n?|\n)$/, "");
}

/** `serializeDocument` of a document made of `nodes`, without its final line ending. */
export function serializeBlocks(nodes: readonly Node[], style: MarkdownStyle | null, labels?: DocumentLabels): BlocksResult {
  if (nodes.length === 0) return { markdown: "", styled: false };
  const result = serializeDocument(documentOf(nodes), style, labels);
  return { markdown: withoutFinalLineEnding(result.markdown), styled: result.styled };
}

/** One write of `nodes` in `style`, without any read-back; null when the writer throws. */
export function serializeBlocksRaw(nodes: readonly Node[], style: MarkdownStyle | null): string | null {
  if (nodes.length === 0) return "";
  try {
    const doc = documentOf(nodes);
    const scoped = style ? scopeStyle(style, nodes) : null;
    const { lineEnding, ...writerStyle } = scoped ?? {};
    const text = write(
      normalizeForWriting(doc).doc,
      { style: Object.keys(writerStyle).length > 0 ? writerStyle : null },
      lineEnding ?? "\n",
    ).text;
    return withoutFinalLineEnding(text);
  } catch {
    return null;
  }
}
