// The highlight of lines changed from outside (the file on disk, the AI
// tools, a flashed range): shown at once, or held while the page is hidden
// and shown when it is visible again, then faded out 1.5 s later.
import { StateEffect, StateField } from "@codemirror/state";
import type { EditorState, Extension, Text } from "@codemirror/state";
import { Decoration, EditorView } from "@codemirror/view";
import type { DecorationSet } from "@codemirror/view";

export interface Spot {
  from: number;
  to: number;
}

export interface ExternalChangeState {
  highlight: DecorationSet;
  spots: Spot[];
  held: boolean;
}

export const markChanges = StateEffect.define<{ spots: Spot[]; hold: boolean }>();
export const revealHeld = StateEffect.define<null>();
export const clearHighlight = StateEffect.define<null>();

const changedLine = Decoration.line({ class: "cm-external-change" });

function lineDecorations(doc: Text, spots: readonly Spot[]): DecorationSet {
  const starts = new Set<number>();
  for (const spot of spots) {
    const last = doc.lineAt(Math.min(spot.to, doc.length)).number;
    for (let n = doc.lineAt(Math.min(spot.from, doc.length)).number; n <= last; n++) starts.add(doc.line(n).from);
  }
  return Decoration.set(
    [...starts].sort((a, b) => a - b).map((at) => changedLine.range(at)),
    true,
  );
}

export const externalChangeField = StateField.define<ExternalChangeState>({
  create: () => ({ highlight: Decoration.none, spots: [], held: false }),
  update(value, tr) {
    let { highlight, spots, held } = value;
    if (tr.docChanged) {
      highlight = highlight.map(tr.changes);
      // A spot's start leans right, its end left; one turned inside out is gone.
      spots = spots.map((s) => ({ from: tr.changes.mapPos(s.from, 1), to: tr.changes.mapPos(s.to, -1) })).filter((s) => s.from <= s.to);
    }
    for (const effect of tr.effects) {
      if (effect.is(markChanges)) {
        const marked = [...effect.value.spots].sort((a, b) => a.from - b.from);
        if (effect.value.hold) {
          spots = held ? [...spots, ...marked].sort((a, b) => a.from - b.from) : marked;
          highlight = Decoration.none;
          held = true;
        } else {
          spots = marked;
          highlight = lineDecorations(tr.state.doc, marked);
          held = false;
        }
      } else if (effect.is(revealHeld) && held) {
        highlight = lineDecorations(tr.state.doc, spots);
        held = false;
      } else if (effect.is(clearHighlight)) {
        highlight = Decoration.none;
      }
    }
    return highlight === value.highlight && spots === value.spots && held === value.held ? value : { highlight, spots, held };
  },
  provide: (field) => EditorView.decorations.from(field, (value) => value.highlight),
});

export function externalChangeExtension(): Extension {
  return externalChangeField;
}

export function changeSpotsOf(state: EditorState): Spot[] {
  return state.field(externalChangeField, false)?.spots ?? [];
}

/** How long a shown highlight stays. */
export const HIGHLIGHT_MS = 1500;
/** How often a fade waits for a composition to end. */
const COMPOSING_RETRY_MS = 200;

/**
 * Fades the highlight: a held one waits (once per view) for the page to be
 * visible, then shows; a shown one is cleared 1.5 s later, or as soon after
 * that as no composition is going on. `alive` tells whether the editor still is.
 */
export class HighlightFade {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private waiting: (() => void) | null = null;

  constructor(
    private readonly view: EditorView,
    private readonly alive: () => boolean,
  ) {}

  schedule(): void {
    if (!this.alive()) return;
    const state = this.view.state.field(externalChangeField);
    if (state.held) {
      if (this.waiting) return;
      const onVisible = () => {
        if (document.visibilityState === "hidden") return;
        this.stopWaiting();
        if (!this.alive()) return;
        this.view.dispatch({ effects: revealHeld.of(null) });
        this.schedule();
      };
      this.waiting = onVisible;
      document.addEventListener("visibilitychange", onVisible);
      return;
    }
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => this.clear(), HIGHLIGHT_MS);
  }

  private clear(): void {
    this.timer = null;
    if (!this.alive()) return;
    if (this.view.composing) {
      this.timer = setTimeout(() => this.clear(), COMPOSING_RETRY_MS);
      return;
    }
    this.view.dispatch({ effects: clearHighlight.of(null) });
  }

  private stopWaiting(): void {
    if (this.waiting) document.removeEventListener("visibilitychange", this.waiting);
    this.waiting = null;
  }

  destroy(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.stopWaiting();
  }
}
