// Syntax highlighting of code blocks as inline decorations.
//
// Highlighting costs about 2 µs a character, so it is kept off the paths
// that must be quick. A block is highlighted once per node object (the
// ranges are cached on it). A visit highlights at once only blocks that
// take a few milliseconds, within a small budget per transaction; the others
// wait in a queue that is worked off in short slices between frames, blocks
// the window has drawn first. A block being typed in that is too long for
// that keeps its old ranges, moved through the edits, until typing pauses.

import type { Node } from "@milkdown/kit/prose/model";
import { PluginKey } from "@milkdown/kit/prose/state";
import type { Plugin, Transaction } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { Decoration } from "@milkdown/kit/prose/view";
import type { DecorationSet } from "@milkdown/kit/prose/view";
import type { BlockVisit, DecorationSink } from "./blockDecorator";
import { blockDecorator, REBUILD } from "./blockDecorator";
import type { GrammarRegistry } from "./languages";
import type { HighlightRange } from "./ranges";
import { rangesOf } from "./ranges";

export type { HighlightRange } from "./ranges";
import { grammars } from "./languages";
import { reasonOf } from "../model/changeReason";
import { highlightInWorker, workerAvailable } from "./workerHighlighter";

export const codeHighlightKey = new PluginKey<DecorationSet>("quelnor-code-highlight");

/** A block expected to take at most this long is highlighted within the transaction that changed it. */
const QUICK_MS = 4;
/** What highlighting at once may take in one transaction; the rest goes to the queue. */
const TRANSACTION_BUDGET_MS = 8;
/** The longest slice of queued highlighting between two frames. */
const SLICE_MS = 6;
/** Quiet time after an edit before a long block is highlighted again. */
const TYPING_PAUSE_MS = 400;
/** How often a rebuild waiting for a composition to end looks again. */
const COMPOSITION_RETRY_MS = 100;
/** Cost per character until some blocks of the language were timed. */
const DEFAULT_MS_PER_CHAR = 0.002;
/** Blocks at least this long update a language's cost estimate. */
const TIMED_MIN_CHARS = 500;
/** A block expected to take longer than a frame is highlighted in the worker, where it can be. */
const WORKER_MS = 16;

const now = (): number => (typeof performance !== "undefined" ? performance.now() : Date.now());

/** Ranges per block node: an unchanged node is never highlighted twice. */
const cache = new WeakMap<Node, readonly HighlightRange[]>();
const NONE: readonly HighlightRange[] = [];

/** What highlighting costs per character, per language, from blocks timed so far. */
const costs = new Map<string, number>();

function estimate(language: string, chars: number): number {
  return chars * (costs.get(language) ?? DEFAULT_MS_PER_CHAR);
}

function noteCost(language: string, chars: number, ms: number): void {
  if (chars < TIMED_MIN_CHARS) return;
  const perChar = ms / chars;
  const before = costs.get(language);
  costs.set(language, before === undefined ? perChar : before * 0.7 + perChar * 0.3);
}

/**
 * The ranges of a code block node: cached, or highlighted now. Null when
 * they cannot be had yet (its grammar is loading; loading is started).
 */
export function highlightRanges(node: Node, registry: GrammarRegistry = grammars): readonly HighlightRange[] | null {
  const cached = cache.get(node);
  if (cached) return cached;
  const attribute = String(node.attrs.language ?? "");
  const language = registry.resolve(attribute);
  if (!language) {
    cache.set(node, NONE);
    return NONE;
  }
  if (!language.ready) {
    void registry.load(attribute);
    return null;
  }
  const text = node.textContent;
  const started = now();
  let ranges: readonly HighlightRange[] = NONE;
  try {
    const tree = registry.highlightTree(attribute, text);
    ranges = (tree && rangesOf(tree, text.length)) ?? NONE;
  } catch (error) {
    console.error("[Quelnor] A code block could not be highlighted", error);
  }
  noteCost(language.name, text.length, now() - started);
  cache.set(node, ranges);
  return ranges;
}

/** The cached ranges of a node, without highlighting. */
export function cachedRanges(node: Node): readonly HighlightRange[] | undefined {
  return cache.get(node);
}

function decorate(sink: DecorationSink, ranges: readonly HighlightRange[], start: number): void {
  for (const range of ranges) sink.add(Decoration.inline(start + range.from, start + range.to, { class: range.className }));
}

interface Waiting {
  /** The top-level block holding the code block when it was queued. */
  owner: Node;
  /** Not before this time (typing pauses first). */
  due: number;
  /** Its block is drawn: it goes first. */
  shown: boolean;
}

/** The code blocks waiting for their highlighting, in one editor. */
class HighlightQueue {
  private readonly waiting = new Map<Node, Waiting>();
  private view: EditorView | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private timerDue = Infinity;
  /** Time left for highlighting in the current transaction's visits. */
  private budgetEnds = 0;
  /** The current visits follow the user's edit: long blocks wait for a pause in typing. */
  private typing = false;
  /** The view has painted once: before that, queued work would only delay the first paint. */
  private painted = false;

  constructor(private readonly registry: GrammarRegistry) {}

  attach(view: EditorView): void {
    this.view = view;
    afterFirstPaint(() => {
      this.painted = true;
      this.plan();
    });
  }

  detach(): void {
    this.view = null;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.timerDue = Infinity;
    this.waiting.clear();
  }

  startVisits(tr: Transaction | null): void {
    this.budgetEnds = now() + TRANSACTION_BUDGET_MS;
    this.typing = tr !== null && tr.docChanged && tr.getMeta(codeHighlightKey) !== REBUILD && reasonOf(tr).origin === "typing";
  }

  /** Highlights `node` now when it is quick and the transaction's budget allows. */
  tryNow(node: Node, language: string): boolean {
    if (now() >= this.budgetEnds || estimate(language, node.content.size) > QUICK_MS) return false;
    return highlightRanges(node, this.registry) !== null;
  }

  add(node: Node, owner: Node): void {
    const before = this.waiting.get(node);
    this.waiting.set(node, { owner, due: this.typing ? now() + TYPING_PAUSE_MS : 0, shown: before?.shown ?? false });
    this.plan();
  }

  shown(node: Node): void {
    const entry = this.waiting.get(node);
    if (!entry || entry.shown) return;
    entry.shown = true;
    this.plan();
  }

  /** Runs the queue after `delay`, unless a run is due sooner. */
  private plan(delay?: number): void {
    if (!this.view || !this.painted || this.waiting.size === 0) return;
    let wait = delay;
    if (wait === undefined) {
      let due = Infinity;
      for (const entry of this.waiting.values()) due = Math.min(due, entry.due);
      wait = Math.max(0, due - now());
    }
    const at = now() + wait;
    if (this.timer !== null && this.timerDue <= at) return;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timerDue = at;
    this.timer = setTimeout(() => {
      this.timer = null;
      this.timerDue = Infinity;
      this.run();
    }, wait);
  }

  /**
   * Hands a long block to the worker; its ranges come back into the cache
   * and the block is queued again to be drawn with them. False when the
   * block is for the page (short, not ready, or no worker).
   */
  private toWorker(node: Node, entry: Waiting): boolean {
    if (inWorker.has(node)) return true;
    if (pageOnly.has(node)) return false;
    const attribute = String(node.attrs.language ?? "");
    const language = this.registry.resolve(attribute);
    if (!language?.ready || !workerAvailable() || estimate(language.name, node.content.size) <= WORKER_MS) return false;
    inWorker.add(node);
    const text = node.textContent;
    void highlightInWorker(language.name, text).then(({ ranges, ms }) => {
      inWorker.delete(node);
      if (ranges) {
        noteCost(language.name, text.length, ms);
        if (!cache.has(node)) cache.set(node, ranges);
      } else pageOnly.add(node);
      // Drawn from the cache, or highlighted on the page when the worker failed.
      if (!this.view) return;
      this.waiting.set(node, { owner: entry.owner, due: 0, shown: entry.shown });
      this.plan();
    });
    return true;
  }

  /** One slice: drawn blocks first, then the others, until the slice is used up. */
  private run(): void {
    const view = this.view;
    if (!view || view.isDestroyed) return;
    if (view.composing) {
      this.plan(COMPOSITION_RETRY_MS);
      return;
    }
    const present = new Set<Node>();
    view.state.doc.forEach((child) => present.add(child));
    const started = now();
    const owners = new Set<Node>();
    for (const drawnFirst of [true, false]) {
      for (const [node, entry] of this.waiting) {
        if (now() - started >= SLICE_MS) break;
        if (entry.shown !== drawnFirst || entry.due > started) continue;
        this.waiting.delete(node);
        // Replaced by an edit since: the new block was queued in its place.
        if (!present.has(entry.owner)) continue;
        if (!cache.has(node) && this.toWorker(node, entry)) continue;
        if (highlightRanges(node, this.registry) === null) continue;
        owners.add(entry.owner);
      }
    }
    if (owners.size > 0) view.dispatch(view.state.tr.setMeta(codeHighlightKey, { revisit: owners }).setMeta("addToHistory", false));
    this.plan();
  }
}

/** Runs `then` once the page has painted the frame after now. */
function afterFirstPaint(then: () => void): void {
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => setTimeout(then, 0));
  else setTimeout(then, 0);
}

const queues = new WeakMap<EditorView, HighlightQueue>();

/** Blocks handed to the worker and not back yet. */
const inWorker = new WeakSet<Node>();
/** Blocks the worker could not highlight: the page does. */
const pageOnly = new WeakSet<Node>();

/** A code block's view was drawn: its highlighting goes before that of blocks nobody sees. */
export function highlightShown(view: EditorView, node: Node): void {
  queues.get(view)?.shown(node);
}

/**
 * The highlight plugin: decorations for every code block, updated per
 * top-level block, with one rebuild (kept out of the undo history) when
 * grammars arrive.
 */
export function codeHighlightPlugin(registry: GrammarRegistry = grammars): Plugin<DecorationSet> {
  const queue = new HighlightQueue(registry);
  /** Languages blocks asked for before the grammar was in: a load that ends before the view listens still rebuilds. */
  const awaited = new Set<string>();

  const code = (node: Node, pos: number, owner: Node, sink: DecorationSink): void => {
    const start = pos + 1;
    const cached = cache.get(node);
    if (cached) {
      decorate(sink, cached, start);
      return;
    }
    const attribute = String(node.attrs.language ?? "");
    const language = registry.resolve(attribute);
    if (!language?.ready) {
      // No language is cached as none; one still loading is asked for.
      if (language) awaited.add(language.name);
      highlightRanges(node, registry);
      return;
    }
    if (queue.tryNow(node, language.name)) {
      decorate(sink, cache.get(node)!, start);
      return;
    }
    // Too long for now: the ranges it had stay, moved through the edit, until its turn.
    sink.keep(start, pos + node.nodeSize - 1);
    queue.add(node, owner);
  };

  const visit: BlockVisit = (block, pos, sink) => {
    if (block.type.name === "code_block") {
      code(block, pos, block, sink);
      return;
    }
    if (block.isTextblock || block.isLeaf) return;
    block.descendants((child, offset) => {
      if (child.type.name === "code_block") {
        code(child, pos + 1 + offset, block, sink);
        return false;
      }
      return !child.isTextblock;
    });
  };

  const plugin = blockDecorator({ key: codeHighlightKey, visit, beforeVisits: (tr) => queue.startVisits(tr) });
  const spec = plugin.spec;
  const decoratorView = spec.view;
  spec.view = (view) => {
    const decorator = decoratorView?.(view);
    queues.set(view, queue);
    queue.attach(view);
    let rebuild: ReturnType<typeof setTimeout> | null = null;
    // Grammars that arrive before the first paint are drawn after it.
    let painted = false;
    let rebuildWanted = false;
    const askRebuild = (delay: number) => {
      if (!painted) {
        rebuildWanted = true;
        return;
      }
      if (rebuild !== null) return;
      rebuild = setTimeout(() => {
        rebuild = null;
        if (view.isDestroyed) return;
        if (view.composing) {
          askRebuild(COMPOSITION_RETRY_MS);
          return;
        }
        view.dispatch(view.state.tr.setMeta(codeHighlightKey, REBUILD).setMeta("addToHistory", false));
      }, delay);
    };
    const stopListening = registry.onLoaded(() => askRebuild(0));
    // The document was first visited before there was a view: grammars it
    // asked for may have arrived with nobody listening.
    if ([...awaited].some((name) => registry.resolve(name)?.ready)) askRebuild(0);
    afterFirstPaint(() => {
      painted = true;
      if (rebuildWanted && !view.isDestroyed) askRebuild(0);
    });
    return {
      destroy: () => {
        stopListening();
        if (rebuild !== null) clearTimeout(rebuild);
        queue.detach();
        queues.delete(view);
        decorator?.destroy?.();
      },
    };
  };
  return plugin;
}
