// The floating preview of the inline formula being edited: while the caret
// is in an inline-math node (or the node is selected) and the editor has the
// focus, the formula is shown rendered beside it, re-rendered a moment after
// the source stops changing. Escape hides it until the caret leaves the node.

import type { Node } from "@milkdown/kit/prose/model";
import type { EditorState } from "@milkdown/kit/prose/state";
import { NodeSelection, Plugin, PluginKey } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { translate } from "../../i18n/translate";
import { contentZoom } from "../images/imageFace";
import { scrollContainerOf } from "../factory/scroll";
import { chemistryLoaded, loadChemistry, needsChemistry, renderMath } from "../math/renderMath";

/** A changed source is rendered again this long after its last change. */
const RENDER_DELAY_MS = 100;
/** Between the formula and the preview. */
const GAP_PX = 6;

interface PreviewState {
  /** Position of the inline-math node the user dismissed the preview for, while the selection stays in it. */
  dismissed: number | null;
}

export const mathPreviewKey = new PluginKey<PreviewState>("mathPreview");

/** The inline-math node the selection is, or lies within; null elsewhere. */
export function selectedMath(state: EditorState): { pos: number; node: Node } | null {
  const selection = state.selection;
  if (selection instanceof NodeSelection) {
    return selection.node.type.name === "math_inline" ? { pos: selection.from, node: selection.node } : null;
  }
  const { $from, $to } = selection;
  if ($from.parent.type.name !== "math_inline" || !$from.sameParent($to)) return null;
  return { pos: $from.before(), node: $from.parent };
}

export interface Area {
  top: number;
  bottom: number;
  left: number;
  right: number;
}

/** Where the preview of size `width` × `height` goes beside the formula's box `node` inside `area`; null when the formula is outside it. */
export function placePreview(
  node: Area,
  area: Area,
  width: number,
  height: number,
): { top: number; left: number; side: "below" | "above" } | null {
  if (node.bottom <= area.top || node.top >= area.bottom || node.right <= area.left || node.left >= area.right) return null;
  const below = area.bottom - node.bottom - GAP_PX;
  const above = node.top - area.top - GAP_PX;
  const side = below >= height || below > above ? "below" : "above";
  const top = side === "below" ? node.bottom + GAP_PX : node.top - GAP_PX - height;
  const left = Math.max(area.left, Math.min(node.left, area.right - width));
  return { top, left, side };
}

class MathPreview {
  private element: HTMLElement | null = null;
  private target: { pos: number; node: Node } | null = null;
  /** The source shown, and the one waiting for the delay. */
  private shownSource: string | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private readonly replace = () => this.place();

  constructor(private readonly view: EditorView) {
    window.addEventListener("scroll", this.replace, { capture: true, passive: true });
    window.addEventListener("resize", this.replace);
  }

  /** The preview element, made on first use. */
  private box(): HTMLElement {
    if (!this.element) {
      const el = document.createElement("div");
      el.className = "math-preview";
      el.setAttribute("aria-hidden", "true");
      el.hidden = true;
      el.addEventListener("mousedown", (event) => event.preventDefault());
      document.body.append(el);
      this.element = el;
    }
    return this.element;
  }

  update(): void {
    const view = this.view;
    const found = view.hasFocus() ? selectedMath(view.state) : null;
    const dismissed = mathPreviewKey.getState(view.state)?.dismissed ?? null;
    if (!found || found.pos === dismissed) {
      this.hide();
      return;
    }
    const same = this.target !== null && this.target.pos === found.pos && this.element !== null && !this.element.hidden;
    this.target = found;
    const source = found.node.textContent;
    if (!same) this.paint(source);
    else if (source !== this.shownSource && !view.composing) this.later();
    this.place();
  }

  /** Renders the current node's source again once it has not changed for a moment. */
  private later(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      const view = this.view;
      const found = view.hasFocus() && !view.composing ? selectedMath(view.state) : null;
      if (!found || !this.target || found.pos !== this.target.pos) return;
      this.target = found;
      this.paint(found.node.textContent);
      this.place();
    }, RENDER_DELAY_MS);
  }

  private paint(source: string): void {
    const el = this.box();
    this.shownSource = source;
    const zoom = contentZoom();
    el.style.fontSize = `${16 * zoom}px`;
    el.style.padding = `${6 * zoom}px ${10 * zoom}px`;
    el.hidden = false;
    if (source.trim() === "") {
      el.classList.add("empty");
      el.textContent = translate("editor.mathEmpty");
      return;
    }
    el.classList.remove("empty");
    if (needsChemistry(source) && !chemistryLoaded()) {
      el.textContent = source;
      const settle = () => {
        if (this.shownSource !== source || !this.element || this.element.hidden) return;
        this.element.innerHTML = renderMath(source, false);
        this.place();
      };
      loadChemistry().then(settle, settle);
      return;
    }
    el.innerHTML = renderMath(source, false);
  }

  /** Puts the preview beside the formula, inside the visible part of the editor's scroll area. */
  place(): void {
    const el = this.element;
    const target = this.target;
    if (!el || el.hidden || !target) return;
    const dom = this.view.nodeDOM(target.pos);
    if (!(dom instanceof Element)) return;
    const node = dom.getBoundingClientRect();
    const scroller = scrollContainerOf(this.view.dom);
    const own = scroller === document.scrollingElement ? null : scroller.getBoundingClientRect();
    const area = {
      top: Math.max(0, own?.top ?? 0),
      bottom: Math.min(window.innerHeight, own?.bottom ?? Infinity),
      left: Math.max(0, own?.left ?? 0),
      right: Math.min(window.innerWidth, own?.right ?? Infinity),
    };
    const place = placePreview(node, area, el.offsetWidth, el.offsetHeight);
    el.style.visibility = place ? "" : "hidden";
    if (!place) return;
    el.style.top = `${place.top}px`;
    el.style.left = `${place.left}px`;
    el.dataset.side = place.side;
  }

  hide(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.target = null;
    this.shownSource = null;
    if (this.element) this.element.hidden = true;
  }

  /** Escape while the preview shows: hidden for this node. */
  dismiss(): boolean {
    if (!this.target || !this.element || this.element.hidden) return false;
    const pos = this.target.pos;
    this.view.dispatch(this.view.state.tr.setMeta(mathPreviewKey, { dismissed: pos }));
    return true;
  }

  destroy(): void {
    this.hide();
    window.removeEventListener("scroll", this.replace, { capture: true });
    window.removeEventListener("resize", this.replace);
    this.element?.remove();
    this.element = null;
  }
}

const previews = new WeakMap<EditorView, MathPreview>();

export function mathPreviewPlugin(): Plugin<PreviewState> {
  return new Plugin<PreviewState>({
    key: mathPreviewKey,
    state: {
      init: () => ({ dismissed: null }),
      apply: (tr, value, _old, state) => {
        const meta = tr.getMeta(mathPreviewKey) as PreviewState | undefined;
        if (meta) return meta;
        if (value.dismissed === null) return value;
        // The dismissal lasts while the selection stays in that node.
        const pos = tr.mapping.map(value.dismissed);
        return selectedMath(state)?.pos === pos ? (pos === value.dismissed ? value : { dismissed: pos }) : { dismissed: null };
      },
    },
    view: (view) => {
      const preview = new MathPreview(view);
      previews.set(view, preview);
      return {
        update: () => preview.update(),
        destroy: () => {
          preview.destroy();
          previews.delete(view);
        },
      };
    },
    props: {
      handleKeyDown: (view, event) => {
        if (event.key !== "Escape" || event.ctrlKey || event.altKey || event.metaKey || event.shiftKey) return false;
        return previews.get(view)?.dismiss() ?? false;
      },
      handleDOMEvents: {
        focus: (view) => {
          // Focus changes are no transactions: the preview looks again once the focus has settled.
          setTimeout(() => previews.get(view)?.update(), 0);
          return false;
        },
        blur: (view) => {
          setTimeout(() => previews.get(view)?.update(), 0);
          return false;
        },
      },
    },
  });
}
