// When formulas are rendered. KaTeX takes about 0.35 ms a formula, so a
// document with thousands of them must not render them all in the task that
// opens it: a view renders at once while the current task has spent less
// than a few milliseconds on formulas, and otherwise waits in a queue that
// is worked off in short slices, the formulas nearest the view first.

/** Something that renders a formula into `dom`. */
export interface Paintable {
  readonly dom: HTMLElement;
  /** Renders now. */
  paint(): void;
  /** Called after a slice that painted it: its height may have changed after layout. */
  landed?(): void;
}

/** Rendering time one task may spend before further formulas wait for a slice. */
const TASK_BUDGET_MS = 8;
/** Length of one slice of queued renderings. */
const SLICE_MS = 6;

const now = () => (typeof performance !== "undefined" ? performance.now() : Date.now());

export class RenderQueue {
  private readonly pending = new Set<Paintable>();
  private spent = 0;
  private resetArmed = false;
  private sliceTimer: ReturnType<typeof setTimeout> | null = null;

  /** Renders `item` now when the current task's budget allows, else queues it. */
  request(item: Paintable): void {
    if (this.spent < TASK_BUDGET_MS && this.pending.size === 0) {
      this.run(item);
      return;
    }
    this.pending.add(item);
    this.schedule();
  }

  /** Renders `item` now whatever the budget (an edit the user is looking at). */
  now(item: Paintable): void {
    this.pending.delete(item);
    this.run(item);
  }

  cancel(item: Paintable): void {
    this.pending.delete(item);
  }

  /** Formulas waiting (for tests and benchmarks). */
  get size(): number {
    return this.pending.size;
  }

  /** Renders everything queued now (tests). */
  flush(): void {
    for (const item of [...this.pending]) this.now(item);
  }

  private run(item: Paintable): void {
    const start = now();
    item.paint();
    this.spent += now() - start;
    if (!this.resetArmed) {
      this.resetArmed = true;
      setTimeout(() => {
        this.spent = 0;
        this.resetArmed = false;
      }, 0);
    }
  }

  private schedule(): void {
    if (this.sliceTimer !== null) return;
    this.sliceTimer = setTimeout(() => {
      this.sliceTimer = null;
      this.slice();
    }, 0);
  }

  private slice(): void {
    const order = [...this.pending];
    // Nearest the view first; formulas not laid out (in hidden blocks) last.
    if (order.length > 1 && typeof window !== "undefined") {
      const height = window.innerHeight;
      const distance = new Map<Paintable, number>();
      for (const item of order) {
        const rect = item.dom.getBoundingClientRect();
        const laidOut = rect.width > 0 || rect.height > 0 || rect.top !== 0;
        distance.set(item, !laidOut ? Infinity : rect.bottom < 0 ? -rect.bottom : rect.top > height ? rect.top - height : 0);
      }
      order.sort((a, b) => distance.get(a)! - distance.get(b)!);
    }
    const start = now();
    const done: Paintable[] = [];
    for (const item of order) {
      if (now() - start >= SLICE_MS) break;
      this.pending.delete(item);
      item.paint();
      done.push(item);
    }
    for (const item of done) item.landed?.();
    if (this.pending.size > 0) this.schedule();
  }
}

/** The queue of the page: every editor's formulas share the time. */
export const renderQueue = new RenderQueue();
