// The node views of pictures: Markdown images (`image` nodes) and HTML
// images (`html` nodes whose text is an image layout). Both show their
// pictures through ImageFace and open the same source field; they write
// resizes back in their own syntax.
//
// Pictures sit inside top-level blocks, so their views are inner views of
// the block window's blocks; a picture that loads, fails or is resized tells
// the window that its block's height changed.

import type { Node } from "@milkdown/kit/prose/model";
import type { EditorView, NodeView, ViewMutationRecord } from "@milkdown/kit/prose/view";
import { NodeSelection, Selection, TextSelection } from "@milkdown/kit/prose/state";
import type { Transaction } from "@milkdown/kit/prose/state";
import { closeHistory } from "@milkdown/kit/prose/history";
import type { ImageMenuTarget } from "../../contextMenu/editorEntries";
import { imageLayout } from "../model/htmlImage";
import type { ImageLayout } from "../model/htmlImage";
import { parseImageSize, resizeImage } from "../model/imageSize";
import { blockResized } from "../factory/blockWindow";
import type { FaceSpec, ImageContext } from "./imageFace";
import { ImageFace } from "./imageFace";
import { SourceField } from "./sourceField";
import { altWithoutSize, clearHtmlImageSize, imageSourceText, parseSourceField, setHtmlImageSize } from "./imageEdits";
import type { FieldResult } from "./imageEdits";
import "./images.css";

type GetPos = () => number | undefined;

/** The image views of one editor, so that all of them can be refreshed and found. */
export class ImageViews {
  private readonly views = new Set<PictureView>();
  private readonly byDom = new WeakMap<Element, PictureView>();

  constructor(readonly context: ImageContext) {}

  add(view: PictureView): void {
    this.views.add(view);
    this.byDom.set(view.dom, view);
  }

  remove(view: PictureView): void {
    this.views.delete(view);
  }

  /** The view drawing `dom`, or the one `dom` lies in. */
  viewAt(dom: globalThis.Node | null): PictureView | null {
    for (let at: globalThis.Node | null = dom; at; at = at.parentNode) {
      const view = at instanceof Element ? this.byDom.get(at) : undefined;
      if (view) return view;
    }
    return null;
  }

  /** The document path, image root or the remote-image gate changed. */
  refreshAll(): void {
    for (const view of this.views) view.refresh();
  }

  /** After every change of the document: block layouts check whether they are still alone in their paragraph. */
  documentChanged(): void {
    for (const view of this.views) view.documentChanged();
  }
}

/** What both kinds of picture views share: the node element, the source field and the commit. */
export abstract class PictureView implements NodeView {
  readonly dom: HTMLElement;
  protected readonly field: SourceField;
  protected destroyed = false;
  private noticePending = 0;

  constructor(
    protected node: Node,
    protected readonly view: EditorView,
    protected readonly getPos: GetPos,
    protected readonly views: ImageViews,
  ) {
    this.dom = document.createElement("span");
    this.dom.className = "image-node";
    this.dom.setAttribute("contenteditable", "false");
    this.field = new SourceField({
      source: () => this.source(),
      valid: (text) => this.parse(text).kind !== "invalid",
      commit: (text, after) => this.commit(text, after),
      selectAndFocus: () => {
        this.selectSelf();
        this.view.focus();
      },
      focusEditor: () => this.view.focus(),
      editorDom: () => this.view.dom,
      hidden: () => {
        this.dom.draggable = this.node.type.spec.draggable === true;
      },
    });
    this.dom.addEventListener("click", (event) => this.onClick(event));
  }

  /** The text the field shows. */
  protected abstract source(): string;
  protected abstract parse(text: string): FieldResult;
  /** Whether an event's target is one of the pictures' own controls. */
  protected abstract ownsTarget(target: EventTarget | null): boolean;
  abstract refresh(): void;
  abstract documentChanged(): void;
  /** The menu target of the picture holding `target` (the first one when none does). */
  abstract menuTarget(target: EventTarget | null): ImageMenuTarget | null;

  /** Opens the source field focused, the node selected. */
  openField(): void {
    if (this.destroyed) return;
    this.selectSelf();
    this.dom.draggable = false;
    this.field.show(true);
  }

  selectNode(): void {
    this.dom.classList.add("ProseMirror-selectednode");
    this.dom.draggable = false;
    this.field.show(false);
  }

  deselectNode(): void {
    this.dom.classList.remove("ProseMirror-selectednode");
    if (!this.field.isEditing()) this.field.hide();
  }

  stopEvent(event: Event): boolean {
    return this.field.area.contains(event.target as globalThis.Node | null) || this.ownsTarget(event.target);
  }

  ignoreMutation(_mutation: ViewMutationRecord): boolean {
    // Everything inside is drawn by the view; the field's selection is its own.
    return true;
  }

  destroy(): void {
    this.destroyed = true;
    if (this.noticePending) cancelAnimationFrame(this.noticePending);
    this.views.remove(this);
  }

  /** The block holding the picture changed height: the block window measures it again, once per frame. */
  protected heightChanged(): void {
    if (this.destroyed || this.noticePending) return;
    if (typeof requestAnimationFrame !== "function") {
      blockResized(this.view, this.dom);
      return;
    }
    this.noticePending = requestAnimationFrame(() => {
      this.noticePending = 0;
      if (!this.destroyed && this.dom.isConnected) blockResized(this.view, this.dom);
    });
  }

  protected position(): number | null {
    if (this.destroyed) return null;
    const pos = this.getPos();
    return pos === undefined ? null : pos;
  }

  private selectSelf(): void {
    const pos = this.position();
    if (pos === null) return;
    const { state } = this.view;
    if (state.selection instanceof NodeSelection && state.selection.from === pos) return;
    this.view.dispatch(state.tr.setSelection(NodeSelection.create(state.doc, pos)));
  }

  private onClick(event: MouseEvent): void {
    if (event.button !== 0 || event.ctrlKey || event.metaKey || event.altKey || event.shiftKey) return;
    if (this.field.area.contains(event.target as globalThis.Node | null) || this.ownsTarget(event.target)) return;
    event.preventDefault();
    this.openField();
  }

  /** Replaces this node with `next` (the same type keeps its node and changes attributes), as one undo step. */
  protected replaceWith(tr: Transaction, pos: number, next: Node): Transaction {
    const current = this.node;
    if (next.type === current.type) return tr.setNodeMarkup(pos, undefined, next.attrs, current.marks);
    return tr.replaceWith(pos, pos + current.nodeSize, next.mark(current.marks));
  }

  private commit(text: string, after: boolean): boolean {
    const pos = this.position();
    if (pos === null) return false;
    const view = this.view;
    const unchanged = text === this.source();
    const result = unchanged ? null : this.parse(text);
    if (result?.kind === "invalid") return false;
    let tr = view.state.tr;
    let size = this.node.nodeSize;
    if (result?.kind === "delete") {
      tr.delete(pos, pos + size);
      tr.setSelection(Selection.near(tr.doc.resolve(pos)));
    } else {
      if (result?.kind === "node") {
        tr = this.replaceWith(tr, pos, result.node);
        size = tr.doc.nodeAt(pos)?.nodeSize ?? size;
      }
      if (after) tr.setSelection(TextSelection.create(tr.doc, pos + size));
      else if (tr.docChanged) tr.setSelection(NodeSelection.create(tr.doc, pos));
    }
    if (!tr.docChanged && !tr.selectionSet) return true;
    this.dispatchStep(tr);
    return true;
  }

  /** Dispatches a change as an undo step of its own: nothing typed before or after joins it. */
  protected dispatchStep(tr: Transaction): void {
    const view = this.view;
    if (!tr.docChanged) {
      view.dispatch(tr);
      return;
    }
    view.dispatch(closeHistory(tr));
    view.dispatch(closeHistory(view.state.tr));
  }

  protected onFaceChanged = (): void => this.heightChanged();
}

function markdownSpec(node: Node): FaceSpec {
  const alt = node.attrs.alt as string;
  const size = parseImageSize(alt);
  return {
    src: node.attrs.src as string,
    alt: size ? size.alt : alt,
    title: node.attrs.title as string,
    size: size ? { width: { value: size.width, unit: "px" }, height: size.height } : { width: null, height: null },
  };
}

/** A Markdown image: its size lives in the alt text's size suffix. */
export class MarkdownImageView extends PictureView {
  private readonly face: ImageFace;

  constructor(node: Node, view: EditorView, getPos: GetPos, views: ImageViews) {
    super(node, view, getPos, views);
    this.face = new ImageFace(this.dom, views.context, {
      resize: (width) => this.resize(width),
      reset: () => this.reset(),
      changed: this.onFaceChanged,
    });
    this.dom.append(this.field.area);
    this.face.set(markdownSpec(node));
    views.add(this);
  }

  update(node: Node): boolean {
    if (node.type !== this.node.type) return false;
    if (node === this.node) return true;
    const sized = this.face.sized();
    this.node = node;
    this.face.set(markdownSpec(node));
    this.field.refresh();
    if (sized || this.face.sized()) this.heightChanged();
    return true;
  }

  refresh(): void {
    this.face.refresh();
  }

  documentChanged(): void {}

  menuTarget(): ImageMenuTarget {
    return this.face.menuTarget();
  }

  protected source(): string {
    return imageSourceText(this.node);
  }

  protected parse(text: string): FieldResult {
    return parseSourceField(text, this.view.state.schema, false);
  }

  protected ownsTarget(target: EventTarget | null): boolean {
    return this.face.ownsTarget(target);
  }

  override destroy(): void {
    this.face.destroy();
    super.destroy();
  }

  /** A suffix is rewritten; an image without one becomes an HTML image with the new width. */
  private resize(width: number): void {
    const pos = this.position();
    if (pos === null) return;
    const attrs = this.node.attrs as { src: string; alt: string; title: string };
    const resized = resizeImage(attrs, width);
    const schema = this.view.state.schema;
    const next =
      resized.kind === "alt" ? this.node.type.create({ ...attrs, alt: resized.alt }) : schema.nodes.html!.create({ value: resized.html });
    this.dispatchKeepingSelection(this.replaceWith(this.view.state.tr, pos, next), pos);
  }

  private reset(): void {
    const pos = this.position();
    if (pos === null) return;
    const alt = altWithoutSize(this.node.attrs.alt as string);
    if (alt === null) return;
    this.dispatchKeepingSelection(this.view.state.tr.setNodeMarkup(pos, undefined, { ...this.node.attrs, alt }, this.node.marks), pos);
  }

  private dispatchKeepingSelection(tr: Transaction, pos: number): void {
    const selected = this.view.state.selection instanceof NodeSelection && this.view.state.selection.from === pos;
    if (selected) tr.setSelection(NodeSelection.create(tr.doc, pos));
    this.view.dispatch(tr);
  }
}

/** Which layouts one view can show by updating its pictures rather than being rebuilt. */
function layoutKind(layout: ImageLayout, html: string): string {
  const arrangement = layout.images.map((image, i) => `${breakBefore(html, i) ? "|" : ""}${image.href === null ? "i" : "a"}`).join("");
  return [layout.wrapper !== null, layout.align, arrangement, html.includes("\n")].join(",");
}

/** Whether a <br> stands between picture `index` and the one before. */
function breakBefore(html: string, index: number): boolean {
  if (index === 0) return false;
  const between = html.split(/<img\b[^>]*>/i)[index] ?? "";
  return /<br\b/i.test(between);
}

function htmlSpec(image: ImageLayout["images"][number]): FaceSpec {
  return { src: image.src, alt: image.alt, title: image.title, size: { width: image.width, height: image.height } };
}

/** An HTML image layout: one face per picture; sizes are width and height attributes. */
export class HtmlImageView extends PictureView {
  private faces: ImageFace[] = [];
  private readonly fallback: HTMLElement;
  private layout: ImageLayout;
  private kind: string;

  constructor(node: Node, layout: ImageLayout, view: EditorView, getPos: GetPos, views: ImageViews) {
    super(node, view, getPos, views);
    this.layout = layout;
    const html = node.attrs.value as string;
    this.kind = layoutKind(layout, html);
    this.dom.dataset.type = "html-image";
    if (layout.wrapper !== null) {
      this.dom.classList.add("image-block");
      this.dom.dataset.align = layout.align ?? "";
    }
    layout.images.forEach((image, index) => {
      if (breakBefore(html, index)) this.dom.append(document.createElement("br"));
      const host = document.createElement("span");
      host.className = "image-face";
      const face = new ImageFace(host, views.context, {
        resize: (width, height) => this.resize(index, width, height),
        reset: () => this.reset(index),
        changed: this.onFaceChanged,
      });
      face.set(htmlSpec(image));
      this.faces.push(face);
      this.dom.append(host);
    });
    this.fallback = document.createElement("span");
    this.fallback.className = "image-fallback";
    this.fallback.textContent = html;
    this.dom.append(this.fallback, this.field.area);
    views.add(this);
    this.checkAlone();
  }

  update(node: Node): boolean {
    if (node.type !== this.node.type) return false;
    if (node === this.node) return true;
    const html = node.attrs.value as string;
    const layout = imageLayout(html);
    if (!layout || layoutKind(layout, html) !== this.kind) return false;
    this.node = node;
    this.layout = layout;
    layout.images.forEach((image, i) => this.faces[i]!.set(htmlSpec(image)));
    this.fallback.textContent = html;
    this.field.refresh();
    this.checkAlone();
    this.heightChanged();
    return true;
  }

  refresh(): void {
    for (const face of this.faces) face.refresh();
  }

  documentChanged(): void {
    if (this.layout.wrapper !== null) this.checkAlone();
  }

  menuTarget(target: EventTarget | null): ImageMenuTarget | null {
    if (this.dom.classList.contains("as-source")) return null;
    const face = this.faces.find((f) => target instanceof globalThis.Node && f.host.contains(target)) ?? this.faces[0];
    return face?.menuTarget() ?? null;
  }

  protected source(): string {
    return this.node.attrs.value as string;
  }

  protected parse(text: string): FieldResult {
    return parseSourceField(text, this.view.state.schema, true);
  }

  protected ownsTarget(target: EventTarget | null): boolean {
    return this.faces.some((face) => face.ownsTarget(target));
  }

  override destroy(): void {
    for (const face of this.faces) face.destroy();
    super.destroy();
  }

  /** A block layout shares its paragraph with other content: its HTML is shown as text. */
  private checkAlone(): void {
    if (this.layout.wrapper === null) return;
    const pos = this.position();
    if (pos === null) return;
    const doc = this.view.state.doc;
    if (pos > doc.content.size) return;
    const parent = doc.resolve(pos).parent;
    const alone = parent.childCount === 1;
    if (alone === !this.dom.classList.contains("as-source")) return;
    this.dom.classList.toggle("as-source", !alone);
    this.heightChanged();
  }

  private resize(index: number, width: number, height: number): void {
    const pos = this.position();
    const image = this.layout.images[index];
    if (pos === null || !image) return;
    const html = setHtmlImageSize(this.node.attrs.value as string, index, width, image.height !== null ? height : null);
    if (html === null) return;
    this.setValue(pos, html);
  }

  /**
   * Takes picture `index`'s size out; a lone picture left with only src, alt
   * and title (and no size suffix in its alt) becomes a Markdown image again.
   */
  private reset(index: number): void {
    const pos = this.position();
    if (pos === null) return;
    const html = clearHtmlImageSize(this.node.attrs.value as string, index);
    if (html === null) return;
    const layout = imageLayout(html);
    const lone = layout && layout.wrapper === null && layout.images.length === 1 ? layout.images[0]! : null;
    if (lone && !lone.extra && !parseImageSize(lone.alt)) {
      const image = this.view.state.schema.nodes.image!.create({ src: lone.src, alt: lone.alt, title: lone.title });
      const tr = this.replaceWith(this.view.state.tr, pos, image);
      if (this.isSelected(pos)) tr.setSelection(NodeSelection.create(tr.doc, pos));
      this.view.dispatch(tr);
      return;
    }
    this.setValue(pos, html);
  }

  private setValue(pos: number, value: string): void {
    const tr = this.view.state.tr.setNodeMarkup(pos, undefined, { ...this.node.attrs, value }, this.node.marks);
    if (this.isSelected(pos)) tr.setSelection(NodeSelection.create(tr.doc, pos));
    this.view.dispatch(tr);
  }

  private isSelected(pos: number): boolean {
    const selection = this.view.state.selection;
    return selection instanceof NodeSelection && selection.from === pos;
  }
}

/** An html node that is "<br>" in a table cell is a line break there. */
function isCellBreak(node: Node, view: EditorView, pos: number | undefined): boolean {
  if (pos === undefined || !/^<br\s*\/?>$/i.test((node.attrs.value as string).trim())) return false;
  if (pos > view.state.doc.content.size) return false;
  const $pos = view.state.doc.resolve(pos);
  for (let depth = $pos.depth; depth > 0; depth--) {
    const name = $pos.node(depth).type.name;
    if (name === "table_cell" || name === "table_header") return true;
  }
  return false;
}

function cellBreakView(node: Node): NodeView {
  const dom = document.createElement("span");
  dom.dataset.type = "html";
  dom.append(document.createElement("br"));
  return {
    dom,
    update: (next) => next.type === node.type && next.attrs.value === node.attrs.value,
    ignoreMutation: () => true,
  };
}

/**
 * The view of an html node: an image layout's pictures, a line break for
 * "<br>" in a table cell, and otherwise none (the node's raw text is shown).
 */
export function htmlNodeView(node: Node, view: EditorView, getPos: GetPos, views: ImageViews): NodeView | undefined {
  const html = node.attrs.value as string;
  const layout = imageLayout(html);
  if (layout) return new HtmlImageView(node, layout, view, getPos, views);
  if (isCellBreak(node, view, getPos())) return cellBreakView(node);
  return undefined;
}
