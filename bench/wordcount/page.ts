// The word-count benchmark page: opens one generated document in the
// editor and measures the counts the status corner asks for: the class table
// built on first use, the bare counting function over the whole text, the
// count right after opening and once all blocks are in, the first count of
// the whole document, the recount after one typed character,
// the count with everything selected, and typing at 40 characters a second
// (keystroke to the next frame laid out, and the longest frame) with and
// without a reader that asks for the counts 300 ms after each change. The
// parameters come from the query string; the result is left in
// window.__wordCountBench for the runner to collect.

import type { EditorView } from '@milkdown/kit/prose/view';
import { Node } from '@milkdown/kit/prose/model';
import { AllSelection, EditorState, TextSelection } from '@milkdown/kit/prose/state';
import { createEditor } from '../../web/src/editor/index';
import type { EditorHandle } from '../../web/src/editor/index';
import { viewOf, whenLoaded } from '../../web/src/editor/factory/createEditor';
import { countText } from '../../web/src/editor/stats/countText';
import type { TextCounts } from '../../web/src/editor/stats/textStats';
import { TextStatsCounter } from '../../web/src/editor/stats/textStats';
import type { DocumentKind } from './documents';
import { wordCountDocument } from './documents';
import { mount, nextPaint } from '../lib/page';

/** One round of typing. */
interface Typing {
  reader: boolean;
  /** Keystroke (when it was due) to the next frame laid out. */
  p50: number;
  p95: number;
  max: number;
  /** The longest time between two frames while typing and just after. */
  longestFrame: number;
  /** Frames longer than 50 ms. */
  longFrames: number;
  /** The reader's calls: how many, and the longest. */
  reads: number;
  longestRead: number;
}

interface Result {
  ok: true;
  chars: number;
  blocks: number;
  counts: TextCounts;
  tableMs: number;
  bareMs: number;
  bareWords: number;
  /** The count right after opening, of the blocks in the editor by then. */
  atOpen: { blocks: number; ms: number };
  /** The next count, once all blocks are in. */
  loadedMs: number;
  firstMs: number;
  /** Mean over 200 states; median and longest of 15 calls through the editor. */
  recount: { mean: number; p50: number; max: number };
  selectAllMs: number;
  /** The same with all but the first and the last character selected. */
  selectMostMs: number;
  typing: Typing[];
}

declare global {
  interface Window {
    __wordCountBench?: Result | { ok: false; error: string };
  }
}

/** Resolves with the time the next frame is laid out. */
function nextFrameLaidOut(): Promise<number> {
  return new Promise((resolve) =>
    requestAnimationFrame(() => {
      void document.body.getBoundingClientRect().height;
      resolve(performance.now());
    }),
  );
}

function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

function timed(work: () => void): number {
  const t = performance.now();
  work();
  return performance.now() - t;
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[sorted.length >> 1]!;
}

/** The end of the top-level paragraph nearest the middle of the document. */
function middleParagraphEnd(view: EditorView): number {
  const doc = view.state.doc;
  let end = -1;
  doc.forEach((child, offset, index) => {
    if (child.type.name === 'paragraph' && child.firstChild?.isText && (end < 0 || index <= doc.childCount / 2)) {
      end = offset + child.nodeSize - 1;
    }
  });
  return end;
}

/** Records the time of every frame until stopped. */
function frameRecorder(): () => number[] {
  const times: number[] = [];
  let running = true;
  const tick = (at: number) => {
    times.push(at);
    if (running) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  return () => {
    running = false;
    return times;
  };
}

/**
 * Types 80 characters at 40 a second at the end of the middle paragraph,
 * each keystroke due 25 ms after the one before, as a typist who does not
 * wait for the screen; its latency runs from when it was due to the next
 * frame laid out after it. Waits for the reader's last calls before it ends.
 */
async function typeSteadily(view: EditorView, reader: { on: boolean; times: number[] }, on: boolean): Promise<Typing> {
  const end = middleParagraphEnd(view);
  view.focus();
  view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, end)).scrollIntoView());
  await nextPaint();
  await sleep(400);
  reader.on = on;
  reader.times = [];
  const stop = frameRecorder();
  const count = 80;
  const interval = 25;
  const painted: Promise<number>[] = [];
  const start = performance.now() + interval;
  for (let i = 0; i < count; i++) {
    const due = start + i * interval;
    const wait = due - performance.now();
    if (wait > 0) await sleep(wait);
    view.dispatch(view.state.tr.insertText('x'));
    painted.push(nextFrameLaidOut().then((at) => at - due));
  }
  const latencies = (await Promise.all(painted)).sort((a, b) => a - b);
  await sleep(400);
  const frames = stop();
  reader.on = false;
  const gaps = frames.slice(1).map((at, i) => at - frames[i]!);
  const typing: Typing = {
    reader: on,
    p50: latencies[latencies.length >> 1]!,
    p95: latencies[Math.min(latencies.length - 1, Math.floor(latencies.length * 0.95))]!,
    max: latencies[latencies.length - 1]!,
    longestFrame: Math.max(0, ...gaps),
    longFrames: gaps.filter((gap) => gap > 50).length,
    reads: reader.times.length,
    longestRead: Math.max(0, ...reader.times),
  };
  view.dispatch(view.state.tr.delete(view.state.selection.head - count, view.state.selection.head));
  await nextPaint();
  return typing;
}

async function run(): Promise<void> {
  const params = new URLSearchParams(location.search);
  const kind = (params.get('kind') ?? 'plain') as DocumentKind;
  const bytes = Number(params.get('bytes') ?? 5 << 20);
  const seed = Number(params.get('seed') ?? 7);
  const text = wordCountDocument(kind, bytes, seed);

  // The class table is built by the first count of the page.
  const tableMs = timed(() => countText('a'));
  const bare: number[] = [];
  let bareWords = 0;
  for (let i = 0; i < 3; i++) bare.push(timed(() => (bareWords = countText(text).words)));

  // Warm the editor's code paths on a small document first, as the app has
  // by the time a user opens a large one.
  const warmRoot = mount();
  const warm = await createEditor({ root: warmRoot, markdown: wordCountDocument(kind, 32 * 1024, seed + 1) });
  const warmView = viewOf(warm)!;
  warmView.dispatch(warmView.state.tr.setSelection(TextSelection.create(warmView.state.doc, middleParagraphEnd(warmView))));
  for (let i = 0; i < 40; i++) {
    warmView.dispatch(warmView.state.tr.insertText('x'));
    warm.textStats();
  }
  await nextPaint();
  warm.destroy();
  warmRoot.parentElement!.remove();
  await nextPaint();

  const reader = { on: false, times: [] as number[] };
  let handle: EditorHandle | null = null;
  handle = await createEditor({
    root: mount(),
    markdown: text,
    // The status corner's reader: the counts 300 ms after each change.
    onDocChange: () => {
      if (!reader.on) return;
      setTimeout(() => {
        if (handle && reader.on) reader.times.push(timed(() => handle!.textStats()));
      }, 300);
    },
  });
  const view = viewOf(handle)!;
  // Right after opening, the editor holds the text's first blocks; the rest
  // comes in in steps after the first paint, and the next count takes them in.
  const atOpen = { blocks: view.state.doc.childCount, ms: timed(() => handle.textStats()) };
  await whenLoaded(handle);
  await nextPaint();
  let counts: TextCounts | null = null;
  const loadedMs = timed(() => (counts = handle.textStats().doc));

  // The first count of the whole document with nothing counted before: a
  // copy of it (the counts of the editor's own nodes are kept).
  const copy = EditorState.create({ doc: Node.fromJSON(view.state.schema, view.state.doc.toJSON()) });
  const firstMs = timed(() => new TextStatsCounter().stats(copy));

  const end = middleParagraphEnd(view);
  view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, end)));
  // Through the editor: each call after one character typed (the page's
  // clock has a coarse grain, hence the loop below as well).
  const recounts: number[] = [];
  for (let i = 0; i < 15; i++) {
    view.dispatch(view.state.tr.insertText('x'));
    recounts.push(timed(() => handle.textStats()));
  }
  view.dispatch(view.state.tr.delete(view.state.selection.head - 15, view.state.selection.head));
  handle.textStats();
  // The same counter on 200 states one typed character apart, timed as a whole.
  const counter = new TextStatsCounter();
  counter.stats(view.state);
  const states = [view.state];
  for (let i = 0; i < 200; i++) states.push(states[i]!.apply(states[i]!.tr.insertText('x')));
  const recountMean = timed(() => states.slice(1).forEach((state) => counter.stats(state))) / 200;

  const doc = view.state.doc;
  const all = view.state.apply(view.state.tr.setSelection(new AllSelection(doc)));
  // Everything but the first and the last character: every block in between is walked.
  const most = view.state.apply(view.state.tr.setSelection(TextSelection.between(doc.resolve(2), doc.resolve(doc.content.size - 2))));
  const selectionMs = (state: EditorState) =>
    timed(() => {
      for (let i = 0; i < 20; i++) counter.stats(state);
    }) / 20;
  const selectAllMs = selectionMs(all);
  const selectMostMs = selectionMs(most);
  await nextPaint();

  // Alternating rounds, so that a slow spell of the machine shows in both.
  const typing: Typing[] = [];
  for (const on of [false, true, false, true]) typing.push(await typeSteadily(view, reader, on));

  window.__wordCountBench = {
    ok: true,
    chars: text.length,
    blocks: view.state.doc.childCount,
    counts: counts!,
    atOpen,
    loadedMs,
    tableMs,
    bareMs: median(bare),
    bareWords,
    firstMs,
    recount: { mean: recountMean, p50: median(recounts), max: Math.max(...recounts) },
    selectAllMs,
    selectMostMs,
    typing,
  };
}

run().catch((error: unknown) => {
  window.__wordCountBench = { ok: false, error: String((error as Error)?.stack ?? error) };
});
