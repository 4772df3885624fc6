// The drawn caret ("quelnor-caret"): at a soft wrap one text position is both
// the end of the upper line and the start of the lower one, and the engine's
// own caret shows whichever its last layout chose, often not where the user
// put it (after End, or after a click at the start of the lower line). Below
// a block's first line the caret is drawn by the editor instead, on the side
// the user's last action chose; on the first line, and wherever a rule below
// says so, the native caret stays.

import type { EditorState } from "@milkdown/kit/prose/state";
import { Plugin, PluginKey } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import type { Box, CaretIntent, CaretPlace } from "./caretRules";
import { caretPlace, chooseSide, keyIntent } from "./caretRules";

export const CARET_CLASS = "qel-caret";
export const CARET_DRAWN_CLASS = "caret-drawn";

export const drawnCaretKey = new PluginKey("quelnor-caret");

/** A text node and an offset in it. */
interface TextPoint {
  node: Text;
  offset: number;
}

/** The text point at `pos`, leaning to the text before (side < 0) or after (side > 0); null when no text is there. */
function textPoint(view: EditorView, pos: number, side: -1 | 1): TextPoint | null {
  let found: { node: globalThis.Node; offset: number };
  try {
    found = view.domAtPos(pos, side);
  } catch {
    return null;
  }
  let { node, offset } = found;
  for (let depth = 0; depth < 20; depth++) {
    if (node.nodeType === 3) return { node: node as Text, offset };
    const child = side < 0 ? node.childNodes[offset - 1] : node.childNodes[offset];
    if (!child) return null;
    node = child;
    offset = side < 0 ? (child.nodeType === 3 ? (child.nodeValue ?? "").length : child.childNodes.length) : 0;
  }
  return null;
}

function toBox(rect: DOMRect | DOMRectReadOnly): Box {
  return { left: rect.left, right: rect.right, top: rect.top, bottom: rect.bottom };
}

/** The box of the character ending (side < 0) or starting (side > 0) at the text point. */
function charBox(point: TextPoint, side: -1 | 1): Box | null {
  const text = point.node.nodeValue ?? "";
  let from = side < 0 ? point.offset - 1 : point.offset;
  let to = from + 1;
  if (from < 0 || to > text.length) return null;
  // A character outside the basic plane takes two code units.
  if (side < 0 && from > 0 && /[\uDC00-\uDFFF]/.test(text[from]!) && /[\uD800-\uDBFF]/.test(text[from - 1]!)) from--;
  if (side > 0 && to < text.length && /[\uD800-\uDBFF]/.test(text[from]!) && /[\uDC00-\uDFFF]/.test(text[to]!)) to++;
  if (text.slice(from, to) === "\n") return null;
  const range = document.createRange();
  range.setStart(point.node, from);
  range.setEnd(point.node, to);
  const rects = range.getClientRects();
  const rect = rects.length > 0 ? rects[side < 0 ? rects.length - 1 : 0]! : range.getBoundingClientRect();
  return toBox(rect);
}

/** The visible part of the page left by the ancestors between `from` and the editor that clip horizontally. */
function clipBetween(from: globalThis.Node, editor: HTMLElement): Box | null {
  let clip: Box | null = null;
  for (let el = from.parentElement; el && el !== editor.parentElement; el = el.parentElement) {
    const style = getComputedStyle(el);
    if (style.overflowX === "visible") continue;
    const box = toBox(el.getBoundingClientRect());
    clip = clip
      ? {
          left: Math.max(clip.left, box.left),
          right: Math.min(clip.right, box.right),
          top: Math.max(clip.top, box.top),
          bottom: Math.min(clip.bottom, box.bottom),
        }
      : box;
  }
  return clip;
}

/** The native caret's box: the collapsed DOM selection's. */
function nativeBox(selection: globalThis.Selection): Box | null {
  const range = selection.getRangeAt(0);
  const rects = range.getClientRects();
  const rect = rects.length > 0 ? rects[0]! : range.getBoundingClientRect();
  return rect.bottom > rect.top ? toBox(rect) : null;
}

/** Where the caret is drawn now, in page coordinates, or null to leave it to the engine. */
export function measureCaret(view: EditorView, intent: CaretIntent | null): CaretPlace | null {
  const { state } = view;
  const sel = state.selection;
  if (!view.editable || !sel.empty || !view.hasFocus() || !document.hasFocus()) return null;
  const dom = document.getSelection();
  if (!dom || dom.rangeCount !== 1 || !dom.isCollapsed || !dom.anchorNode || !view.dom.contains(dom.anchorNode)) return null;
  const $head = sel.$head;
  const block = $head.parent;
  if (!block.isTextblock || block.content.size === 0) return null;
  const head = $head.pos;
  const before = $head.nodeBefore?.isText ? textPoint(view, head, -1) : null;
  const after = $head.nodeAfter?.isText ? textPoint(view, head, 1) : null;
  const beforeBox = before ? charBox(before, -1) : null;
  const afterBox = after ? charBox(after, 1) : null;
  const start = $head.start();
  const firstPoint = block.firstChild?.isText ? textPoint(view, start, 1) : null;
  let first = firstPoint ? charBox(firstPoint, 1) : null;
  if (!first && !block.firstChild?.isText) {
    try {
      const at = view.coordsAtPos(start, 1);
      first = { left: at.left, right: at.right, top: at.top, bottom: at.bottom };
    } catch {
      first = null;
    }
  }
  let chosen: Box | null;
  let side: -1 | 1;
  if (!beforeBox && !afterBox) {
    chosen = nativeBox(dom);
    side = 1;
  } else {
    const picked = chooseSide(beforeBox, afterBox, intent);
    if (picked === null) return null;
    side = picked;
    chosen = picked < 0 ? beforeBox : afterBox;
  }
  const anchor = (side < 0 ? before : after)?.node ?? dom.anchorNode;
  return caretPlace(chosen, side, first, clipBetween(anchor, view.dom));
}

class DrawnCaret {
  private readonly caret: HTMLElement;
  private intent: { value: CaretIntent; at: number | null } | null = null;
  private frame = 0;
  private shown: string | null = null;
  private blink: "a" | "b" = "a";
  private readonly resize: ResizeObserver | null;
  private readonly request = () => {
    if (this.frame) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      this.draw();
    });
  };
  private readonly onScroll = (event: Event) => {
    // The caret moves with the content of the element it is placed in.
    if (event.target !== this.caret.offsetParent) this.request();
  };
  private readonly onKey = (event: KeyboardEvent) => {
    const intent = keyIntent(event);
    if (intent) this.intent = { value: intent, at: null };
  };
  private readonly onPress = (event: MouseEvent) => {
    this.intent = { value: { pointer: true, y: event.clientY }, at: null };
  };

  constructor(private readonly view: EditorView) {
    const caret = document.createElement("div");
    caret.className = CARET_CLASS;
    caret.setAttribute("aria-hidden", "true");
    caret.dataset.on = "false";
    caret.dataset.blink = this.blink;
    this.caret = caret;
    view.dom.parentElement?.appendChild(caret);
    view.dom.addEventListener("keydown", this.onKey, true);
    view.dom.addEventListener("mousedown", this.onPress, true);
    view.dom.addEventListener("focus", this.request);
    view.dom.addEventListener("blur", this.request);
    document.addEventListener("selectionchange", this.request);
    window.addEventListener("scroll", this.onScroll, { capture: true, passive: true });
    window.addEventListener("resize", this.request);
    window.addEventListener("focus", this.request);
    window.addEventListener("blur", this.request);
    this.resize = typeof ResizeObserver === "function" ? new ResizeObserver(this.request) : null;
    this.resize?.observe(view.dom);
    this.request();
  }

  update(view: EditorView, previous: EditorState): void {
    if (!view.state.selection.eq(previous.selection) || view.state.doc !== previous.doc) {
      // An intent holds for the first caret position reached after it.
      const head = view.state.selection.head;
      if (this.intent && this.intent.at !== null && this.intent.at !== head) this.intent = null;
    }
    if (this.caret.parentElement !== view.dom.parentElement) view.dom.parentElement?.appendChild(this.caret);
    this.request();
  }

  private draw(): void {
    const view = this.view;
    if (view.isDestroyed) return;
    const head = view.state.selection.head;
    if (this.intent) {
      if (this.intent.at === null) this.intent.at = head;
      else if (this.intent.at !== head) this.intent = null;
    }
    let place: CaretPlace | null;
    try {
      place = measureCaret(view, this.intent?.value ?? null);
    } catch {
      place = null;
    }
    this.show(place);
  }

  private show(place: CaretPlace | null): void {
    const caret = this.caret;
    if (!place) {
      if (caret.dataset.on !== "false") caret.dataset.on = "false";
      if (this.shown !== null) {
        this.shown = null;
        this.view.dom.classList.remove(CARET_DRAWN_CLASS);
      }
      return;
    }
    // Placed from the element it is positioned in (the nearest positioned
    // one above the editor's parent), which it has only while shown.
    if (caret.dataset.on !== "true") caret.dataset.on = "true";
    const container = caret.offsetParent as HTMLElement | null;
    if (!container) return;
    const box = container.getBoundingClientRect();
    // Kept inside the container: a caret at the end of a full line would
    // otherwise make it scroll sideways.
    const right = container.scrollLeft + container.clientWidth - caret.offsetWidth;
    const left = Math.min(place.left - box.left - container.clientLeft + container.scrollLeft, right);
    const top = place.top - box.top - container.clientTop + container.scrollTop;
    const key = `${Math.round(left)},${Math.round(top)},${Math.round(place.height)}`;
    if (key === this.shown) return;
    // Blinking starts over wherever the caret lands.
    if (this.shown !== null) this.blink = this.blink === "a" ? "b" : "a";
    this.shown = key;
    caret.style.left = `${left}px`;
    caret.style.top = `${top}px`;
    caret.style.height = `${place.height}px`;
    caret.dataset.blink = this.blink;
    this.view.dom.classList.add(CARET_DRAWN_CLASS);
  }

  destroy(): void {
    if (this.frame) cancelAnimationFrame(this.frame);
    this.frame = 0;
    const view = this.view;
    view.dom.removeEventListener("keydown", this.onKey, true);
    view.dom.removeEventListener("mousedown", this.onPress, true);
    view.dom.removeEventListener("focus", this.request);
    view.dom.removeEventListener("blur", this.request);
    document.removeEventListener("selectionchange", this.request);
    window.removeEventListener("scroll", this.onScroll, true);
    window.removeEventListener("resize", this.request);
    window.removeEventListener("focus", this.request);
    window.removeEventListener("blur", this.request);
    this.resize?.disconnect();
    view.dom.classList.remove(CARET_DRAWN_CLASS);
    this.caret.remove();
  }
}

export function drawnCaretPlugin(): Plugin {
  return new Plugin({
    key: drawnCaretKey,
    view: (view) => new DrawnCaret(view),
  });
}
