// Typewriter mode: while the user types, the caret line stays at the
// vertical centre of the view. Only typing scrolls: a key press (not part of
// a composition) or the end of a composition arms the next change of text or
// selection; pointing at something disarms it.
import { StateEffect, StateField } from "@codemirror/state";
import type { Extension } from "@codemirror/state";
import { EditorView, ViewPlugin } from "@codemirror/view";
import type { ViewUpdate } from "@codemirror/view";
import { centredScrollTop } from "../editor/viewModes/centre";

export interface TypewriterDeps {
  schedule?: (run: () => void) => void;
  reducedMotion?: () => boolean;
}

export const setTypewriter = StateEffect.define<boolean>();

export const typewriterField = StateField.define<boolean>({
  create: () => false,
  update: (on, tr) => {
    for (const effect of tr.effects) if (effect.is(setTypewriter)) on = effect.value;
    return on;
  },
  provide: (field) => EditorView.editorAttributes.from(field, (on): Record<string, string> => (on ? { class: "typewriter-mode" } : {})),
});

/** Differences smaller than this are not worth a scroll. */
const MIN_SCROLL_PX = 2;

/** Whether `element` sits inside something hidden or inert. */
function isHidden(element: Element): boolean {
  for (let el: Element | null = element; el; el = el.parentElement) {
    if (el instanceof HTMLElement && (el.hidden || el.inert)) return true;
  }
  return false;
}

/** The element that scrolls the editor vertically. */
export function scrollerOf(view: EditorView): HTMLElement {
  const own = view.scrollDOM;
  if (own.scrollHeight > own.clientHeight + 1) return own;
  for (let el = view.dom.parentElement; el; el = el.parentElement) {
    if (/^(auto|scroll|overlay)$/.test(getComputedStyle(el).overflowY)) return el;
  }
  return (document.scrollingElement as HTMLElement | null) ?? own;
}

export function typewriterExtension(initial: boolean, deps: TypewriterDeps = {}): Extension {
  const schedule = deps.schedule ?? ((run: () => void) => void requestAnimationFrame(run));
  const reducedMotion = deps.reducedMotion ?? (() => window.matchMedia?.("(prefers-reduced-motion: reduce)").matches ?? false);

  const plugin = ViewPlugin.fromClass(
    class {
      intent = false;
      pending = false;
      gone = false;
      private readonly cancel = () => {
        this.intent = false;
      };

      constructor(readonly view: EditorView) {
        for (const type of ["mousedown", "wheel", "touchstart"]) window.addEventListener(type, this.cancel, true);
        if (view.state.field(typewriterField)) this.request();
      }

      update(update: ViewUpdate) {
        const on = update.state.field(typewriterField);
        if (on && !update.startState.field(typewriterField)) {
          this.request();
          return;
        }
        if (on && this.intent && (update.docChanged || update.selectionSet)) {
          this.intent = false;
          this.request();
        }
      }

      request() {
        if (this.pending) return;
        this.pending = true;
        schedule(() => {
          this.pending = false;
          this.centre();
        });
      }

      centre() {
        const view = this.view;
        if (this.gone || !view.dom.isConnected || view.composing || isHidden(view.dom)) return;
        if (!view.state.field(typewriterField)) return;
        const caret = view.coordsAtPos(view.state.selection.main.head);
        if (!caret) return;
        const scroller = scrollerOf(view);
        const rect = scroller === document.scrollingElement ? { top: 0, height: window.innerHeight } : scroller.getBoundingClientRect();
        const height = scroller === document.scrollingElement ? window.innerHeight : scroller.clientHeight;
        const top = centredScrollTop(scroller.scrollTop, (caret.top + caret.bottom) / 2, rect.top, height, scroller.scrollHeight);
        if (Math.abs(top - scroller.scrollTop) < MIN_SCROLL_PX) return;
        scroller.scrollTo({ top, behavior: reducedMotion() ? "auto" : "smooth" });
      }

      destroy() {
        this.gone = true;
        for (const type of ["mousedown", "wheel", "touchstart"]) window.removeEventListener(type, this.cancel, true);
      }
    },
    {
      eventHandlers: {
        keydown(event) {
          if (!event.isComposing && !this.view.composing) this.intent = true;
        },
        compositionend() {
          this.intent = true;
        },
      },
    },
  );

  // While a centring is pending the editor's own scrolling to the caret would fight it.
  const suppress = EditorView.scrollHandler.of((view) => {
    const instance = view.plugin(plugin);
    return instance !== null && instance.pending;
  });

  return [typewriterField.init(() => initial), plugin, suppress];
}
