// A parse of the whole text beside the editor's own. The editor parses what
// is on screen and a little beyond; headings and word counts need the whole
// text, which for a long file takes longer than a keystroke may. This parse
// runs in short slices between keystrokes, picks up what the previous
// complete tree already holds for unchanged text, and tells when it is done.
import type { ChangeSet, Text } from "@codemirror/state";
import { TreeFragment } from "@lezer/common";
import type { ChangedRange, Input, PartialParse, Tree } from "@lezer/common";
import { sourceParser } from "./language";

/** The editor's text as the parser reads it: line by line, breaks as line feeds. */
class TextInput implements Input {
  readonly lineChunks = true;
  readonly length: number;
  constructor(private readonly doc: Text) {
    this.length = doc.length;
  }
  chunk(from: number): string {
    const line = this.doc.lineAt(from);
    if (from === line.to) return line.number < this.doc.lines ? "\n" : "";
    return line.text.slice(from - line.from);
  }
  read(from: number, to: number): string {
    return this.doc.sliceString(from, to, "\n");
  }
}

/** How long one slice of background parsing may run. */
const SLICE_MS = 4;

export interface Scheduler {
  /** Runs `work` soon, off the current event. */
  later(work: () => void): void;
  now(): number;
}

export const defaultScheduler: Scheduler = {
  later: (work) => void setTimeout(work, 0),
  now: () => performance.now(),
};

export class FullParse {
  /** The last complete tree and the text it is of. */
  private done: { doc: Text; tree: Tree } | null = null;
  /** Changes from the complete tree's text to the current one. */
  private since: ChangeSet | null = null;
  private current: Text;
  /**
   * The parse under way, of the text it started on, and the changes from
   * that text to the current one. A parse is never dropped for a newer text:
   * while the user types on, it finishes the text it began with, and the
   * next one starts from its tree and parses only what changed since.
   */
  private running: { doc: Text; parse: PartialParse; since: ChangeSet | null } | null = null;
  private scheduled = false;
  private stopped = false;

  constructor(
    doc: Text,
    /** Called when a parse of the current text finished in the background. */
    private readonly onDone: () => void,
    private readonly scheduler: Scheduler = defaultScheduler,
  ) {
    this.current = doc;
  }

  /** The text changed by `changes` into `doc`. */
  changed(changes: ChangeSet, doc: Text): void {
    this.current = doc;
    if (this.done) this.since = this.since ? this.since.compose(changes) : changes;
    if (this.running) this.running.since = this.running.since ? this.running.since.compose(changes) : changes;
  }

  /** The complete tree of the current text when there is one, else null. */
  tree(): Tree | null {
    return this.done && this.done.doc === this.current ? this.done.tree : null;
  }

  /** The last complete tree, its text, and the changes from it to the current text (null when none). */
  last(): { doc: Text; tree: Tree; since: ChangeSet | null } | null {
    return this.done ? { ...this.done, since: this.done.doc === this.current ? null : this.since } : null;
  }

  /**
   * Parses for up to `budgetMs` now; the complete tree of the current text
   * when that is enough, else null and the rest goes on in the background.
   */
  request(budgetMs: number): Tree | null {
    if (this.stopped) return null;
    const ready = this.tree();
    if (ready) return ready;
    const tree = this.advance(budgetMs);
    if (!tree) this.schedule();
    return tree;
  }

  destroy(): void {
    this.stopped = true;
    this.running = null;
  }

  /** A parse of the current text, starting from the complete tree's unchanged parts. */
  private start(): PartialParse {
    const doc = this.current;
    let fragments: readonly TreeFragment[] = [];
    if (this.done) {
      fragments = TreeFragment.addTree(this.done.tree);
      if (this.since) {
        const ranges: ChangedRange[] = [];
        this.since.iterChangedRanges((fromA, toA, fromB, toB) => ranges.push({ fromA, toA, fromB, toB }));
        fragments = TreeFragment.applyChanges(fragments, ranges);
      }
    }
    const parse = sourceParser.startParse(new TextInput(doc), fragments);
    this.running = { doc, parse, since: null };
    return parse;
  }

  /** Parses until the current text's tree is complete or the time is up. */
  private advance(budgetMs: number): Tree | null {
    const deadline = this.scheduler.now() + budgetMs;
    for (;;) {
      const running = this.running ?? { parse: this.start() };
      const tree = running.parse.advance();
      if (tree) {
        const finished = this.running!;
        this.done = { doc: finished.doc, tree };
        this.since = finished.since;
        this.running = null;
        if (finished.doc === this.current) return tree;
      }
      if (this.scheduler.now() >= deadline) return null;
    }
  }

  private schedule(): void {
    if (this.scheduled) return;
    this.scheduled = true;
    this.scheduler.later(() => {
      this.scheduled = false;
      if (this.stopped || this.tree()) return;
      if (this.advance(SLICE_MS)) this.onDone();
      else this.schedule();
    });
  }
}
