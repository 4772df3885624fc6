// Typewriter mode ("quelnor-typewriter"): while the user types, the caret
// line stays at the vertical centre of the view. Only typing scrolls: a key
// press (not part of a composition) arms the next change of text or
// selection, the end of a composition centres at once; pointing at something
// (a press, the wheel, a touch) disarms it, so a click never scrolls. A key
// press arms one change only: a jump made afterwards by something else (the
// find bar's next match, the outline) scrolls as it always does.

import type { EditorState, Transaction } from "@milkdown/kit/prose/state";
import { Plugin, PluginKey } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { blockWindowOf } from "../factory/blockWindow";
import { scrollContainerOf } from "../factory/scroll";
import { centredScrollTop } from "./centre";

export { centredScrollTop };

export const TYPEWRITER_CLASS = "typewriter-mode";

export interface TypewriterState {
  enabled: boolean;
}

export const typewriterKey = new PluginKey<TypewriterState>("quelnor-typewriter");

export interface TypewriterDeps {
  /** Runs `run` before the next frame; default requestAnimationFrame. */
  schedule?: (run: () => void) => void;
  reducedMotion?: () => boolean;
}

/** Differences smaller than this are not worth a scroll. */
const MIN_SCROLL_PX = 2;
const POINTER_EVENTS = ["mousedown", "wheel", "touchstart"] as const;

/** Whether `element` sits inside something hidden or inert. */
function isHidden(element: Element): boolean {
  for (let el: Element | null = element; el; el = el.parentElement) {
    if (el instanceof HTMLElement && (el.hidden || el.inert)) return true;
  }
  return false;
}

/** The top-level block's element holding `pos`, or null. */
function topBlockDom(view: EditorView, pos: number): Element | null {
  const $pos = view.state.doc.resolve(pos);
  if ($pos.depth === 0) return null;
  const dom = view.nodeDOM($pos.before(1));
  return dom instanceof Element ? dom : null;
}

class TypewriterView {
  /** A key was pressed: the next change of text or selection centres. */
  private typing = false;
  private pending = false;
  private gone = false;
  private readonly schedule: (run: () => void) => void;
  private readonly reducedMotion: () => boolean;
  private readonly onPointer = () => {
    this.typing = false;
  };
  private readonly onKey = (event: KeyboardEvent) => {
    if (!event.isComposing && !this.view.composing) this.typing = true;
  };
  private readonly onCompositionEnd = () => {
    if (this.enabled()) this.request();
  };

  constructor(
    private readonly view: EditorView,
    deps: TypewriterDeps,
  ) {
    this.schedule = deps.schedule ?? ((run) => void requestAnimationFrame(run));
    this.reducedMotion = deps.reducedMotion ?? (() => window.matchMedia?.("(prefers-reduced-motion: reduce)").matches ?? false);
    for (const type of POINTER_EVENTS) window.addEventListener(type, this.onPointer, { capture: true, passive: true });
    view.dom.addEventListener("keydown", this.onKey, true);
    view.dom.addEventListener("compositionend", this.onCompositionEnd);
    if (this.enabled()) this.request();
  }

  private enabled(): boolean {
    return typewriterKey.getState(this.view.state)?.enabled ?? false;
  }

  /** A centring is scheduled: the editor's own scrolling to the selection would fight it. */
  isPending(): boolean {
    return this.pending;
  }

  update(view: EditorView, previous: EditorState): void {
    const on = this.enabled();
    if (!on) return;
    if (!(typewriterKey.getState(previous)?.enabled ?? false)) {
      this.request();
      return;
    }
    if (this.typing && (view.state.doc !== previous.doc || !view.state.selection.eq(previous.selection))) {
      this.typing = false;
      this.request();
    }
  }

  private request(): void {
    if (this.pending) return;
    this.pending = true;
    this.schedule(() => {
      this.pending = false;
      this.centre();
    });
  }

  private centre(): void {
    const view = this.view;
    if (this.gone || !this.enabled() || !view.dom.isConnected || view.composing || isHidden(view.dom)) return;
    const head = view.state.selection.head;
    // A block the window hides has no layout to measure.
    const block = topBlockDom(view, head);
    if (block) blockWindowOf(view)?.show(block);
    let caret: { top: number; bottom: number };
    try {
      caret = view.coordsAtPos(head);
    } catch {
      return;
    }
    const scroller = scrollContainerOf(view.dom);
    const page = scroller === document.scrollingElement;
    const top = page ? 0 : scroller.getBoundingClientRect().top;
    const height = page ? window.innerHeight : scroller.clientHeight;
    const target = centredScrollTop(scroller.scrollTop, (caret.top + caret.bottom) / 2, top, height, scroller.scrollHeight);
    if (Math.abs(target - scroller.scrollTop) < MIN_SCROLL_PX) return;
    // Further than a view away (a jump to the end, say) the scroll is
    // instant: a long smooth scroll draws every stretch of a long document
    // on its way.
    const smooth = !this.reducedMotion() && Math.abs(target - scroller.scrollTop) <= height;
    scroller.scrollTo({ top: target, behavior: smooth ? "smooth" : "auto" });
  }

  destroy(): void {
    this.gone = true;
    for (const type of POINTER_EVENTS) window.removeEventListener(type, this.onPointer, true);
    this.view.dom.removeEventListener("keydown", this.onKey, true);
    this.view.dom.removeEventListener("compositionend", this.onCompositionEnd);
  }
}

const instances = new WeakMap<EditorView, TypewriterView>();

export function typewriterPlugin(enabled: boolean, deps: TypewriterDeps = {}): Plugin<TypewriterState> {
  return new Plugin<TypewriterState>({
    key: typewriterKey,
    state: {
      init: () => ({ enabled }),
      apply: (tr: Transaction, value) => {
        const meta = tr.getMeta(typewriterKey) as TypewriterState | undefined;
        return meta && meta.enabled !== value.enabled ? { enabled: meta.enabled } : value;
      },
    },
    props: {
      attributes: (state): Record<string, string> => (typewriterKey.getState(state)?.enabled ? { class: TYPEWRITER_CLASS } : {}),
      handleScrollToSelection: (view) => instances.get(view)?.isPending() ?? false,
    },
    view: (view) => {
      const instance = new TypewriterView(view, deps);
      instances.set(view, instance);
      return {
        update: (v, previous) => instance.update(v, previous),
        destroy: () => {
          instance.destroy();
          instances.delete(view);
        },
      };
    },
  });
}
