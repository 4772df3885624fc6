// Dirtiness: whether the document differs from the one last loaded or saved.
// Empty paragraphs at the end do not count (the editor adds them for the
// caret), and unchanged blocks are usually the very same node objects, so the
// comparison is cheap even for large documents.

import type { Node } from "@milkdown/kit/prose/model";
import { Fragment } from "@milkdown/kit/prose/model";
import type { EditorState, Transaction } from "@milkdown/kit/prose/state";
import { Plugin, PluginKey } from "@milkdown/kit/prose/state";
import { ownReasonOf, reasonOf } from "../model/changeReason";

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
  if (a === b) return true;
  if (!a.sameMarkup(b)) return false;
  const end = contentEnd(a);
  if (end !== contentEnd(b)) return false;
  for (let i = 0; i < end; i++) {
    const x = a.child(i);
    const y = b.child(i);
    if (x !== y && !x.eq(y)) return false;
  }
  return true;
}

interface DirtyState {
  /** The document as on disk (loaded, saved or reloaded). */
  baseline: Node;
  dirty: boolean;
}

/** The tracker's state after `tr`: the change's reason says whether it is an edit, a load step or a rebase. */
function applyChange(value: DirtyState, tr: Transaction, doc: Node): DirtyState {
  const reason = reasonOf(tr);
  if (reason.rebase) return { baseline: doc, dirty: false };
  const appended = ownReasonOf(tr)?.loadStep;
  if (appended)
    return { baseline: value.baseline.copy(value.baseline.content.append(Fragment.fromArray([...appended]))), dirty: value.dirty };
  // What plugins append to a load step is part of loading, not an edit.
  if (!tr.docChanged || reason.loadStep) return value;
  return { baseline: value.baseline, dirty: !sameDocument(value.baseline, doc) };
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
        init: (_config, state) => ({ baseline: state.doc, dirty: false }),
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
