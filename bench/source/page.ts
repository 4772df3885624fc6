// The source-mode benchmark page. In "editor" runs it opens one generated
// document in our source editor (createSourceEditor) or in a bare CodeMirror
// 6 (Markdown language, history, line wrapping) and measures: the call to
// the first frame laid out; one typed character mid-text and at the end, to
// the next frame laid out; typing at 40 characters a second (the longest
// frame); for ours, the first headings and counts asked right after opening
// (as the outline and the status corner do), typing on at once with a reader
// that asks for counts and headings 300 ms after each change while the
// whole-text parse and the index catch up (the longest frame, and the
// longest call), and the typed characters again once everything is parsed
// and counted. In "switch" runs it drives the real source-mode controller
// over the real document store, a real WYSIWYG editor and our source editor,
// as the panes do: into source mode and back without an edit, in and back
// after an edit (a rebuilt WYSIWYG editor), and, for comparison, opening the
// edited text in the WYSIWYG editor. The parameters come from the query
// string; the result is left in window.__sourceBench for the runner.

import { history } from '@codemirror/commands';
import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import { EditorSelection, EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { createDocumentStore } from '../../web/src/documents/documentStore';
import { createEditor } from '../../web/src/editor/index';
import type { EditorHandle } from '../../web/src/editor/index';
import { whenLoaded } from '../../web/src/editor/factory/createEditor';
import { createSourceModeController } from '../../web/src/app/sourceModeController';
import { createSourceEditor } from '../../web/src/source/createSourceEditor';
import type { SourceEditorHandle } from '../../web/src/source/types';
import type { DocumentKind } from '../open/documents';
import { benchDocument } from '../open/documents';
import { mount, nextPaint } from '../lib/page';

/** Typing at 40 characters a second: keystroke to frame, and the frames. */
interface Typing {
  p50: number;
  p95: number;
  /** The longest time between two frames while typing and just after, and how many were over 50 ms. */
  longestFrame: number;
  longFrames: number;
  /** The reader's calls: how many, and the longest. */
  reads: number;
  longestRead: number;
  /** The transaction of one typed character alone (no layout): median and longest. */
  dispatchP50: number;
  dispatchMax: number;
}

interface Keys {
  mid: number;
  end: number;
}

interface EditorResult {
  ok: true;
  part: 'editor';
  chars: number;
  openMs: number;
  keys: Keys;
  typing: Typing;
  /** Ours only: the first headings and counts, asked right after opening. */
  firstAsk?: { headingsMs: number; statsMs: number };
  /** Ours only: typing on at once with the reader. */
  readerTyping?: Typing;
  /** Ours only: from the first ask until the figures of the whole text stood. */
  caughtUpMs?: number;
  words?: number;
  headings?: number;
  keysAfter?: Keys;
}

interface SwitchResult {
  ok: true;
  part: 'switch';
  chars: number;
  enterMs: number;
  leaveMs: number;
  /** The kept WYSIWYG editor was shown again (no rebuild). */
  reused: boolean;
  enterAgainMs: number;
  leaveEditedMs: number;
  rebuilt: boolean;
  /** Opening the edited text in the WYSIWYG editor, to the first frame. */
  openMs: number;
  parts: { enter: Parts; leave: Parts; enterAgain: Parts; leaveEdited: Parts };
  /** The rebuild after an edit: createEditor, the store told it is ready (with the editor's text), the caret placed. */
  rebuild: { create: number; ready: number; settle: number };
  /** From leaving after an edit until the rebuilt editor has read the whole text and placed the caret. */
  leaveEditedCaretMs: number;
}

/** Where a switch's time went: the controller's toggle, building or showing the editor, placing the caret, the frame. */
interface Parts {
  toggle: number;
  build: number;
  settle: number;
  frame: number;
}

declare global {
  interface Window {
    __sourceBench?: EditorResult | SwitchResult | { ok: false; error: string };
  }
}

/**
 * Resolves with the time the next frame is laid out: layout is forced inside
 * the frame's animation callback, before work queued for after the paint.
 */
function nextFrameLaidOut(): Promise<number> {
  return new Promise((resolve) =>
    requestAnimationFrame(() => {
      void document.body.getBoundingClientRect().height;
      void document.body.scrollHeight;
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

/** A source editor of either kind, as the measures drive it. */
interface Opened {
  view: EditorView;
  ours: SourceEditorHandle | null;
  destroy(): void;
}

/** The reader: asks for counts and headings 300 ms after each change while on. */
interface Reader {
  on: boolean;
  times: number[];
}

function openSource(which: 'ours' | 'bare', text: string, reader: Reader): Opened {
  const root = mount();
  if (which === 'ours') {
    let handle: SourceEditorHandle | null = null;
    handle = createSourceEditor({
      parent: root,
      text,
      onDocChange: () => {
        if (!reader.on) return;
        setTimeout(() => {
          if (!handle || !reader.on) return;
          const h = handle;
          reader.times.push(
            timed(() => {
              h.textStats();
              h.getHeadings();
            }),
          );
        }, 300);
      },
    });
    return {
      view: handle.view,
      ours: handle,
      destroy: () => {
        handle!.destroy();
        root.parentElement!.remove();
      },
    };
  }
  const view = new EditorView({
    parent: root,
    state: EditorState.create({ doc: text, extensions: [history(), EditorView.lineWrapping, markdown({ base: markdownLanguage })] }),
  });
  return {
    view,
    ours: null,
    destroy: () => {
      view.destroy();
      root.parentElement!.remove();
    },
  };
}

/** The end of the line in the middle of the text. */
function midPos(view: EditorView): number {
  return view.state.doc.lineAt(view.state.doc.length >> 1).to;
}

async function placeCaret(view: EditorView, pos: number): Promise<void> {
  view.focus();
  view.dispatch({ selection: EditorSelection.cursor(pos), effects: EditorView.scrollIntoView(pos, { y: 'center' }) });
  await nextPaint();
  await nextPaint();
}

function typeChar(view: EditorView): void {
  view.dispatch(view.state.replaceSelection('x'), { userEvent: 'input.type', scrollIntoView: true });
}

function deleteBack(view: EditorView, count: number): void {
  const head = view.state.selection.main.head;
  view.dispatch({ changes: { from: head - count, to: head }, userEvent: 'delete.backward' });
}

/** Median of one typed character at `pos` to the next frame laid out. */
async function keystroke(view: EditorView, pos: number): Promise<number> {
  await placeCaret(view, pos);
  const times: number[] = [];
  for (let i = 0; i < 11; i++) {
    const t = performance.now();
    typeChar(view);
    times.push((await nextFrameLaidOut()) - t);
    await sleep(30);
  }
  deleteBack(view, 11);
  await nextPaint();
  return median(times);
}

async function keys(view: EditorView): Promise<Keys> {
  const mid = await keystroke(view, midPos(view));
  const end = await keystroke(view, view.state.doc.length);
  return { mid, end };
}

/**
 * Types 80 characters at 40 a second mid-text, each due 25 ms after the one
 * before, as a typist who does not wait for the screen; latency runs from
 * when a keystroke was due to the next frame laid out. With a reader, it
 * asks 300 ms after each change; the frames are watched until its last call.
 */
async function typeSteadily(view: EditorView, reader: Reader, withReader: boolean, settle = true): Promise<Typing> {
  if (settle) {
    await placeCaret(view, midPos(view));
    await sleep(300);
  } else {
    view.focus();
    view.dispatch({ selection: EditorSelection.cursor(midPos(view)), effects: EditorView.scrollIntoView(midPos(view), { y: 'center' }) });
  }
  reader.on = withReader;
  reader.times = [];
  const stop = frameRecorder();
  const count = 80;
  const interval = 25;
  const painted: Promise<number>[] = [];
  const dispatches: number[] = [];
  const start = performance.now() + interval;
  for (let i = 0; i < count; i++) {
    const due = start + i * interval;
    const wait = due - performance.now();
    // A typist behind schedule still leaves the window a turn between keys.
    await sleep(Math.max(0, wait));
    dispatches.push(timed(() => typeChar(view)));
    painted.push(nextFrameLaidOut().then((at) => at - due));
  }
  const latencies = (await Promise.all(painted)).sort((a, b) => a - b);
  await sleep(450);
  const frames = stop();
  reader.on = false;
  const gaps = frames.slice(1).map((at, i) => at - frames[i]!);
  deleteBack(view, count);
  await nextPaint();
  return {
    p50: latencies[latencies.length >> 1]!,
    p95: latencies[Math.min(latencies.length - 1, Math.floor(latencies.length * 0.95))]!,
    longestFrame: Math.max(0, ...gaps),
    longFrames: gaps.filter((gap) => gap > 50).length,
    reads: reader.times.length,
    longestRead: Math.max(0, ...reader.times),
    dispatchP50: median(dispatches),
    dispatchMax: Math.max(...dispatches),
  };
}

/** Waits until the counts and headings of the whole text stand (the same twice running); the time from `since`. */
async function caughtUp(editor: SourceEditorHandle, since: number): Promise<{ ms: number; words: number; headings: number }> {
  let last = '';
  let settledAt = performance.now();
  for (let i = 0; i < 600; i++) {
    const figures = JSON.stringify([editor.textStats().doc, editor.getHeadings().length]);
    if (figures !== last) {
      last = figures;
      settledAt = performance.now();
    } else if (performance.now() - settledAt > 1500 && editor.textStats().doc.words > 0) {
      break;
    }
    await sleep(50);
  }
  return { ms: settledAt - since, words: editor.textStats().doc.words, headings: editor.getHeadings().length };
}

async function editorRun(which: 'ours' | 'bare', text: string, warmText: string): Promise<EditorResult> {
  const reader: Reader = { on: false, times: [] };
  // Warm the code paths on a small document first, as the app has by the
  // time a user opens a large one.
  const warm = openSource(which, warmText, reader);
  await keystroke(warm.view, midPos(warm.view));
  if (warm.ours) {
    warm.ours.textStats();
    warm.ours.getHeadings();
  }
  warm.destroy();
  await nextPaint();

  const t0 = performance.now();
  const opened = openSource(which, text, reader);
  const openMs = (await nextFrameLaidOut()) - t0;
  await nextPaint();
  const before = await keys(opened.view);
  const typing = await typeSteadily(opened.view, reader, false);
  const result: EditorResult = { ok: true, part: 'editor', chars: text.length, openMs, keys: before, typing };
  const ours = opened.ours;
  if (ours) {
    // The outline and the status corner ask as soon as the document shows; the user types on at once.
    await placeCaret(opened.view, midPos(opened.view));
    const asked = performance.now();
    const headingsMs = timed(() => ours.getHeadings());
    const statsMs = timed(() => ours.textStats());
    result.firstAsk = { headingsMs, statsMs };
    result.readerTyping = await typeSteadily(opened.view, reader, true, false);
    const done = await caughtUp(ours, asked);
    result.caughtUpMs = done.ms;
    result.words = done.words;
    result.headings = done.headings;
    result.keysAfter = await keys(opened.view);
  }
  opened.destroy();
  return result;
}

/**
 * The mode switch as the panes drive it: the source editor is built from
 * the store's `sourceBase` once the document is in source mode and takes
 * the caret; leaving shows the kept WYSIWYG editor or builds a new one from
 * the store's text. Each switch is timed to the first frame laid out after it.
 */
async function switchRun(text: string): Promise<SwitchResult> {
  const store = createDocumentStore();
  const wysiwyg = new Map<string, EditorHandle>();
  const sources = new Map<string, SourceEditorHandle>();
  const controller = createSourceModeController<EditorHandle>({
    store,
    wysiwygOf: (id) => wysiwyg.get(id),
    sourceOf: (id) => sources.get(id),
    // As the app does: a rebuilt long text gets its caret once it has read all of it.
    whenLoaded,
  });
  const doc = (id: string) => store.getState().docs.find((d) => d.id === id)!;
  const id = store.getState().openDoc('/bench/source.md', text);
  const pane = mount();
  let wysiwygRoot: HTMLElement | null = null;
  let sourceRoot: HTMLElement | null = null;

  /** The last build's parts: createEditor, the store told it is ready (with its text), the caret placed. */
  const buildParts = { create: 0, ready: 0, settle: 0 };

  async function buildWysiwyg(): Promise<EditorHandle> {
    wysiwygRoot = document.createElement('div');
    wysiwygRoot.className = 'editor-root';
    pane.appendChild(wysiwygRoot);
    const t = performance.now();
    const editor = await createEditor({
      root: wysiwygRoot,
      markdown: doc(id).initial,
      onDirtyChange: (dirty) => store.getState().setDirty(id, dirty),
    });
    const created = performance.now();
    wysiwyg.set(id, editor);
    store.getState().setReady(id, editor.exportOriginal());
    const ready = performance.now();
    controller.settle(id);
    buildParts.create = created - t;
    buildParts.ready = ready - created;
    buildParts.settle = performance.now() - ready;
    return editor;
  }

  function dropWysiwyg(): void {
    wysiwyg.get(id)?.destroy();
    wysiwyg.delete(id);
    wysiwygRoot?.remove();
    wysiwygRoot = null;
  }

  /** Into source mode: the source editor built, shown in place of the hidden WYSIWYG one, with the caret. */
  async function enter(): Promise<{ ms: number; parts: Parts }> {
    const t = performance.now();
    controller.toggle(id);
    const toggled = performance.now();
    sourceRoot = document.createElement('div');
    sourceRoot.className = 'source-root';
    sourceRoot.hidden = true;
    pane.appendChild(sourceRoot);
    const source = createSourceEditor({
      parent: sourceRoot,
      text: doc(id).sourceBase ?? doc(id).initial,
      onDocChange: () => controller.sourceChanged(id),
    });
    sources.set(id, source);
    const built = performance.now();
    wysiwygRoot!.hidden = true;
    wysiwygRoot!.inert = true;
    sourceRoot.hidden = false;
    controller.settle(id);
    source.focus();
    const settled = performance.now();
    const frame = await nextFrameLaidOut();
    return { ms: frame - t, parts: { toggle: toggled - t, build: built - toggled, settle: settled - built, frame: frame - settled } };
  }

  /** Out of source mode: the source editor goes; the kept WYSIWYG editor shows, or a new one is built. */
  async function leave(): Promise<{ ms: number; rebuilt: boolean; parts: Parts }> {
    const t = performance.now();
    const generation = doc(id).generation;
    controller.toggle(id);
    const toggled = performance.now();
    const rebuilt = doc(id).generation !== generation;
    sources.get(id)?.destroy();
    sources.delete(id);
    sourceRoot?.remove();
    sourceRoot = null;
    let built: number;
    if (rebuilt) {
      dropWysiwyg();
      await buildWysiwyg();
      built = performance.now();
    } else {
      wysiwygRoot!.hidden = false;
      wysiwygRoot!.inert = false;
      built = performance.now();
      controller.settle(id);
    }
    wysiwyg.get(id)!.focus();
    const settled = performance.now();
    const frame = await nextFrameLaidOut();
    return {
      ms: frame - t,
      rebuilt,
      parts: { toggle: toggled - t, build: built - toggled, settle: settled - built, frame: frame - settled },
    };
  }

  const first = await buildWysiwyg();
  await whenLoaded(first);
  await nextPaint();
  first.placeAtBlock(Math.floor(first.blockStarts()!.length / 2));
  await nextPaint();

  const into = await enter();
  await sleep(500);
  const back = await leave();
  await sleep(500);
  const again = await enter();
  await sleep(300);
  const source = sources.get(id)!;
  source.placeAt(Math.floor(source.getText().length / 2));
  source.insertText(' edited in source');
  await sleep(500);
  const leftAt = performance.now();
  const edited = await leave();
  const editedText = doc(id).initial;
  await whenLoaded(wysiwyg.get(id)!);
  // The rebuilt editor's caret is placed once the whole text is in, after its first paint.
  await Promise.resolve();
  const caretMs = performance.now() - leftAt;
  await sleep(500);
  dropWysiwyg();
  await nextPaint();

  const root = mount();
  const t = performance.now();
  const opened = await createEditor({ root, markdown: editedText });
  const openMs = (await nextFrameLaidOut()) - t;
  opened.destroy();
  return {
    ok: true,
    part: 'switch',
    chars: text.length,
    enterMs: into.ms,
    leaveMs: back.ms,
    reused: !back.rebuilt,
    enterAgainMs: again.ms,
    leaveEditedMs: edited.ms,
    leaveEditedCaretMs: caretMs,
    parts: { enter: into.parts, leave: back.parts, enterAgain: again.parts, leaveEdited: edited.parts },
    rebuild: { ...buildParts },
    rebuilt: edited.rebuilt,
    openMs,
  };
}

async function run(): Promise<void> {
  const params = new URLSearchParams(location.search);
  const part = params.get('part') ?? 'editor';
  const kind = (params.get('kind') ?? 'plain') as DocumentKind;
  const bytes = Number(params.get('bytes') ?? 1 << 20);
  const seed = Number(params.get('seed') ?? 7);
  const text = benchDocument(kind, bytes, seed);
  if (part === 'switch') {
    window.__sourceBench = await switchRun(text);
    return;
  }
  const which = params.get('which') === 'bare' ? 'bare' : 'ours';
  window.__sourceBench = await editorRun(which, text, benchDocument(kind, 32 * 1024, seed + 1));
}

run().catch((error: unknown) => {
  window.__sourceBench = { ok: false, error: String((error as Error)?.stack ?? error) };
});
