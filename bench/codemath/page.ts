// The code-and-math benchmark page. Opens the document of document.ts in
// our editor (createEditor; the bundle decides whether math views and code
// highlighting are in, see build.mjs) and measures, in the window:
// - first paint: createEditor to the first frame laid out;
// - when the work of opening is done, from what the DOM shows: every formula
//   in a drawn block rendered (its ".math-render" holds something) and every
//   drawn code block carrying highlight spans; and every code block of the
//   document highlighted in the highlight plugin's decorations (drawn or not);
// - the longest gap between animation frames from the first paint until the
//   opening is done (at least two seconds), and while the page scrolls to the
//   end a fixed number of pixels a frame; then when every formula of the
//   document is rendered and every drawn block highlighted after that scroll;
// - real key presses (sent by the runner) in the middle of the large code
//   block and at the end of a paragraph, from keydown to the next painted frame.
// Where the longest gaps went is told by timing, from outside, the calls the
// editor's modules expose: MathView's paint (KaTeX), the grammar registry's
// highlightTree (lowlight on the page), transactions carrying highlighting,
// other transactions, and the block window's update (drawing and measuring
// blocks); what is left of a gap is the engine's own work (style, layout,
// paint) and script not timed here. window.__codemathBench is the page's
// face for the runner.

import type { Node } from '@milkdown/kit/prose/model';
import { TextSelection } from '@milkdown/kit/prose/state';
import type { Transaction } from '@milkdown/kit/prose/state';
import type { EditorView } from '@milkdown/kit/prose/view';
import { createEditor } from '../../web/src/editor/index';
import { viewOf, whenLoaded } from '../../web/src/editor/factory/createEditor';
import { BlockWindow } from '../../web/src/editor/factory/blockWindow';
import { codeHighlightKey } from '../../web/src/editor/code/highlight';
import { grammars } from '../../web/src/editor/code/languages';
import { MathView } from '../../web/src/editor/math/mathView';
import { mount, nextPaint } from '../lib/page';
import { codeMathDocument } from './document';

/** Milliseconds of one kind of work, with no nested work counted twice. */
interface Span {
  kind: string;
  start: number;
  end: number;
  /** Own time: the span less the timed work inside it. */
  self: number;
}

interface Gap {
  ms: number;
  /** Gaps over 50 ms in the stretch, and the median gap. */
  over50: number;
  medianMs: number;
  /** When the gap started, from createEditor. */
  at: number;
  /** Own time of each kind of timed work within the gap. */
  parts: Record<string, number>;
}

interface KeyRecord {
  at: number;
  laidOut: number | null;
  painted: number | null;
  docChanged: boolean;
  /** Own time of the timed work from keydown to the painted frame. */
  parts: Record<string, number>;
}

interface Progress {
  /** Formulas in drawn blocks, and those rendered. */
  drawnFormulas: number;
  renderedDrawn: number;
  /** Formulas with a rendering anywhere in the page. */
  renderedAll: number;
  /** Code blocks in drawn blocks, and those with highlight spans. */
  drawnCode: number;
  highlightedDrawn: number;
  /** Code blocks of the document with highlighting in the plugin's decorations. */
  highlightedInState: number;
  /** Languages of some blocks without it. */
  unlit: string[];
  /** Code blocks anywhere in the page (drawn once, maybe hidden since), and those with highlight spans. */
  codeInPage: number;
  litInPage: number;
}

export interface Result {
  variant: string;
  chars: number;
  formulas: number;
  codeBlocks: number;
  bigBlockChars: number;
  topBlocks: number;
  firstPaintMs: number;
  firstPaintParts: Record<string, number>;
  loadedMs: number;
  /** Drawn formulas rendered and drawn code highlighted (DOM). */
  viewDoneMs: number;
  /** Every code block highlighted in the decorations. */
  stateDoneMs: number;
  /** When the last code block got its highlighting in the decorations (whether or not all did). */
  lastLitMs: number;
  openDoneMs: number;
  progressAtDone: Progress;
  openGap: Gap;
  openFrames: number;
  scrollPx: number;
  scrollMs: number;
  scrollFrames: number;
  scrollGap: Gap;
  /** After the scroll's end: every formula rendered and drawn code highlighted. */
  afterScrollDoneMs: number;
  progressAfterScroll: Progress;
  workers: number;
  workerErrors: number;
  /** Whether the bundle's editor had math views and highlighting. */
  mathViews: boolean;
  highlighting: boolean;
}

interface Bench {
  stage: 'opening' | 'ready' | 'failed';
  error?: string;
  result?: Result;
  arm(where: 'code' | 'paragraph'): Promise<{ block: string; chars: number }>;
  records(): KeyRecord[];
}

declare global {
  interface Window {
    __codemathBench?: Bench;
  }
}

const spans: Span[] = [];
const stack: { kind: string; start: number; inner: number }[] = [];

function timed<T>(kind: string, work: () => T): T {
  const start = performance.now();
  stack.push({ kind, start, inner: 0 });
  try {
    return work();
  } finally {
    const end = performance.now();
    const top = stack.pop()!;
    const self = end - start - top.inner;
    if (stack.length > 0) stack[stack.length - 1]!.inner += end - start;
    spans.push({ kind, start, end, self });
  }
}

function wrap(target: object, method: string, kind: string | ((args: unknown[]) => string)): void {
  const holder = target as Record<string, (...args: unknown[]) => unknown>;
  const original = holder[method];
  if (typeof original !== 'function') return;
  holder[method] = function (this: unknown, ...args: unknown[]) {
    return timed(typeof kind === 'string' ? kind : kind(args), () => original.apply(this, args));
  };
}

/** Times the work the editor's modules expose, for the gaps' break-down. */
function instrument(): void {
  wrap(MathView.prototype, 'paint', 'KaTeX (formula painted)');
  wrap(grammars, 'highlightTree', 'lowlight on the page');
  wrap(BlockWindow.prototype, 'update', 'block window (draw, measure)');
}

function instrumentView(view: EditorView): void {
  const dispatch = view.dispatch.bind(view);
  view.dispatch = (tr: Transaction) => timed(dispatchKind(tr), () => dispatch(tr));
}

function dispatchKind(tr: Transaction): string {
  const meta: unknown = tr.getMeta(codeHighlightKey);
  if (meta === undefined) return 'other transactions';
  // A rebuild comes when a grammar arrives; other highlighting transactions bring queued blocks' ranges.
  return meta === 'rebuild' ? 'highlight rebuild, a grammar arrived (decorations, DOM)' : 'highlight of queued blocks (decorations, DOM)';
}

let workers = 0;
let workerErrors = 0;

/** Counts the workers the page starts and their failures. */
function watchWorkers(): void {
  const Original = window.Worker;
  if (typeof Original !== 'function') return;
  window.Worker = class extends Original {
    constructor(url: string | URL, options?: WorkerOptions) {
      super(url, options);
      workers++;
      this.addEventListener('error', () => workerErrors++);
    }
  };
}

/** Every frame's time, from the first call on. */
const frames: number[] = [];
function recordFrames(): void {
  const tick = () => {
    frames.push(performance.now());
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
}

/** Own time of each kind of timed work within [from, to]. */
function partsIn(from: number, to: number): Record<string, number> {
  const parts: Record<string, number> = {};
  for (const span of spans) {
    if (span.end <= from || span.start >= to) continue;
    const overlap = Math.min(span.end, to) - Math.max(span.start, from);
    const share = overlap / Math.max(span.end - span.start, 1e-6);
    parts[span.kind] = (parts[span.kind] ?? 0) + span.self * share;
  }
  return parts;
}

function longestGap(from: number, to: number, t0: number): Gap {
  let best = { ms: 0, start: from, end: from };
  const all: number[] = [];
  for (let i = 1; i < frames.length; i++) {
    const a = frames[i - 1]!;
    const b = frames[i]!;
    if (b < from || a > to) continue;
    all.push(b - a);
    if (b - a > best.ms) best = { ms: b - a, start: a, end: b };
  }
  all.sort((x, y) => x - y);
  const parts = partsIn(best.start, best.end);
  return {
    ms: best.ms,
    over50: all.filter((g) => g > 50).length,
    medianMs: all[all.length >> 1] ?? NaN,
    at: best.start - t0,
    parts,
  };
}

/** Resolves with the time the next frame is laid out (forced inside its animation callback). */
function nextFrameLaidOut(): Promise<number> {
  return new Promise((resolve) =>
    requestAnimationFrame(() => {
      void document.body.getBoundingClientRect().height;
      resolve(performance.now());
    }),
  );
}

function afterTask(): Promise<number> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve(performance.now());
    channel.port2.postMessage(null);
  });
}

const delay = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

function isCode(node: Node): boolean {
  return node.type.name === 'code_block';
}

/** Code blocks found highlighted in the decorations (their positions do not move while nothing is edited). */
const highlightedAt = new Set<number>();

function progress(view: EditorView): Progress {
  return timed('benchmark (checking progress)', () => {
    const p: Progress = {
      drawnFormulas: 0,
      renderedDrawn: 0,
      renderedAll: 0,
      drawnCode: 0,
      highlightedDrawn: 0,
      highlightedInState: 0,
      unlit: [],
      codeInPage: 0,
      litInPage: 0,
    };
    for (const pre of view.dom.querySelectorAll('pre')) {
      p.codeInPage++;
      if (pre.querySelector('[class*="hljs-"]')) p.litInPage++;
    }
    for (const render of view.dom.querySelectorAll('.math-render')) if (render.firstChild) p.renderedAll++;
    for (const child of view.dom.children) {
      const block = child as HTMLElement;
      if (block.style.display === 'none') continue;
      for (const render of block.querySelectorAll('.math-render')) {
        p.drawnFormulas++;
        if (render.firstChild) p.renderedDrawn++;
      }
      // Inline formulas without their view are drawn by the schema.
      if (!block.querySelector('.math-render')) p.drawnFormulas += block.querySelectorAll('[data-type="math_inline"], .math-inline').length;
      for (const pre of block.querySelectorAll('pre')) {
        p.drawnCode++;
        if (pre.querySelector('[class*="hljs-"]')) p.highlightedDrawn++;
      }
    }
    const set = codeHighlightKey.getState(view.state);
    if (set) {
      view.state.doc.descendants((node, pos) => {
        if (!isCode(node)) return !node.isTextblock;
        if (highlightedAt.has(pos) || set.find(pos + 1, Math.min(pos + 200, pos + node.nodeSize - 1)).length > 0) {
          highlightedAt.add(pos);
          p.highlightedInState++;
        } else if (p.unlit.length < 8) p.unlit.push(`${String(node.attrs.language)} (${node.content.size} chars)`);
        return false;
      });
    }
    return p;
  });
}

function countNodes(doc: Node, test: (node: Node) => boolean): number {
  let n = 0;
  doc.descendants((node) => {
    if (test(node)) n++;
    return !node.isTextblock || node.type.name === 'paragraph';
  });
  return n;
}

/** Polls `done` every `every` ms until it holds (or `ms` pass); resolves with the time it held. */
async function until(done: () => boolean, ms: number, every = 50): Promise<number> {
  const deadline = performance.now() + ms;
  for (;;) {
    if (done()) return performance.now();
    if (performance.now() > deadline) return NaN;
    await delay(every);
  }
}

const DONE_TIMEOUT_MS = 120_000;
/** The opening's gaps are looked at for at least this long after the first paint. */
const OPEN_WINDOW_MS = 2000;
const STALL_MS = 10_000;

async function run(): Promise<void> {
  const params = new URLSearchParams(location.search);
  const variant = params.get('variant') ?? 'shipped';
  const formulas = Number(params.get('formulas') ?? 2000);
  const blocks = Number(params.get('blocks') ?? 500);
  const bigBytes = Number(params.get('big') ?? 200 * 1024);
  const scrollPx = Number(params.get('scroll') ?? 1000);
  const doc = codeMathDocument('x', formulas, blocks, bigBytes);

  watchWorkers();
  instrument();

  // Warm the code paths on a small document of the same kind (its own
  // formulas, common languages only), as the app has by the time a user
  // opens a large one; the on-demand grammars and the worker stay unloaded.
  {
    const root = mount();
    const warm = await createEditor({ root, markdown: codeMathDocument('w', 40, 8, 0).markdown });
    await whenLoaded(warm);
    await delay(1000);
    await nextPaint();
    warm.destroy();
    root.parentElement!.remove();
    await nextPaint();
  }

  const root = mount();
  const scroller = root.parentElement!;
  recordFrames();
  await nextPaint();
  spans.length = 0;
  const t0 = performance.now();
  const handle = await timed('createEditor, up to its first wait', () => createEditor({ root, markdown: doc.markdown }));
  const view = viewOf(handle)!;
  instrumentView(view);
  const firstPaintAt = await nextFrameLaidOut();
  const loaded = whenLoaded(handle).then(() => performance.now());

  // A math view draws its source and its rendering side by side; without views there is no rendering element.
  const mathViews = view.dom.querySelector('.math-render') !== null;
  const highlighting = codeHighlightKey.getState(view.state) !== undefined;
  const totalCode = () => countNodes(view.state.doc, isCode);

  let loadedAt = NaN;
  void loaded.then((at) => (loadedAt = at));
  let viewDoneAt = NaN;
  let stateDoneAt = NaN;
  let last: Progress | null = null;
  // Blocks that stay unhighlighted this long after the last one was are given up on (and reported).
  let lastChange = performance.now();
  await until(() => {
    if (Number.isNaN(loadedAt)) return false;
    const before = last?.highlightedInState;
    const p = (last = progress(view));
    if (p.highlightedInState !== before) lastChange = performance.now();
    if (!Number.isNaN(viewDoneAt) && performance.now() - lastChange > STALL_MS) return true;
    if (Number.isNaN(viewDoneAt) && p.renderedDrawn === p.drawnFormulas && (!highlighting || p.highlightedDrawn === p.drawnCode))
      viewDoneAt = performance.now();
    if (Number.isNaN(stateDoneAt) && (!highlighting || p.highlightedInState === totalCode())) stateDoneAt = performance.now();
    return !Number.isNaN(viewDoneAt) && !Number.isNaN(stateDoneAt);
  }, DONE_TIMEOUT_MS);
  const openDoneAt = Math.max(viewDoneAt, stateDoneAt);
  const openTo = Math.max(firstPaintAt + OPEN_WINDOW_MS, ...[viewDoneAt, stateDoneAt].filter(Number.isFinite));
  while (performance.now() < openTo + 50) await delay(50);
  const openGap = longestGap(firstPaintAt, openTo, t0);
  const openFrames = frames.filter((f) => f >= firstPaintAt && f <= openTo).length;

  // Scroll to the end, `scrollPx` a frame, as a fast wheel or a dragged scroll bar would.
  await delay(500);
  await nextPaint();
  const scrollStart = performance.now();
  await new Promise<void>((resolve) => {
    let still = 0;
    const step = () => {
      // Reading the new position lays the page out: that layout is timed here.
      const done = timed('scroll step (and the layout it forces)', () => {
        const before = scroller.scrollTop;
        scroller.scrollTop = before + scrollPx;
        const atEnd = scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 2;
        still = atEnd && scroller.scrollTop === before ? still + 1 : 0;
        return still >= 3;
      });
      if (done) resolve();
      else requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  });
  const scrollEnd = performance.now();
  const scrollGap = longestGap(scrollStart, scrollEnd, t0);
  const scrollFrames = frames.filter((f) => f >= scrollStart && f <= scrollEnd).length;
  const totalFormulas = countNodes(view.state.doc, (n) => n.type.name === 'math_inline' || n.type.name === 'math_block');
  let afterScroll: Progress | null = null;
  const afterScrollAt = await until(() => {
    const p = (afterScroll = progress(view));
    return (!mathViews || p.renderedAll === totalFormulas) && (!highlighting || p.highlightedDrawn === p.drawnCode);
  }, DONE_TIMEOUT_MS);

  const result: Result = {
    variant,
    chars: doc.markdown.length,
    formulas: totalFormulas,
    codeBlocks: totalCode(),
    bigBlockChars: bigBlock(view)?.node.content.size ?? 0,
    topBlocks: view.state.doc.childCount,
    firstPaintMs: firstPaintAt - t0,
    firstPaintParts: partsIn(t0, firstPaintAt),
    loadedMs: loadedAt - t0,
    viewDoneMs: viewDoneAt - t0,
    stateDoneMs: stateDoneAt - t0,
    lastLitMs: lastChange - t0,
    openDoneMs: openDoneAt - t0,
    progressAtDone: last!,
    openGap,
    openFrames,
    scrollPx,
    scrollMs: scrollEnd - scrollStart,
    scrollFrames,
    scrollGap,
    afterScrollDoneMs: afterScrollAt - scrollEnd,
    progressAfterScroll: afterScroll!,
    workers,
    workerErrors,
    mathViews,
    highlighting,
  };

  const records: KeyRecord[] = [];
  let armed = false;
  window.addEventListener(
    'keydown',
    (event) => {
      if (!armed || ['Control', 'Shift', 'Alt', 'Meta'].includes(event.key)) return;
      const handled = performance.now();
      // WebKit's event time is on the page's clock; a far-off one is not used.
      const at = event.timeStamp > 0 && event.timeStamp <= handled && handled - event.timeStamp < 1000 ? event.timeStamp : handled;
      const before = view.state;
      const record: KeyRecord = { at, laidOut: null, painted: null, docChanged: false, parts: {} };
      records.push(record);
      let count = 0;
      const frame = () => {
        if (view.state === before && ++count < 120) {
          requestAnimationFrame(frame);
          return;
        }
        void view.dom.getBoundingClientRect().height;
        record.laidOut = performance.now();
        record.docChanged = view.state.doc !== before.doc;
        void afterTask().then((t) => {
          record.parts = partsIn(record.at, t);
          record.painted = t;
        });
      };
      requestAnimationFrame(frame);
    },
    true,
  );

  window.__codemathBench = {
    stage: 'ready',
    result,
    async arm(where) {
      armed = false;
      const big = bigBlock(view)!;
      let pos: number;
      let block: string;
      let chars: number;
      if (where === 'code') {
        // Into the middle of a line halfway through the block.
        const text = big.node.textContent;
        const lineStart = text.lastIndexOf('\n', text.length >> 1) + 1;
        pos = big.pos + 1 + lineStart + 4;
        block = 'the large code block';
        chars = big.node.content.size;
      } else {
        // The paragraph right after the large block: the same part of the document is drawn.
        const node = view.state.doc.resolve(big.pos + big.node.nodeSize).nodeAfter ?? view.state.doc.child(0);
        pos = big.pos + big.node.nodeSize + node.nodeSize - 1;
        block = node.type.name;
        chars = node.content.size;
      }
      view.focus();
      view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, pos)).scrollIntoView());
      await nextPaint();
      await nextPaint();
      // Whatever the caret's block brings along (drawing, highlighting) is done before the first key.
      await delay(1500);
      await nextPaint();
      records.length = 0;
      armed = true;
      return { block, chars };
    },
    records: () => records,
  };
}

/** The longest code block of the document. */
function bigBlock(view: EditorView): { node: Node; pos: number } | null {
  let best: { node: Node; pos: number } | null = null;
  view.state.doc.descendants((node, pos) => {
    if (isCode(node) && (!best || node.content.size > best.node.content.size)) best = { node, pos };
    return !node.isTextblock;
  });
  return best;
}

run().catch((error: unknown) => {
  window.__codemathBench = {
    stage: 'failed',
    error: String((error as Error)?.stack ?? error),
    arm: () => Promise.reject(new Error('failed')),
    records: () => [],
  };
});
