// The node view of inline and block math: the editable source and its
// rendering side by side, the style sheet showing one or both by the
// "is-editing" class (editing.ts). The rendering is repainted only when the
// source changed since it was last painted, and the first painting waits
// until the block is drawn (the block window calls `shown`).

import type { Node } from "@milkdown/kit/prose/model";
import { TextSelection } from "@milkdown/kit/prose/state";
import type { EditorView, ViewMutationRecord } from "@milkdown/kit/prose/view";
import "katex/dist/katex.min.css";
import "./math.css";
import { translate } from "../../i18n/translate";
import type { WindowedNodeView } from "../factory/blockWindow";
import { blockResized } from "../factory/blockWindow";
import { chemistryLoaded, loadChemistry, needsChemistry, renderMath } from "./renderMath";
import type { Paintable, RenderQueue } from "./renderQueue";
import { renderQueue } from "./renderQueue";

function uneditable(el: HTMLElement): HTMLElement {
  el.contentEditable = "false";
  return el;
}

export class MathView implements WindowedNodeView, Paintable {
  readonly dom: HTMLElement;
  readonly contentDOM: HTMLElement;
  private readonly render: HTMLElement;
  private readonly delims: HTMLElement[] = [];
  private meta: HTMLElement | null = null;
  private readonly display: boolean;
  private node: Node;
  /** The source the rendering shows, null before the first painting. */
  private painted: string | null = null;
  private visible = false;
  private destroyed = false;

  constructor(
    node: Node,
    private readonly view: EditorView,
    private readonly getPos: () => number | undefined,
    private readonly queue: RenderQueue = renderQueue,
  ) {
    this.node = node;
    this.display = node.type.name === "math_block";
    if (this.display) {
      this.dom = document.createElement("div");
      this.dom.className = "math-block";
      this.contentDOM = document.createElement("pre");
      this.contentDOM.className = "math-source";
      this.render = uneditable(document.createElement("div"));
      this.render.className = "math-render";
      this.dom.append(this.contentDOM, this.render);
    } else {
      this.dom = document.createElement("span");
      this.dom.className = "math-inline";
      this.contentDOM = document.createElement("span");
      this.contentDOM.className = "math-source";
      this.render = uneditable(document.createElement("span"));
      this.render.className = "math-render";
      for (let i = 0; i < 2; i++) {
        const delim = uneditable(document.createElement("span"));
        delim.className = "math-delim";
        delim.textContent = "$";
        this.delims.push(delim);
      }
      this.dom.append(this.delims[0]!, this.contentDOM, this.delims[1]!, this.render);
    }
    this.render.addEventListener("mousedown", this.onPress);
    this.syncMeta();
  }

  /** The block is drawn: the rendering may be painted now. */
  shown(): void {
    this.visible = true;
    if (this.painted !== this.node.textContent) this.queue.request(this);
  }

  update(node: Node): boolean {
    if (node.type !== this.node.type) return false;
    this.node = node;
    this.syncMeta();
    if (this.visible && node.textContent !== this.painted) {
      // A source being edited is rendered at once; other changes (undo, an external change) may wait their turn.
      if (this.dom.classList.contains("is-editing")) this.queue.now(this);
      else this.queue.request(this);
    }
    return true;
  }

  paint(): void {
    if (this.destroyed) return;
    const source = this.node.textContent;
    if (source === this.painted) return;
    this.painted = source;
    const render = this.render;
    if (source.trim() === "") {
      render.classList.add("empty");
      render.textContent = translate("editor.mathEmpty");
      return;
    }
    render.classList.remove("empty");
    if (needsChemistry(source) && !chemistryLoaded()) {
      render.textContent = source;
      const settle = () => {
        // A failed load renders without the extension; the next formula that needs it tries again.
        if (this.destroyed || this.painted !== source) return;
        render.innerHTML = renderMath(source, this.display);
        this.landed();
      };
      loadChemistry().then(settle, settle);
      return;
    }
    render.innerHTML = renderMath(source, this.display);
  }

  landed(): void {
    if (!this.destroyed && this.dom.isConnected) blockResized(this.view, this.dom);
  }

  /** Events in the rendering and the meta line are the view's own. */
  stopEvent(event: Event): boolean {
    const target = event.target;
    return target instanceof globalThis.Node && (this.render.contains(target) || (this.meta?.contains(target) ?? false));
  }

  /** Changes in the rendering, the delimiters and the meta line are not edits. */
  ignoreMutation(mutation: ViewMutationRecord): boolean {
    if (mutation.type === "selection") return false;
    const target = mutation.target;
    if (this.render.contains(target) || (this.meta?.contains(target) ?? false)) return true;
    return this.delims.some((delim) => delim.contains(target));
  }

  destroy(): void {
    this.destroyed = true;
    this.queue.cancel(this);
    this.render.removeEventListener("mousedown", this.onPress);
    this.meta?.removeEventListener("mousedown", this.onPress);
  }

  /** The meta line follows the node's `meta`: shown first when it is not empty. */
  private syncMeta(): void {
    if (!this.display) return;
    const text = String(this.node.attrs.meta ?? "");
    if (!text) {
      this.meta?.removeEventListener("mousedown", this.onPress);
      this.meta?.remove();
      this.meta = null;
      return;
    }
    if (!this.meta) {
      this.meta = uneditable(document.createElement("div"));
      this.meta.className = "math-meta";
      this.meta.addEventListener("mousedown", this.onPress);
      this.dom.prepend(this.meta);
    }
    if (this.meta.textContent !== text) this.meta.textContent = text;
  }

  /** A plain primary press on the rendering or the meta line puts the caret at the source's end. */
  private readonly onPress = (event: MouseEvent): void => {
    if (event.button !== 0 || event.shiftKey || event.ctrlKey || event.metaKey || event.altKey) return;
    const pos = this.getPos();
    if (pos === undefined) return;
    event.preventDefault();
    const view = this.view;
    const end = pos + this.node.nodeSize - 1;
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, end)));
    view.focus();
  };
}
