// Dirtiness: whether the document differs from the one last loaded or saved.
// Empty paragraphs at the end do not count (the editor adds them for the
// caret). After an edit only the top-level blocks between the first and the
// last one changed since the baseline are compared: the others are the very
// same node objects, and looking at them would cost every keystroke time in
// proportion to the document.

import type { Node } from "@milkdown/kit/prose/model";
import { Fragment } from "@milkdown/kit/prose/model";
import type { EditorState, Transaction } from "@milkdown/kit/prose/state";
import { Plugin, PluginKey } from "@milkdown/kit/prose/state";
import { ownReasonOf, reasonOf } from "../model/changeReason";
import { blockChangeOf } from "./blockChanges";

function contentEnd(doc: Node): number {
  let end = doc.childCount;
  while (end > 0) {
    const last = doc.child(end - 1);
    if (last.type.name !== "paragraph" || last.content.size > 0) break;
    end--;
  }
  return end;
}

/** Same document, ignoring trailing empty paragraphs on either side. */
export function sameDocument(a: Node, b: Node): boolean {
  return compare(a, b, 0, 0).same;
}

/**
 * `sameDocument`, knowing that the first `from` and the last `tail` top-level
 * blocks of `a` and `b` are the same node objects: only the blocks between
 * are compared. Also returns how many leading blocks are the same objects as
 * far as the comparison looked.
 */
function compare(a: Node, b: Node, from: number, tail: number): { same: boolean; from: number } {
  if (a === b) return { same: true, from: a.childCount };
  if (!a.sameMarkup(b)) return { same: false, from };
  const end = contentEnd(a);
  if (end !== contentEnd(b)) return { same: false, from };
  // The last blocks line up with each other only when the counts are equal.
  const stop = a.childCount === b.childCount ? Math.min(end, a.childCount - tail) : end;
  let identical = from;
  for (let i = from; i < stop; i++) {
    const x = a.child(i);
    const y = b.child(i);
    if (x === y) {
      if (identical === i) identical++;
      continue;
    }
    if (!x.eq(y)) return { same: false, from: identical };
  }
  return { same: true, from: identical };
}

/** How many leading and trailing top-level blocks `a` and `b` share as objects. */
function sharedEnds(a: Node, b: Node): { from: number; tail: number } {
  const limit = Math.min(a.childCount, b.childCount);
  if (a === b) return { from: limit, tail: limit };
  let from = 0;
  while (from < limit && a.child(from) === b.child(from)) from++;
  let tail = 0;
  while (tail < limit - from && a.child(a.childCount - 1 - tail) === b.child(b.childCount - 1 - tail)) tail++;
  return { from, tail };
}

interface DirtyState {
  /** The document as on disk (loaded, saved or reloaded). */
  baseline: Node;
  dirty: boolean;
  /**
   * The first `from` and the last `tail` top-level blocks of the document
   * are the baseline's own: an edit is compared only in between.
   */
  from: number;
  tail: number;
}

function clean(doc: Node): DirtyState {
  return { baseline: doc, dirty: false, from: doc.childCount, tail: doc.childCount };
}

/** The tracker's state after `tr`: the change's reason says whether it is an edit, a load step or a rebase. */
function applyChange(value: DirtyState, tr: Transaction, doc: Node): DirtyState {
  const reason = reasonOf(tr);
  if (reason.rebase) return clean(doc);
  const appended = ownReasonOf(tr)?.loadStep;
  if (appended) {
    // The same blocks go at the end of both.
    const baseline = value.baseline.copy(value.baseline.content.append(Fragment.fromArray([...appended])));
    const whole = value.from >= tr.before.childCount && value.from >= value.baseline.childCount;
    const limit = Math.min(doc.childCount, baseline.childCount);
    return {
      baseline,
      dirty: value.dirty,
      from: whole ? limit : value.from,
      tail: Math.min(limit, value.tail + appended.length),
    };
  }
  if (!tr.docChanged) return value;
  const change = blockChangeOf(tr);
  const from = Math.min(value.from, change?.from ?? 0);
  const tail = Math.min(value.tail, change?.tail ?? 0);
  // What plugins append to a load step is part of loading, not an edit.
  if (reason.loadStep) return { ...value, from, tail };
  const result = compare(value.baseline, doc, from, tail);
  return { baseline: value.baseline, dirty: !result.same, from: Math.max(from, result.from), tail };
}

/**
 * Dirtiness as plugin state over the editor's transactions. `onChange` is
 * called when the value flips; a save, which happens outside any
 * transaction, moves the baseline through `commit`.
 */
export class DirtyTracker {
  private readonly key = new PluginKey<DirtyState>("dirtyTracker");
  /** The value last reported to `onChange`. */
  private reported = false;
  private stopped = false;

  constructor(private readonly onChange: (dirty: boolean) => void) {}

  /** The plugin that keeps the state; the document it starts with is the baseline. */
  plugin(): Plugin<DirtyState> {
    return new Plugin<DirtyState>({
      key: this.key,
      state: {
        init: (_config, state) => clean(state.doc),
        apply: (tr, value, _old, next) => applyChange(value, tr, next.doc),
      },
      view: () => ({ update: (view) => this.report(this.key.getState(view.state)!.dirty) }),
    });
  }

  isDirty(state: EditorState): boolean {
    return this.key.getState(state)?.dirty ?? false;
  }

  /** A save (or a reload that changed nothing): `saved` is what is on disk now; the current document is re-evaluated against it. */
  commit(state: EditorState, saved: Node): void {
    const value = this.key.getState(state);
    if (!value) return;
    // Outside any transaction: the current state's value takes the new baseline.
    value.baseline = saved;
    value.dirty = !sameDocument(saved, state.doc);
    const shared = sharedEnds(saved, state.doc);
    value.from = shared.from;
    value.tail = shared.tail;
    this.report(value.dirty);
  }

  stop(): void {
    this.stopped = true;
  }

  private report(dirty: boolean): void {
    if (dirty === this.reported || this.stopped) return;
    this.reported = dirty;
    this.onChange(dirty);
  }
}
