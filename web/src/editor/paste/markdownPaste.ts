// Pasted plain text that reads as Markdown becomes formatted content, and
// tab-separated text (cells copied from a spreadsheet) becomes a table. Text
// that does not look like either, a paste that must stay plain (Shift) and a
// paste into code keep the usual plain-text paste. Copying the text of a
// Markdown file and pasting it should give what the file shows, not its
// markers.
import type { Node, ResolvedPos, Schema } from "@milkdown/kit/prose/model";
import { Slice } from "@milkdown/kit/prose/model";
import { Plugin, PluginKey } from "@milkdown/kit/prose/state";
import { $prose } from "@milkdown/kit/utils";
import type { PluginFactory } from "../factory/plugins";
import { markdownToMdast } from "../markdown/pipeline";
import { mdastToDoc } from "../model/mdastToDoc";
import type { MdastNode } from "../model/schema";

const normalizeLineEndings = (text: string) => text.replace(/\r\n?/g, "\n");

/** Characters that mean something inside a table cell or to the inline syntax. */
const CELL_SPECIAL = /[\\|*_`[\]<>~$]/g;

/**
 * Tab-separated text as a GFM table: at least two lines (trailing line feeds
 * dropped), each splitting at tabs into the same number, at least two, of
 * cells. The first line is the header row. Null when the text is no such table.
 */
export function tsvToMarkdown(text: string): string | null {
  const lines = normalizeLineEndings(text).replace(/\n+$/, "").split("\n");
  if (lines.length < 2) return null;
  const rows = lines.map((line) => line.split("\t"));
  const width = rows[0]!.length;
  if (width < 2 || rows.some((cells) => cells.length !== width)) return null;
  const row = (cells: string[]) => `| ${cells.join(" | ")} |`;
  const escaped = rows.map((cells) => cells.map((cell) => cell.trim().replace(CELL_SPECIAL, "\\$&")));
  return [row(escaped[0]!), row(escaped[0]!.map(() => "-")), ...escaped.slice(1).map(row)].join("\n");
}

// Each pattern is checked on its own; none can backtrack over more than a line.
const BLOCK_PATTERNS: readonly RegExp[] = [
  /^ {0,3}#{1,6}[ \t]+\S/m, // heading
  /^[ \t]*[-*+][ \t]+\S/m, // bullet item
  /^[ \t]*\d{1,9}[.)][ \t]+\S/m, // ordered item
  /^ {0,3}>/m, // quote
  /^ {0,3}(?:```|~~~)/m, // fence
  /^(?=[^\n]*\|)[ \t]*\|?[ \t]*:?-+:?[ \t]*(?:\|[ \t]*:?-+:?[ \t]*)*\|?[ \t]*$/m, // table delimiter row
  /^ {0,3}([-*_])[ \t]*(?:\1[ \t]*){2,}$/m, // thematic break
  /^ {0,3}\$\$/m, // math block
];

const INLINE_PATTERNS: readonly RegExp[] = [
  /\*\*[^*\n]+\*\*/, // strong
  /__[^_\n]+__/, // strong
  /~~[^~\n]+~~/, // strike-through
  /`[^`\n]+`/, // code span
  /!?\[[^[\]\n]*\]\([^\s()]*(?:[ \t]+"[^"\n]*")?\)/, // link or image, with an optional title
];

/** Whether plain text reads as Markdown: any block or inline construct that plain prose rarely has. */
export function looksLikeMarkdown(text: string): boolean {
  const normalized = normalizeLineEndings(text);
  return BLOCK_PATTERNS.some((p) => p.test(normalized)) || INLINE_PATTERNS.some((p) => p.test(normalized));
}

/** The Markdown a pasted text stands for: a table for tab-separated cells, the text itself when it reads as Markdown, else null. */
export function pastedMarkdownOf(text: string): string | null {
  const table = tsvToMarkdown(text);
  if (table !== null) return table;
  return looksLikeMarkdown(text) ? normalizeLineEndings(text) : null;
}

function inTableCell($pos: ResolvedPos): boolean {
  for (let d = $pos.depth; d > 0; d--) {
    const role = $pos.node(d).type.spec.tableRole as string | undefined;
    if (role === "cell" || role === "header_cell") return true;
  }
  return false;
}

function isEmpty(doc: Node): boolean {
  if (doc.childCount === 0) return true;
  return doc.childCount === 1 && doc.firstChild!.isTextblock && doc.firstChild!.content.size === 0;
}

function hasFrontmatter(doc: Node): boolean {
  let found = false;
  doc.forEach((child) => {
    if (child.type.name === "frontmatter") found = true;
  });
  return found;
}

/**
 * The slice a plain-text paste at `$context` becomes, or null to paste the
 * text as usual: null when the text is no Markdown, reads as nothing, holds
 * front matter, or is more than one paragraph going into a table cell.
 */
export function markdownSliceFor(text: string, $context: ResolvedPos, schema: Schema): Slice | null {
  const markdown = pastedMarkdownOf(text);
  if (markdown === null) return null;
  let doc: Node;
  try {
    doc = mdastToDoc(schema, markdownToMdast(markdown) as unknown as MdastNode);
  } catch (error) {
    console.warn("[Quelnor] Pasted Markdown could not be read; pasting it as text", error);
    return null;
  }
  if (isEmpty(doc) || hasFrontmatter(doc)) return null;
  if (inTableCell($context) && !(doc.childCount === 1 && doc.firstChild!.type.name === "paragraph")) return null;
  return Slice.maxOpen(doc.content);
}

/** Set while the program pastes text through the view, which calls every such paste plain. */
let programPaste = false;

/**
 * Runs `paste`, a paste of text the program asks for (Paste as Plain Text):
 * its text is read as Markdown as a usual paste's would be.
 */
export function asUsualTextPaste<T>(paste: () => T): T {
  programPaste = true;
  try {
    return paste();
  } finally {
    programPaste = false;
  }
}

export const markdownPasteKey = new PluginKey("quelnor-markdown-paste");

export function markdownPastePlugin(): Plugin {
  return new Plugin({
    key: markdownPasteKey,
    props: {
      // Not called for code: the view pastes text into code as it stands.
      // Returning nothing leaves the text to the usual plain-text paste.
      clipboardTextParser(text, $context, plain, view) {
        if ((plain && !programPaste) || $context.parent.type.spec.code) return null as unknown as Slice;
        return markdownSliceFor(text, $context, view.state.schema) as Slice;
      },
    },
  });
}

export const markdownPastePlugins: PluginFactory = () => [$prose(() => markdownPastePlugin())];
