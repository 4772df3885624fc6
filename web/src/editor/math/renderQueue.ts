// When formulas are rendered. KaTeX takes 0.35 ms a formula in Node and
// about three times that in the window with the HTML put in place, so a
// document with thousands of them must not render them all in the task that
// opens it: a view renders at once while the current task has spent less
// than a few milliseconds on formulas, and otherwise waits in a queue that
// is worked off in short slices, two a frame, right after the frame is painted,
// the formulas near the view first. Nearness comes from an intersection
// observer: reading each formula's place would lay out the page every slice.

/** Something that renders a formula into `dom`. */
export interface Paintable {
  readonly dom: HTMLElement;
  /** Renders now. */
  paint(): void;
  /** Called in the frame after a slice painted it: its height may have changed. */
  landed?(): void;
}

/** Rendering time one task may spend before further formulas wait for a slice. */
const TASK_BUDGET_MS = 8;
/** Length of one slice of queued renderings. */
const SLICE_MS = 8;
/**
 * Slices between two frames. Measured in the window with 2,000 formulas: one
 * a frame took 2.5 s to render the 875 formulas near the view, two 1.6 to
 * 2.0 s, with the same frame gaps (17 ms typically); three lengthened them.
 */
const SLICES_PER_FRAME = 2;
/** How far outside the view a formula still counts as near: half a screen. */
const NEAR_MARGIN = "50% 0px";

const now = () => (typeof performance !== "undefined" ? performance.now() : Date.now());

/** Runs `f` once the next frame has been painted (a timer where there are no frames). */
function afterNextPaint(f: () => void): void {
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => setTimeout(f, 0));
  else setTimeout(f, 16);
}

export class RenderQueue {
  private readonly pending = new Set<Paintable>();
  private readonly near = new Set<Paintable>();
  private readonly byDom = new WeakMap<Element, Paintable>();
  private observer: IntersectionObserver | null = null;
  private spent = 0;
  private resetArmed = false;
  private sliceArmed = false;
  private slicesSincePaint = 0;
  private landing: Paintable[] = [];

  /** Renders `item` now when the current task's budget allows, else queues it. */
  request(item: Paintable): void {
    if (this.spent < TASK_BUDGET_MS && this.pending.size === 0) {
      this.run(item);
      return;
    }
    if (this.pending.has(item)) return;
    this.pending.add(item);
    this.watch(item);
    this.schedule();
  }

  /** Renders `item` now whatever the budget (an edit the user is looking at). */
  now(item: Paintable): void {
    this.cancel(item);
    this.run(item);
  }

  cancel(item: Paintable): void {
    if (!this.pending.delete(item)) return;
    this.near.delete(item);
    this.observer?.unobserve(item.dom);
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

  private watch(item: Paintable): void {
    if (typeof IntersectionObserver !== "function") return;
    this.observer ??= new IntersectionObserver(
      (entries) => {
        for (const entry of entries) {
          const found = this.byDom.get(entry.target);
          if (!found || !this.pending.has(found)) continue;
          if (entry.isIntersecting) this.near.add(found);
          else this.near.delete(found);
        }
      },
      { rootMargin: NEAR_MARGIN },
    );
    this.byDom.set(item.dom, item);
    this.observer.observe(item.dom);
  }

  private schedule(): void {
    if (this.sliceArmed) return;
    this.sliceArmed = true;
    const run = () => {
      this.sliceArmed = false;
      this.slicesSincePaint++;
      this.slice();
    };
    if (this.slicesSincePaint > 0 && this.slicesSincePaint < SLICES_PER_FRAME) setTimeout(run, 0);
    else {
      afterNextPaint(() => {
        this.slicesSincePaint = 0;
        run();
      });
    }
  }

  private slice(): void {
    const start = now();
    const done: Paintable[] = [];
    for (const group of [this.near, this.pending]) {
      for (const item of [...group]) {
        if (now() - start >= SLICE_MS) break;
        this.cancel(item);
        item.paint();
        done.push(item);
      }
    }
    if (done.length > 0) this.land(done);
    if (this.pending.size > 0) this.schedule();
    else this.slicesSincePaint = 0;
  }

  /** Tells the painted views in the next frame, together: their heights are read once, with the frame's own layout. */
  private land(items: Paintable[]): void {
    const first = this.landing.length === 0;
    this.landing.push(...items);
    if (!first) return;
    const flush = () => {
      const landing = this.landing;
      this.landing = [];
      for (const item of landing) item.landed?.();
    };
    if (typeof requestAnimationFrame === "function") requestAnimationFrame(flush);
    else setTimeout(flush, 0);
  }
}

/** The queue of the page: every editor's formulas share the time. */
export const renderQueue = new RenderQueue();
