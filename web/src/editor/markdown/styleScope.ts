// Which style fields matter for a set of nodes, dropping fields that only
// repeat the writer's defaults, and laying a style sniffed from a few blocks
// over the style of the whole file. A field that cannot influence the nodes
// being written is left out, so that a habit seen elsewhere in the file never
// changes how these nodes come out.

import type { Node } from "@milkdown/kit/prose/model";
import type { MarkdownStyle, TableStyle } from "./markdownStyle";

export type StyleKey = keyof MarkdownStyle;

const LIST_KEYS: readonly StyleKey[] = ["listItemIndent", "listTabs"];

/** The style fields relevant to the node types found in `nodes` (and below them). */
export function styleKeysFor(nodes: readonly Node[]): Set<StyleKey> {
  const keys = new Set<StyleKey>(["lineEnding"]);
  const add = (...list: readonly StyleKey[]) => {
    for (const key of list) keys.add(key);
  };
  const visit = (node: Node) => {
    switch (node.type.name) {
      case "bullet_list":
        add("bullet", "bulletOther", ...LIST_KEYS);
        break;
      case "ordered_list":
        add("bulletOrdered", "incrementListMarker", ...LIST_KEYS);
        break;
      case "hr":
        add("rule", "ruleRepetition", "ruleSpaces");
        break;
      case "heading":
        add("closeAtx");
        if ((node.attrs.level as number) <= 2) add("setext", "setextUnderline");
        break;
      case "code_block":
        add("fence");
        if (node.content.size === 0) add("emptyCodeLine");
        break;
      case "blockquote":
        add("blockquoteSpace");
        break;
      case "table":
        add("table");
        break;
      case "hardbreak":
        if (!node.attrs.isInline) add("breakSpaces");
        break;
      case "image":
        if (node.attrs.title) add("quote");
        break;
    }
    if (node.isText || node.isInline) {
      for (const mark of node.marks) if (mark.type.name === "link" && mark.attrs.title) add("quote");
    }
  };
  for (const node of nodes) {
    visit(node);
    node.descendants((child) => {
      visit(child);
      return true;
    });
  }
  return keys;
}

/** The writer's own choice for a second bullet list directly after a first one. */
function automaticOther(bullet: MarkdownStyle["bullet"]): "-" | "*" {
  return (bullet ?? "*") === "*" ? "-" : "*";
}

function cleanTable(table: TableStyle): TableStyle | undefined {
  const out: TableStyle = {};
  for (const [key, value] of Object.entries(table) as [keyof TableStyle, TableStyle[keyof TableStyle]][]) {
    if (value !== undefined) (out as Record<string, unknown>)[key] = value;
  }
  return Object.keys(out).length > 0 ? out : undefined;
}

/** Keeps only fields that differ from the writer's defaults; null when nothing is left. */
export function cleanStyle(style: MarkdownStyle): MarkdownStyle | null {
  const out: MarkdownStyle = {};
  if (style.bullet !== undefined && style.bullet !== "*") out.bullet = style.bullet;
  if (
    style.bulletOther !== undefined &&
    style.bulletOther !== (style.bullet ?? "*") &&
    style.bulletOther !== automaticOther(style.bullet)
  ) {
    out.bulletOther = style.bulletOther;
  }
  if (style.bulletOrdered === ")") out.bulletOrdered = ")";
  if (style.incrementListMarker === false) out.incrementListMarker = false;
  if (style.listItemIndent !== undefined && style.listItemIndent !== "one") out.listItemIndent = style.listItemIndent;
  if (style.listTabs === true) out.listTabs = true;
  if (style.rule !== undefined && style.rule !== "*") out.rule = style.rule;
  if (Number.isInteger(style.ruleRepetition) && style.ruleRepetition! > 3) out.ruleRepetition = style.ruleRepetition;
  if (style.ruleSpaces === true) out.ruleSpaces = true;
  if (style.setext === true) {
    out.setext = true;
    const underline = style.setextUnderline;
    if (underline === "width" || (typeof underline === "number" && Number.isInteger(underline) && underline >= 1)) {
      out.setextUnderline = underline;
    }
  }
  if (style.closeAtx === true) out.closeAtx = true;
  if (style.fence === "~") out.fence = "~";
  if (style.emptyCodeLine === true) out.emptyCodeLine = true;
  if (style.breakSpaces === true) out.breakSpaces = true;
  if (style.blockquoteSpace === false) out.blockquoteSpace = false;
  if (style.quote === "'") out.quote = "'";
  if (style.lineEnding === "\r\n" || style.lineEnding === "\r") out.lineEnding = style.lineEnding;
  const table = style.table ? cleanTable(style.table) : undefined;
  if (table) out.table = table;
  return Object.keys(out).length > 0 ? out : null;
}

/** `style` restricted to `keys`, then cleaned. */
export function restrictStyle(style: MarkdownStyle, keys: ReadonlySet<StyleKey>): MarkdownStyle | null {
  const out: MarkdownStyle = {};
  for (const key of keys) {
    if (style[key] !== undefined) (out as Record<string, unknown>)[key] = style[key];
  }
  return cleanStyle(out);
}

/** The style for writing `nodes`: only the fields they can use, without defaults. */
export function scopeStyle(style: MarkdownStyle, nodes: readonly Node[]): MarkdownStyle | null {
  return restrictStyle(style, styleKeysFor(nodes));
}

/**
 * A style sniffed from some blocks laid over the style of the whole file:
 * each field from the local style when it has one. The file's recorded column
 * widths and dash counts describe its own table, never the local blocks.
 */
export function mergeStyles(local: MarkdownStyle, document: MarkdownStyle): MarkdownStyle {
  const out: MarkdownStyle = { ...document };
  for (const [key, value] of Object.entries(local) as [StyleKey, unknown][]) {
    if (key !== "table" && value !== undefined) (out as Record<string, unknown>)[key] = value;
  }
  if (out.bulletOther !== undefined && out.bulletOther === (out.bullet ?? "*")) delete out.bulletOther;
  if (!out.setext) delete out.setextUnderline;
  if (document.table || local.table) {
    const { columns: _columns, delimiters: _delimiters, ...base } = document.table ?? {};
    const table: TableStyle = { ...base };
    for (const [key, value] of Object.entries(local.table ?? {}) as [keyof TableStyle, unknown][]) {
      if (value !== undefined) (table as Record<string, unknown>)[key] = value;
    }
    if (Object.keys(table).length > 0) out.table = table;
    else delete out.table;
  }
  return out;
}
