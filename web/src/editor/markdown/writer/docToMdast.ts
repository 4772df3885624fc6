// Editor document → mdast, through the schema's `toMarkdown` runners, with the
// mark handling of Milkdown's serializer state: a node's marks are opened in
// the order of `orderMarks` (a mark already open keeps its place), a mark that is still
// open is not opened again, marks are closed when the next node lacks them
// (and every mark opened after them closes too), spaces at the edges of a
// closed mark move outside it, and neighbouring mark nodes of the same kind
// and attributes merge. A mark that carries its node's text as its value
// (inline code) takes the place of the node.
//
// Runners are looked up by type name rather than by asking every type, which
// keeps large documents fast. Paragraphs, headings and table cells remember
// the document node they were written from (`data.source`), so that the
// writer can treat chosen blocks differently. The table of contents is written
// as its stored text, literally.

import type { Mark, Node } from "@milkdown/kit/prose/model";
import type { Nodes, Parent, Root } from "mdast";
import type { EditorMarkSpec, EditorNodeSpec, MdastWriter } from "../../model/schema";
import { TOC_PATTERN } from "../plugins/tocBlock";
import { orderMarks } from "./markOrder";

interface Element {
  type: string;
  children?: Nodes[];
  value?: string;
  props: Record<string, unknown>;
}

type AnyNode = Nodes & { children?: Nodes[]; value?: string; isMark?: boolean; data?: Record<string, unknown> };

const SOURCE_BLOCKS = new Set(["paragraph", "heading"]);

/** The document node a paragraph, heading or table cell was written from. */
export function sourceOf(node: { data?: unknown }): Node | undefined {
  return (node.data as { source?: Node } | undefined)?.source;
}

function sameProps(a: AnyNode, b: AnyNode): boolean {
  const { children: _a, ...restA } = a;
  const { children: _b, ...restB } = b;
  return JSON.stringify(restA) === JSON.stringify(restB);
}

class DocToMdast implements MdastWriter {
  private readonly stack: Element[] = [];
  private openMarks: { mark: Mark; spanning: boolean }[] = [];
  /** The block being run, for `data.source`. */
  private current: Node | null = null;

  openNode(type: string, value?: string, props?: Record<string, unknown>): this {
    const element: Element = { type, props: props ?? {} };
    if (value !== undefined) element.value = value;
    if (this.current && ((SOURCE_BLOCKS.has(type) && this.current.isTextblock) || type === "tableCell")) {
      const source = type === "tableCell" ? (this.current.firstChild ?? this.current) : this.current;
      element.props = { ...element.props, data: { source } };
      this.current = null;
    }
    this.stack.push(element);
    return this;
  }

  private top(): Element {
    const top = this.stack[this.stack.length - 1];
    if (!top) throw new Error("[Quelnor] Markdown writer: no open node");
    return top;
  }

  private make(element: Element): AnyNode {
    const node = { ...element.props, type: element.type } as AnyNode;
    if (element.children) node.children = element.children;
    if (element.value) node.value = element.value;
    return this.mergeChildren(node);
  }

  private mergeChildren(node: AnyNode): AnyNode {
    const children = node.children;
    if (!children || children.length < 2) return node;
    const out: AnyNode[] = [];
    for (const child of children as AnyNode[]) {
      const last = out[out.length - 1];
      if (last && last.isMark && child.isMark && last.type === child.type && last.children && child.children && sameProps(last, child)) {
        out[out.length - 1] = this.mergeChildren({ ...last, children: [...last.children, ...child.children] } as AnyNode);
      } else {
        out.push(child);
      }
    }
    node.children = out as Nodes[];
    return node;
  }

  private push(node: AnyNode): void {
    (this.top().children ??= []).push(node as Nodes);
  }

  private closeAndPush(trim: boolean): AnyNode {
    const element = this.stack.pop();
    if (!element) throw new Error("[Quelnor] Markdown writer: no open node");
    if (!trim) {
      const node = this.make(element);
      if (this.stack.length > 0) this.push(node);
      return node;
    }
    // Spaces at the edges of a mark move outside it.
    let start = "";
    let end = "";
    const children = element.children as AnyNode[] | undefined;
    if (children && children.length > 0) {
      const last = children[children.length - 1]!;
      if (last.type === "text" && last.value?.endsWith(" ")) {
        const trimmed = last.value.trimEnd();
        end = last.value.slice(trimmed.length);
        last.value = trimmed;
      }
      const first = children[0]!;
      if (first.type === "text" && first.value?.startsWith(" ")) {
        const trimmed = first.value.trimStart();
        start = first.value.slice(0, first.value.length - trimmed.length);
        first.value = trimmed;
      }
    }
    if (start) this.push({ type: "text", value: start } as AnyNode);
    const node = this.make(element);
    this.push(node);
    if (end) this.push({ type: "text", value: end } as AnyNode);
    return node;
  }

  closeNode(): this {
    this.closeAndPush(false);
    return this;
  }

  addNode(type: string, children?: unknown[], value?: string, props?: Record<string, unknown>): this {
    const element: Element = { type, props: props ?? {} };
    if (children) element.children = children as Nodes[];
    if (value !== undefined) element.value = value;
    this.push(this.make(element));
    return this;
  }

  withMark(mark: Mark, type: string, value?: string, props?: Record<string, unknown>): this {
    if (this.openMarks.some((open) => open.mark.eq(mark))) return this;
    this.openMarks.push({ mark, spanning: value == null });
    return this.openNode(type, value, { ...props, isMark: true });
  }

  private closeMark(mark: Mark): void {
    for (let i = this.openMarks.length - 1; i >= 0; i--) {
      if (this.openMarks[i]!.mark.eq(mark)) {
        this.openMarks.splice(i, 1);
        this.closeAndPush(true);
        return;
      }
    }
  }

  private closeEndedMarks(next: Node | null): void {
    let keep = 0;
    while (keep < this.openMarks.length) {
      const { mark, spanning } = this.openMarks[keep]!;
      if (spanning && next?.marks.some((m) => m.eq(mark))) keep++;
      else break;
    }
    for (let i = this.openMarks.length - 1; i >= keep; i--) this.closeMark(this.openMarks[i]!.mark);
  }

  private runNode(siblings: readonly Node[], index: number): void {
    const node = siblings[index]!;
    const next = siblings[index + 1] ?? null;
    let consumed = false;
    const open = this.openMarks.map((m) => m.mark);
    for (const mark of node.marks.length > 0 ? orderMarks(siblings, index, open) : []) {
      const spec = mark.type.spec as EditorMarkSpec;
      const before = this.openMarks.length;
      spec.toMarkdown.runner(this, mark, node);
      const opened = this.openMarks.length > before ? this.openMarks[this.openMarks.length - 1] : undefined;
      if (opened && !opened.spanning) {
        consumed = true;
        break;
      }
    }
    if (!consumed) this.runBlock(node);
    this.closeEndedMarks(next);
  }

  private runBlock(node: Node): void {
    if (node.type.name === "toc") {
      const text = node.attrs.text as string;
      this.addNode("paragraph", [{ type: "literal", value: TOC_PATTERN.test(text.trim()) ? text.trim() : "[TOC]" }]);
      return;
    }
    const spec = node.type.spec as EditorNodeSpec;
    const outer = this.current;
    this.current = node;
    spec.toMarkdown.runner(this, node);
    this.current = outer;
  }

  next(nodes: Node | Node["content"]): this {
    if ("size" in nodes && !("type" in nodes)) {
      const children: Node[] = [];
      nodes.forEach((child) => children.push(child));
      for (let i = 0; i < children.length; i++) this.runNode(children, i);
      return this;
    }
    this.runNode([nodes as Node], 0);
    return this;
  }

  build(doc: Node): Root {
    this.next(doc);
    let root: AnyNode | null = null;
    while (this.stack.length > 0) root = this.closeAndPush(false);
    if (!root) throw new Error("[Quelnor] Markdown writer: empty result");
    root.children ??= [];
    return root as Root;
  }
}

function isBlankPhrasing(node: AnyNode): boolean {
  return ((node.children ?? []) as AnyNode[]).every(
    (child) => child.type === "break" || (child.type === "text" && !/\S/u.test(child.value ?? "")),
  );
}

/**
 * Centred and right-aligned top-level paragraphs and headings, each between
 * its own `<div align="…">` and `</div>` HTML blocks.
 */
function wrapAligned(root: Root): void {
  const out: Nodes[] = [];
  for (const child of root.children as AnyNode[]) {
    const align = (child as { align?: unknown }).align;
    if ((child.type === "paragraph" || child.type === "heading") && (align === "center" || align === "right") && !isBlankPhrasing(child)) {
      out.push({ type: "html", value: `<div align="${align}">` } as Nodes, child as Nodes, { type: "html", value: "</div>" } as Nodes);
    } else {
      out.push(child as Nodes);
    }
  }
  (root as Parent).children = out as Root["children"];
}

/** The mdast of a document (or of a document made of some top-level nodes). */
export function docToMdast(doc: Node): Root {
  const root = new DocToMdast().build(doc);
  wrapAligned(root);
  return root;
}
