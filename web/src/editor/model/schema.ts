// The editor document's node and mark types: Milkdown's CommonMark and GFM
// schema, extended with alignment, math, front matter, the table-of-contents
// block and the inline HTML marks. Each type carries its HTML form (for
// rendering and the clipboard) and how it is read from mdast
// (`parseMarkdown`) and turned back into mdast (`toMarkdown`), in the shape
// Milkdown's node and mark schemas use, so that the same specs serve the
// editor and the standalone parser.

import type { Attrs, DOMOutputSpec, MarkSpec, Node, NodeSpec, NodeType, MarkType, Mark } from "@milkdown/kit/prose/model";
import { Schema } from "@milkdown/kit/prose/model";
import { tableNodes } from "@milkdown/kit/prose/tables";
import { sanitizeLinkHref } from "@milkdown/kit/preset/commonmark";
import { isColor } from "./colors";
import { TOC_PATTERN } from "../markdown/plugins/tocBlock";

/** An mdast node as the runners see it. */
export type MdastNode = {
  type: string;
  children?: MdastNode[];
  value?: string;
  position?: unknown;
  data?: Record<string, unknown>;
  [key: string]: unknown;
};

/** What a `parseMarkdown` runner may do; Milkdown's ParserState and our own converter both provide it. */
export interface MdastReader {
  readonly schema: Schema;
  openNode(type: NodeType, attrs?: Attrs): unknown;
  closeNode(): unknown;
  addNode(type: NodeType, attrs?: Attrs, content?: Node[]): unknown;
  openMark(type: MarkType, attrs?: Attrs): unknown;
  closeMark(type: MarkType): unknown;
  addText(text: string): unknown;
  next(nodes?: MdastNode | MdastNode[]): unknown;
}

/** What a `toMarkdown` runner may do (Milkdown's SerializerState). */
export interface MdastWriter {
  openNode(type: string, value?: string, props?: Record<string, unknown>): unknown;
  closeNode(): unknown;
  addNode(type: string, children?: unknown[], value?: string, props?: Record<string, unknown>): unknown;
  withMark(mark: Mark, type: string, value?: string, props?: Record<string, unknown>): unknown;
  next(nodes: Node | Node["content"]): unknown;
}

export interface NodeParse {
  /** mdast types this node or mark type may match (the converter dispatches on them first). */
  readonly types: readonly string[];
  match(node: MdastNode): boolean;
  runner(state: MdastReader, node: MdastNode, type: NodeType): void;
}

export interface MarkParse {
  readonly types: readonly string[];
  match(node: MdastNode): boolean;
  runner(state: MdastReader, node: MdastNode, type: MarkType): void;
}

export interface EditorNodeSpec extends NodeSpec {
  readonly parseMarkdown: NodeParse;
  readonly toMarkdown: { match(node: Node): boolean; runner(state: MdastWriter, node: Node): void };
}

export interface EditorMarkSpec extends MarkSpec {
  readonly parseMarkdown: MarkParse;
  readonly toMarkdown: { match(mark: Mark): boolean; runner(state: MdastWriter, mark: Mark, node: Node): unknown };
}

export type Align = "center" | "right" | null;

/** The first row of a table, made of header cells only. */
function isHeaderRow(row: HTMLElement): boolean {
  const cells = Array.from(row.children);
  return cells.length > 0 && cells.every((cell) => cell.tagName === "TH") && row.closest("table")?.querySelector("tr") === row;
}

function alignOf(value: unknown): Align {
  return value === "center" || value === "right" ? value : null;
}

function alignStyle(align: unknown): Record<string, string> {
  const value = alignOf(align);
  return value ? { style: `text-align: ${value}` } : {};
}

function alignFromDom(dom: HTMLElement): Align {
  return alignOf(dom.style.textAlign);
}

/** Fence of inline math from a DOM attribute: an integer >= 1, else 1. */
function fenceOf(value: string | null | undefined): number {
  if (value == null || !/^\d+$/.test(value)) return 1;
  const fence = Number(value);
  return fence >= 1 ? fence : 1;
}

type NodeInput = NodeSpec & {
  parseMarkdown: NodeParse;
  toMarkdown?: EditorNodeSpec["toMarkdown"];
};

function node(name: string, spec: NodeInput): [string, EditorNodeSpec] {
  const toMarkdown = spec.toMarkdown ?? {
    match: (n: Node) => n.type.name === name,
    runner: () => {
      throw new Error(`[Quelnor] no Markdown writer for ${name}`);
    },
  };
  return [name, { ...spec, toMarkdown }];
}

function textOf(node: Node): string {
  return node.content.firstChild?.text ?? "";
}

const tables = tableNodes({
  tableGroup: "block",
  cellContent: "paragraph",
  cellAttributes: {
    alignment: {
      default: null,
      getFromDOM: (dom) => dom.style.textAlign || null,
      setDOMAttr: (value, attrs) => {
        if (value) attrs.style = `text-align: ${value}`;
      },
    },
  },
});

type Row = MdastNode & { align?: (string | null)[]; isHeader?: boolean };

function runRow(state: MdastReader, row: Row, type: NodeType, align: (string | null)[], isHeader: boolean): void {
  state.openNode(type);
  // The cell runners read only these fields; a copy of every field costs large tables dearly.
  const cells = (row.children ?? []).map((cell, i) => ({ type: cell.type, children: cell.children, align: align[i] ?? null, isHeader }));
  state.next(cells);
  state.closeNode();
}

const nodeList: [string, EditorNodeSpec][] = [
  node("doc", {
    content: "block+",
    parseMarkdown: {
      types: ["root"],
      match: (n) => n.type === "root",
      runner: (state, n, type) => {
        state.openNode(type);
        state.next(n.children);
      },
    },
    toMarkdown: {
      match: (n) => n.type.name === "doc",
      runner: (state, n) => {
        state.openNode("root");
        state.next(n.content);
      },
    },
  }),
  node("paragraph", {
    content: "inline*",
    group: "block",
    attrs: { align: { default: null } },
    parseDOM: [{ tag: "p", getAttrs: (dom) => ({ align: alignFromDom(dom as HTMLElement) }) }],
    toDOM: (n) => ["p", alignStyle(n.attrs.align), 0],
    parseMarkdown: {
      types: ["paragraph"],
      match: (n) => n.type === "paragraph",
      runner: (state, n, type) => {
        state.openNode(type, { align: alignOf(n.align) });
        if (n.children) state.next(n.children);
        else state.addText(n.value ?? "");
        state.closeNode();
      },
    },
    toMarkdown: {
      match: (n) => n.type.name === "paragraph",
      runner: (state, n) => {
        state.openNode("paragraph", undefined, n.attrs.align ? { align: n.attrs.align } : undefined);
        state.next(n.content);
        state.closeNode();
      },
    },
  }),
  node("heading", {
    content: "inline*",
    group: "block",
    defining: true,
    attrs: { level: { default: 1 }, id: { default: "" }, align: { default: null } },
    parseDOM: [1, 2, 3, 4, 5, 6].map((level) => ({
      tag: `h${level}`,
      getAttrs: (dom: HTMLElement | string) => ({
        level,
        id: (dom as HTMLElement).id ?? "",
        align: alignFromDom(dom as HTMLElement),
      }),
    })),
    toDOM: (n) => {
      const attrs: Record<string, string> = { ...alignStyle(n.attrs.align) };
      if (n.attrs.id) attrs.id = n.attrs.id as string;
      return [`h${n.attrs.level as number}`, attrs, 0];
    },
    parseMarkdown: {
      types: ["heading"],
      match: (n) => n.type === "heading",
      runner: (state, n, type) => {
        state.openNode(type, { level: n.depth as number, align: alignOf(n.align) });
        state.next(n.children);
        state.closeNode();
      },
    },
    toMarkdown: {
      match: (n) => n.type.name === "heading",
      runner: (state, n) => {
        const props: Record<string, unknown> = { depth: n.attrs.level };
        if (n.attrs.align) props.align = n.attrs.align;
        state.openNode("heading", undefined, props);
        state.next(n.content);
        state.closeNode();
      },
    },
  }),
  node("blockquote", {
    content: "block+",
    group: "block",
    defining: true,
    parseDOM: [{ tag: "blockquote" }],
    toDOM: () => ["blockquote", 0],
    parseMarkdown: {
      types: ["blockquote"],
      match: (n) => n.type === "blockquote",
      runner: (state, n, type) => {
        state.openNode(type);
        state.next(n.children);
        state.closeNode();
      },
    },
    toMarkdown: {
      match: (n) => n.type.name === "blockquote",
      runner: (state, n) => {
        state.openNode("blockquote");
        state.next(n.content);
        state.closeNode();
      },
    },
  }),
  node("code_block", {
    content: "text*",
    group: "block",
    marks: "",
    defining: true,
    code: true,
    // `meta`: the rest of the fence's info string after the language ("```js title=a.js").
    attrs: { language: { default: "" }, meta: { default: "" } },
    parseDOM: [
      {
        tag: "pre",
        preserveWhitespace: "full",
        getAttrs: (dom) => ({ language: (dom as HTMLElement).dataset.language ?? "", meta: (dom as HTMLElement).dataset.meta ?? "" }),
      },
    ],
    toDOM: (n) => [
      "pre",
      {
        ...(n.attrs.language ? { "data-language": n.attrs.language as string } : {}),
        ...(n.attrs.meta ? { "data-meta": n.attrs.meta as string } : {}),
      },
      ["code", 0],
    ],
    parseMarkdown: {
      types: ["code"],
      match: (n) => n.type === "code",
      runner: (state, n, type) => {
        state.openNode(type, { language: (n.lang as string | null) ?? "", meta: (n.meta as string | null) ?? "" });
        if (n.value) state.addText(n.value);
        state.closeNode();
      },
    },
    toMarkdown: {
      match: (n) => n.type.name === "code_block",
      runner: (state, n) => {
        state.addNode("code", undefined, textOf(n), { lang: n.attrs.language, meta: n.attrs.meta || null });
      },
    },
  }),
  node("hr", {
    group: "block",
    parseDOM: [{ tag: "hr" }],
    toDOM: () => ["hr"],
    parseMarkdown: {
      types: ["thematicBreak"],
      match: (n) => n.type === "thematicBreak",
      runner: (state, _n, type) => {
        state.addNode(type);
      },
    },
    toMarkdown: {
      match: (n) => n.type.name === "hr",
      runner: (state) => {
        state.addNode("thematicBreak");
      },
    },
  }),
  node("bullet_list", {
    content: "list_item+",
    group: "block",
    attrs: { spread: { default: false } },
    parseDOM: [{ tag: "ul", getAttrs: (dom) => ({ spread: (dom as HTMLElement).dataset.spread === "true" }) }],
    toDOM: (n) => ["ul", { "data-spread": String(n.attrs.spread) }, 0],
    parseMarkdown: {
      types: ["list"],
      match: (n) => n.type === "list" && !n.ordered,
      runner: (state, n, type) => {
        state.openNode(type, { spread: (n.spread as boolean | null) ?? false });
        state.next(n.children);
        state.closeNode();
      },
    },
    toMarkdown: {
      match: (n) => n.type.name === "bullet_list",
      runner: (state, n) => {
        state.openNode("list", undefined, { ordered: false, spread: n.attrs.spread });
        state.next(n.content);
        state.closeNode();
      },
    },
  }),
  node("ordered_list", {
    content: "list_item+",
    group: "block",
    attrs: { order: { default: 1 }, spread: { default: false } },
    parseDOM: [
      {
        tag: "ol",
        getAttrs: (dom) => {
          const el = dom as HTMLElement;
          return { spread: el.dataset.spread === "true", order: el.hasAttribute("start") ? Number(el.getAttribute("start")) : 1 };
        },
      },
    ],
    toDOM: (n) => ["ol", { ...(n.attrs.order === 1 ? {} : { start: String(n.attrs.order) }), "data-spread": String(n.attrs.spread) }, 0],
    parseMarkdown: {
      types: ["list"],
      match: (n) => n.type === "list" && Boolean(n.ordered),
      runner: (state, n, type) => {
        state.openNode(type, { spread: (n.spread as boolean | null) ?? true, order: (n.start as number | null) ?? 1 });
        state.next(n.children);
        state.closeNode();
      },
    },
    toMarkdown: {
      match: (n) => n.type.name === "ordered_list",
      runner: (state, n) => {
        state.openNode("list", undefined, { ordered: true, start: n.attrs.order, spread: n.attrs.spread });
        state.next(n.content);
        state.closeNode();
      },
    },
  }),
  node("list_item", {
    content: "block+",
    defining: true,
    attrs: {
      label: { default: "•" },
      listType: { default: "bullet" },
      spread: { default: true },
      checked: { default: null },
    },
    parseDOM: [
      {
        tag: "li",
        getAttrs: (dom) => {
          const el = dom as HTMLElement;
          const checked = el.dataset.checked;
          return {
            label: el.dataset.label ?? "•",
            listType: el.dataset.listType ?? "bullet",
            spread: el.dataset.spread === "true",
            checked: checked === "true" ? true : checked === "false" ? false : null,
          };
        },
      },
    ],
    toDOM: (n) => {
      const attrs: Record<string, string> = {
        "data-label": n.attrs.label as string,
        "data-list-type": n.attrs.listType as string,
        "data-spread": String(n.attrs.spread),
      };
      if (n.attrs.checked != null) {
        attrs["data-item-type"] = "task";
        attrs["data-checked"] = String(n.attrs.checked);
      }
      return ["li", attrs, 0];
    },
    parseMarkdown: {
      types: ["listItem"],
      match: (n) => n.type === "listItem",
      runner: (state, n, type) => {
        const ordered = n.label != null;
        state.openNode(type, {
          label: ordered ? `${n.label as number}.` : "•",
          listType: ordered ? "ordered" : "bullet",
          spread: (n.spread as boolean | null) ?? true,
          checked: n.checked != null ? Boolean(n.checked) : null,
        });
        state.next(n.children);
        state.closeNode();
      },
    },
    toMarkdown: {
      match: (n) => n.type.name === "list_item",
      runner: (state, n) => {
        const props: Record<string, unknown> = { spread: n.attrs.spread };
        if (n.attrs.checked != null) props.checked = n.attrs.checked;
        state.openNode("listItem", undefined, props);
        state.next(n.content);
        state.closeNode();
      },
    },
  }),
  node("table", {
    ...tables.table,
    content: "table_header_row table_row*",
    parseMarkdown: {
      types: ["table"],
      match: (n) => n.type === "table",
      runner: (state, n, type) => {
        const align = (n.align as (string | null)[] | undefined) ?? [];
        state.openNode(type);
        (n.children ?? []).forEach((row, i) => {
          runRow(state, row, state.schema.nodes[i === 0 ? "table_header_row" : "table_row"]!, align, i === 0);
        });
        state.closeNode();
      },
    },
    toMarkdown: {
      match: (n) => n.type.name === "table",
      runner: (state, n) => {
        const align: (string | null)[] = [];
        n.firstChild?.forEach((cell) => align.push((cell.attrs.alignment as string | null) ?? null));
        state.openNode("table", undefined, { align });
        state.next(n.content);
        state.closeNode();
      },
    },
  }),
  node("table_header_row", {
    ...tables.table_row,
    content: "table_header*",
    // Other programs' tables mark their header row by its th cells alone.
    parseDOM: [
      { tag: "tr[data-is-header]" },
      { tag: "tr", priority: 60, getAttrs: (dom) => (isHeaderRow(dom as HTMLElement) ? null : false) },
    ],
    toDOM: () => ["tr", { "data-is-header": "true" }, 0],
    parseMarkdown: { types: [], match: () => false, runner: () => undefined },
    toMarkdown: {
      match: (n) => n.type.name === "table_header_row",
      runner: (state, n) => {
        state.openNode("tableRow");
        state.next(n.content);
        state.closeNode();
      },
    },
  }),
  node("table_row", {
    ...tables.table_row,
    content: "table_cell*",
    parseMarkdown: { types: [], match: () => false, runner: () => undefined },
    toMarkdown: {
      match: (n) => n.type.name === "table_row",
      runner: (state, n) => {
        state.openNode("tableRow");
        state.next(n.content);
        state.closeNode();
      },
    },
  }),
  node("table_header", {
    ...tables.table_header,
    parseMarkdown: {
      types: ["tableCell"],
      match: (n) => n.type === "tableCell" && Boolean(n.isHeader),
      runner: (state, n, type) => {
        state.openNode(type, { alignment: (n.align as string | null) ?? null });
        state.openNode(state.schema.nodes.paragraph!);
        state.next(n.children);
        state.closeNode();
        state.closeNode();
      },
    },
    toMarkdown: {
      match: (n) => n.type.name === "table_header",
      runner: (state, n) => {
        state.openNode("tableCell");
        state.next(n.firstChild?.content ?? n.content);
        state.closeNode();
      },
    },
  }),
  node("table_cell", {
    ...tables.table_cell,
    parseMarkdown: {
      types: ["tableCell"],
      match: (n) => n.type === "tableCell" && !n.isHeader,
      runner: (state, n, type) => {
        state.openNode(type, { alignment: (n.align as string | null) ?? null });
        state.openNode(state.schema.nodes.paragraph!);
        state.next(n.children);
        state.closeNode();
        state.closeNode();
      },
    },
    toMarkdown: {
      match: (n) => n.type.name === "table_cell",
      runner: (state, n) => {
        state.openNode("tableCell");
        state.next(n.firstChild?.content ?? n.content);
        state.closeNode();
      },
    },
  }),
  node("footnote_definition", {
    group: "block",
    content: "block+",
    defining: true,
    attrs: { label: { default: "" } },
    parseDOM: [
      {
        tag: 'dl[data-type="footnote_definition"]',
        getAttrs: (dom) => ({ label: (dom as HTMLElement).dataset.label ?? "" }),
        contentElement: "dd",
      },
    ],
    toDOM: (n) => [
      "dl",
      { "data-label": n.attrs.label as string, "data-type": "footnote_definition" },
      ["dt", n.attrs.label as string],
      ["dd", 0],
    ],
    parseMarkdown: {
      types: ["footnoteDefinition"],
      match: (n) => n.type === "footnoteDefinition",
      runner: (state, n, type) => {
        state.openNode(type, { label: (n.label as string | undefined) ?? "" });
        state.next(n.children);
        state.closeNode();
      },
    },
    toMarkdown: {
      match: (n) => n.type.name === "footnote_definition",
      runner: (state, n) => {
        state.openNode("footnoteDefinition", undefined, { label: n.attrs.label, identifier: n.attrs.label });
        state.next(n.content);
        state.closeNode();
      },
    },
  }),
  node("math_block", {
    group: "block",
    content: "text*",
    marks: "",
    code: true,
    defining: true,
    // `fenceOnText`: the source opened the block on the formula's first line and closed it on its last
    // ("$$\begin{aligned}" … "\end{aligned}$$"), and the writer keeps that form where it can; ignored by comparisons.
    attrs: { meta: { default: "" }, fenceOnText: { default: false } },
    parseDOM: [
      {
        tag: 'div[data-type="math-block"]',
        preserveWhitespace: "full",
        getAttrs: (dom) => ({
          meta: (dom as HTMLElement).dataset.meta ?? "",
          fenceOnText: (dom as HTMLElement).dataset.fenceOnText === "true",
        }),
      },
    ],
    toDOM: (n) => [
      "div",
      {
        "data-type": "math-block",
        ...(n.attrs.meta ? { "data-meta": n.attrs.meta as string } : {}),
        ...(n.attrs.fenceOnText ? { "data-fence-on-text": "true" } : {}),
      },
      0,
    ],
    parseMarkdown: {
      types: ["math"],
      match: (n) => n.type === "math",
      runner: (state, n, type) => {
        state.openNode(type, { meta: (n.meta as string | null) ?? "", fenceOnText: n.fenceOnText === true });
        if (n.value) state.addText(n.value);
        state.closeNode();
      },
    },
    toMarkdown: {
      match: (n) => n.type.name === "math_block",
      runner: (state, n) => {
        state.addNode("math", undefined, textOf(n), { meta: n.attrs.meta || null, ...(n.attrs.fenceOnText ? { fenceOnText: true } : {}) });
      },
    },
  }),
  node("frontmatter", {
    group: "block",
    content: "text*",
    marks: "",
    code: true,
    defining: true,
    parseDOM: [{ tag: 'pre[data-type="frontmatter"]', preserveWhitespace: "full", priority: 60 }],
    toDOM: () => ["pre", { "data-type": "frontmatter", class: "frontmatter" }, 0],
    parseMarkdown: {
      types: ["yaml"],
      match: (n) => n.type === "yaml",
      runner: (state, n, type) => {
        state.openNode(type);
        if (n.value) state.addText(n.value);
        state.closeNode();
      },
    },
    toMarkdown: {
      match: (n) => n.type.name === "frontmatter",
      runner: (state, n) => {
        state.addNode("yaml", undefined, textOf(n));
      },
    },
  }),
  node("toc", {
    group: "block",
    atom: true,
    selectable: true,
    attrs: { text: { default: "[TOC]" } },
    parseDOM: [
      {
        tag: 'div[data-type="toc"]',
        priority: 60,
        getAttrs: (dom) => {
          const text = (dom as HTMLElement).dataset.text ?? "";
          return { text: TOC_PATTERN.test(text.trim()) ? text : "[TOC]" };
        },
      },
    ],
    toDOM: (n) => ["div", { "data-type": "toc", "data-text": n.attrs.text as string }],
    parseMarkdown: {
      types: ["toc"],
      match: (n) => n.type === "toc",
      runner: (state, n, type) => {
        state.addNode(type, { text: (n.text as string | undefined) ?? "[TOC]" });
      },
    },
    toMarkdown: {
      match: (n) => n.type.name === "toc",
      runner: (state, n) => {
        const text = n.attrs.text as string;
        state.openNode("paragraph");
        state.addNode("text", undefined, TOC_PATTERN.test(text.trim()) ? text : "[TOC]");
        state.closeNode();
      },
    },
  }),
  node("text", {
    group: "inline",
    parseMarkdown: {
      types: ["text"],
      match: (n) => n.type === "text",
      runner: (state, n) => {
        state.addText(n.value ?? "");
      },
    },
    toMarkdown: {
      match: (n) => n.type.name === "text",
      runner: (state, n) => {
        state.addNode("text", undefined, n.text ?? "");
      },
    },
  }),
  node("hardbreak", {
    inline: true,
    group: "inline",
    selectable: false,
    attrs: { isInline: { default: false } },
    parseDOM: [{ tag: "br" }, { tag: 'span[data-type="hardbreak"]', getAttrs: () => ({ isInline: true }) }],
    toDOM: (n) => (n.attrs.isInline ? ["span", { "data-type": "hardbreak" }, " "] : ["br"]),
    leafText: () => "\n",
    parseMarkdown: {
      types: ["break"],
      match: (n) => n.type === "break",
      runner: (state, n, type) => {
        state.addNode(type, { isInline: Boolean((n.data as { isInline?: boolean } | undefined)?.isInline) });
      },
    },
    toMarkdown: {
      match: (n) => n.type.name === "hardbreak",
      runner: (state, n) => {
        if (n.attrs.isInline) state.addNode("text", undefined, "\n");
        else state.addNode("break");
      },
    },
  }),
  node("image", {
    inline: true,
    group: "inline",
    draggable: true,
    attrs: { src: { default: "" }, alt: { default: "" }, title: { default: "" } },
    parseDOM: [
      {
        tag: "img[src]",
        getAttrs: (dom) => {
          const el = dom as HTMLElement;
          return { src: el.getAttribute("src") ?? "", alt: el.getAttribute("alt") ?? "", title: el.getAttribute("title") ?? "" };
        },
      },
    ],
    toDOM: (n) => [
      "img",
      { src: n.attrs.src as string, alt: n.attrs.alt as string, ...(n.attrs.title ? { title: n.attrs.title as string } : {}) },
    ],
    parseMarkdown: {
      types: ["image"],
      match: (n) => n.type === "image",
      runner: (state, n, type) => {
        state.addNode(type, {
          src: (n.url as string | null) ?? "",
          alt: (n.alt as string | null) ?? "",
          title: (n.title as string | null) ?? "",
        });
      },
    },
    toMarkdown: {
      match: (n) => n.type.name === "image",
      runner: (state, n) => {
        state.addNode("image", undefined, undefined, { url: n.attrs.src, alt: n.attrs.alt, title: n.attrs.title });
      },
    },
  }),
  node("html", {
    atom: true,
    inline: true,
    group: "inline",
    attrs: { value: { default: "" } },
    parseDOM: [{ tag: 'span[data-type="html"]', getAttrs: (dom) => ({ value: (dom as HTMLElement).dataset.value ?? "" }) }],
    toDOM: (n) => ["span", { "data-type": "html", "data-value": n.attrs.value as string }, n.attrs.value as string],
    parseMarkdown: {
      types: ["html"],
      match: (n) => n.type === "html",
      runner: (state, n, type) => {
        state.addNode(type, { value: n.value ?? "" });
      },
    },
    toMarkdown: {
      match: (n) => n.type.name === "html",
      runner: (state, n) => {
        state.addNode("html", undefined, n.attrs.value as string);
      },
    },
  }),
  node("footnote_reference", {
    inline: true,
    group: "inline",
    atom: true,
    attrs: { label: { default: "" } },
    parseDOM: [{ tag: 'sup[data-type="footnote_reference"]', getAttrs: (dom) => ({ label: (dom as HTMLElement).dataset.label ?? "" }) }],
    toDOM: (n) => ["sup", { "data-label": n.attrs.label as string, "data-type": "footnote_reference" }, n.attrs.label as string],
    parseMarkdown: {
      types: ["footnoteReference"],
      match: (n) => n.type === "footnoteReference",
      runner: (state, n, type) => {
        state.addNode(type, { label: (n.label as string | undefined) ?? "" });
      },
    },
    toMarkdown: {
      match: (n) => n.type.name === "footnote_reference",
      runner: (state, n) => {
        state.addNode("footnoteReference", undefined, undefined, { label: n.attrs.label, identifier: n.attrs.label });
      },
    },
  }),
  node("math_inline", {
    inline: true,
    group: "inline",
    content: "text*",
    marks: "",
    code: true,
    attrs: { fence: { default: 1 } },
    parseDOM: [
      {
        tag: 'span[data-type="math-inline"]',
        preserveWhitespace: "full",
        getAttrs: (dom) => ({ fence: fenceOf((dom as HTMLElement).dataset.fence) }),
      },
    ],
    toDOM: (n) => ["span", { "data-type": "math-inline", "data-fence": String(n.attrs.fence) }, 0],
    parseMarkdown: {
      types: ["inlineMath"],
      match: (n) => n.type === "inlineMath",
      runner: (state, n, type) => {
        state.openNode(type, { fence: typeof n.fence === "number" && n.fence >= 1 ? n.fence : 1 });
        if (n.value) state.addText(n.value);
        state.closeNode();
      },
    },
    toMarkdown: {
      match: (n) => n.type.name === "math_inline",
      runner: (state, n) => {
        state.addNode("inlineMath", undefined, n.textContent, { fence: n.attrs.fence });
      },
    },
  }),
];

function mark(
  name: string,
  mdastType: string,
  tag: string,
  extra: Partial<MarkSpec> = {},
  attrsOf: (n: MdastNode) => Attrs | undefined = () => undefined,
  propsOf: (m: Mark) => Record<string, unknown> | undefined = () => undefined,
): [string, EditorMarkSpec] {
  return [
    name,
    {
      parseDOM: [{ tag }],
      toDOM: () => [tag, 0] as DOMOutputSpec,
      ...extra,
      parseMarkdown: {
        types: [mdastType],
        match: (n) => n.type === mdastType,
        runner: (state, n, type) => {
          state.openMark(type, attrsOf(n));
          state.next(n.children);
          state.closeMark(type);
        },
      },
      toMarkdown: {
        match: (m) => m.type.name === name,
        runner: (state, m) => state.withMark(m, mdastType, undefined, propsOf(m)),
      },
    },
  ];
}

/** The reference a link was read from, while the link still goes where its definition pointed. */
function linkReferenceProps(m: Mark): { reference?: { type: string; label: string } } {
  const reference = m.attrs.reference as { type: string; label: string; href: string; title: string | null } | null;
  if (!reference || reference.href !== m.attrs.href || reference.title !== m.attrs.title) return {};
  return { reference: { type: reference.type, label: reference.label } };
}

const markerAttrs = (n: MdastNode) => ({ marker: typeof n.marker === "string" && n.marker ? n.marker : "*" });

const markList: [string, EditorMarkSpec][] = [
  mark(
    "emphasis",
    "emphasis",
    "em",
    {
      attrs: { marker: { default: "*" } },
      parseDOM: [{ tag: "i" }, { tag: "em" }, { style: "font-style", getAttrs: (value) => (value === "italic" ? null : false) }],
      toDOM: () => ["em", 0],
    },
    markerAttrs,
    (m) => ({ marker: m.attrs.marker }),
  ),
  mark(
    "strong",
    "strong",
    "strong",
    {
      attrs: { marker: { default: "*" } },
      parseDOM: [
        { tag: "b" },
        { tag: "strong" },
        { style: "font-weight", getAttrs: (value) => (value === "bold" || value === "700" ? null : false) },
      ],
      toDOM: () => ["strong", 0],
    },
    markerAttrs,
    (m) => ({ marker: m.attrs.marker }),
  ),
  [
    "inlineCode",
    {
      priority: 100,
      code: true,
      inclusive: false,
      parseDOM: [{ tag: "code" }],
      toDOM: () => ["code", 0],
      parseMarkdown: {
        types: ["inlineCode"],
        match: (n) => n.type === "inlineCode",
        runner: (state, n, type) => {
          state.openMark(type);
          state.addText(n.value ?? "");
          state.closeMark(type);
        },
      },
      toMarkdown: {
        match: (m) => m.type.name === "inlineCode",
        runner: (state, m, n) => state.withMark(m, "inlineCode", n.text ?? ""),
      },
    },
  ],
  mark(
    "link",
    "link",
    "a",
    {
      // `reference`: how the source wrote the link when by reference ({type, label, key} of the reference and
      // the href and title its definition gave), so that an edited paragraph keeps the form; ignored by comparisons.
      attrs: { href: {}, title: { default: null }, reference: { default: null } },
      inclusive: false,
      parseDOM: [
        {
          tag: "a[href]",
          getAttrs: (dom) => ({ href: (dom as HTMLElement).getAttribute("href"), title: (dom as HTMLElement).getAttribute("title") }),
        },
      ],
      toDOM: (m) => ["a", { ...(m.attrs.title ? { title: m.attrs.title as string } : {}), href: sanitizeLinkHref(m.attrs.href) }, 0],
    },
    (n) => {
      const href = (n.url as string | undefined) ?? "";
      const title = (n.title as string | null | undefined) ?? null;
      const reference = n.reference as { type: string; label: string; key: string } | undefined;
      return { href, title, reference: reference ? { ...reference, href, title } : null };
    },
    (m) => ({ url: m.attrs.href, title: m.attrs.title, ...linkReferenceProps(m) }),
  ),
  mark("strike_through", "delete", "del", {
    parseDOM: [{ tag: "del" }, { tag: "s" }, { style: "text-decoration", getAttrs: (value) => (value === "line-through" ? null : false) }],
  }),
  mark("underline", "underline", "u"),
  mark("superscript", "superscript", "sup", { excludes: "superscript subscript" }),
  mark("subscript", "subscript", "sub", { excludes: "superscript subscript" }),
  mark(
    "highlight",
    "highlight",
    "mark",
    {
      attrs: { color: { default: null } },
      parseDOM: [
        {
          tag: "mark",
          getAttrs: (dom) => ({ color: isColor((dom as HTMLElement).dataset.color) ? (dom as HTMLElement).dataset.color : null }),
        },
      ],
      toDOM: (m) =>
        isColor(m.attrs.color)
          ? ["mark", { "data-color": m.attrs.color, style: `background-color: ${m.attrs.color}` }, 0]
          : ["mark", { "data-color": "" }, 0],
    },
    (n) => ({ color: isColor(n.color) ? n.color : null }),
    (m) => ({ color: m.attrs.color }),
  ),
  mark(
    "text_color",
    "textColor",
    "span",
    {
      attrs: { color: {} },
      parseDOM: [
        {
          tag: "span[data-color]",
          getAttrs: (dom) => {
            const color = (dom as HTMLElement).dataset.color;
            return isColor(color) ? { color } : false;
          },
        },
      ],
      toDOM: (m) => ["span", { "data-color": m.attrs.color as string, style: `color: ${m.attrs.color as string}` }, 0],
    },
    (n) => ({ color: n.color }),
    (m) => ({ color: m.attrs.color }),
  ),
  mark("kbd", "kbd", "kbd"),
];

export const nodeSpecs: ReadonlyMap<string, EditorNodeSpec> = new Map(nodeList);
export const markSpecs: ReadonlyMap<string, EditorMarkSpec> = new Map(markList);

/** The one schema every editor document uses. */
export const editorSchema = new Schema({
  nodes: Object.fromEntries(nodeList),
  marks: Object.fromEntries(markList),
});
