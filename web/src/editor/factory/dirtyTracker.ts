// Dirtiness: whether the document differs from the one last loaded or saved.
// Empty paragraphs at the end do not count (the editor adds them for the
// caret), and unchanged blocks are usually the very same node objects, so the
// comparison is cheap even for large documents.

import type { Node } from "@milkdown/kit/prose/model";
import { Fragment } from "@milkdown/kit/prose/model";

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

export class DirtyTracker {
  private baseline: Node;
  private dirty = false;
  private paused = 0;
  private stopped = false;

  constructor(
    doc: Node,
    private readonly onChange: (dirty: boolean) => void,
  ) {
    this.baseline = doc;
  }

  isDirty(): boolean {
    return this.dirty;
  }

  /** Re-evaluates against the baseline after a document change. */
  update(doc: Node): void {
    if (this.paused > 0 || this.stopped) return;
    this.set(!sameDocument(this.baseline, doc));
  }

  /** A save: `saved` is what is on disk now; `current` is re-evaluated against it. */
  commit(saved: Node, current: Node): void {
    this.baseline = saved;
    this.update(current);
  }

  /** Runs `apply` with changes ignored; the resulting document becomes the baseline and the document is clean. */
  rebase(apply: () => void, current: () => Node): void {
    this.paused++;
    try {
      apply();
    } finally {
      this.paused--;
    }
    this.baseline = current();
    this.set(false);
  }

  /**
   * Runs `apply`, which appends `nodes` as read from the file (a step of
   * loading a long document), and extends the baseline by the same nodes;
   * the dirtiness stays what it was.
   */
  extend(apply: () => void, nodes: readonly Node[]): void {
    this.paused++;
    try {
      apply();
    } finally {
      this.paused--;
    }
    this.baseline = this.baseline.copy(this.baseline.content.append(Fragment.fromArray([...nodes])));
  }

  stop(): void {
    this.stopped = true;
  }

  private set(dirty: boolean): void {
    if (dirty === this.dirty || this.stopped) return;
    this.dirty = dirty;
    this.onChange(dirty);
  }
}
