// The benchmark page: opens one generated document in our editor or in a bare
// Milkdown editor (CommonMark + GFM presets), measures the time from the call
// to the first frame laid out (the first paint) and to the whole document being in the editor (ours
// appends long documents in steps after the first paint), then edits one
// paragraph in the middle and measures a save, a second save after another
// one-paragraph edit, and a save after an edit in every tenth paragraph;
// typing one character in the middle is timed as well, and typing at 40
// characters a second (keystroke to paint, and how far behind the typist the
// editor ends). The parameters come from the query string; the result is left in
// window.__openBench for the runner to collect. With modes=1 our editor types
// with focus and typewriter mode on, each character after a key press as a
// typist's (the modes act on key presses).

import type { Node } from '@milkdown/kit/prose/model';
import { Fragment, Slice } from '@milkdown/kit/prose/model';
import { parseMdast } from '../../web/src/editor/markdown/pipeline';
import { mdastToDoc } from '../../web/src/editor/model/mdastToDoc';
import type { MdastNode } from '../../web/src/editor/model/schema';
import { editorSchema } from '../../web/src/editor/model/schema';
import { buildRawSourceTable } from '../../web/src/editor/factory/rawSource';
import { writeBackVerbatim } from '../../web/src/editor/factory/writeBack';
import type { EditorView } from '@milkdown/kit/prose/view';
import { TextSelection } from '@milkdown/kit/prose/state';
import { Editor, defaultValueCtx, editorViewCtx, rootCtx, serializerCtx } from '@milkdown/kit/core';
import { commonmark } from '@milkdown/kit/preset/commonmark';
import { gfm } from '@milkdown/kit/preset/gfm';
import { createEditor } from '../../web/src/editor/index';
import { viewOf, whenLoaded } from '../../web/src/editor/factory/createEditor';
import type { DocumentKind } from './documents';
import { benchDocument } from './documents';
import { mount, nextPaint } from '../lib/page';

interface Opened {
  view: EditorView;
  /** Resolves once the whole document is in the editor. */
  loaded: () => Promise<void>;
  /** Writes the document for saving and takes it as saved, as a save does. */
  save: () => string;
  destroy: () => Promise<void> | void;
}

type Mode = 'ours' | 'bare';

declare global {
  interface Window {
    __openBench?:
      | {
          ok: true;
          openMs: number;
          loadedMs: number;
          typingMs: number;
          typingTopMs: number;
          steady: Steady;
          saveMs: number;
          secondSaveMs: number;
          spreadSaveMs: number;
          /** The one-paragraph-edit save with the whole written text read back, as saves did before. */
          wholeSaveMs: number;
          saved: boolean;
          blocks: number;
        }
      | { ok: false; error: string };
  }
}

/**
 * Resolves with the time the next frame is laid out. The layout is forced
 * inside the frame's animation callback, before the editor's own work queued
 * for after the paint can run (that work would otherwise be counted).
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

/** Focus and typewriter mode on (ours only), and a key press before each typed character. */
let modes = { focusMode: false, typewriter: false };
let withModes = false;

/**
 * With the modes on, the first keystroke at a new place scrolls its line to
 * the middle: one is typed (and taken back) and the scroll waited for, so
 * the measures that follow are of keystrokes alone.
 */
async function centreFirst(view: EditorView): Promise<void> {
  if (!withModes) return;
  pressKey(view);
  view.dispatch(view.state.tr.insertText('x'));
  view.dispatch(view.state.tr.delete(view.state.selection.head - 1, view.state.selection.head));
  await new Promise((resolve) => setTimeout(resolve, 1000));
  await nextPaint();
}

/** The key press a typist's character comes with, for the modes that follow typing. */
function pressKey(view: EditorView): void {
  if (withModes) view.dom.dispatchEvent(new KeyboardEvent('keydown', { key: 'x', bubbles: true, cancelable: true }));
}

async function open(mode: Mode, text: string): Promise<Opened> {
  const root = mount();
  if (mode === 'ours') {
    const handle = await createEditor({ root, markdown: text, viewModes: modes });
    return {
      view: viewOf(handle)!,
      loaded: () => whenLoaded(handle),
      save: () => {
        const out = handle.exportForSave();
        out.commit();
        return out.markdown;
      },
      destroy: () => {
        handle.destroy();
        root.parentElement!.remove();
      },
    };
  }
  const editor = await Editor.make()
    .config((ctx) => {
      ctx.set(rootCtx, root);
      ctx.set(defaultValueCtx, text);
    })
    .use(commonmark)
    .use(gfm)
    .create();
  return {
    view: editor.action((ctx) => ctx.get(editorViewCtx)),
    loaded: () => Promise.resolve(),
    save: () => editor.action((ctx) => ctx.get(serializerCtx)(ctx.get(editorViewCtx).state.doc)),
    destroy: async () => {
      await editor.destroy();
      root.parentElement!.remove();
    },
  };
}

/**
 * Median time of one typed character in the middle of the document: the
 * transaction and the layout it causes.
 */
function typeInMiddle(view: EditorView): number {
  const doc = view.state.doc;
  let pos = 0;
  doc.forEach((child, offset, index) => {
    if (index <= doc.childCount / 2 && child.isTextblock) pos = offset + 1;
  });
  view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, pos)));
  const times: number[] = [];
  for (let i = 0; i < 15; i++) {
    const t = performance.now();
    pressKey(view);
    view.dispatch(view.state.tr.insertText('x'));
    void view.dom.getBoundingClientRect().height;
    times.push(performance.now() - t);
  }
  for (let i = 0; i < 15; i++) view.dispatch(view.state.tr.delete(view.state.selection.head - 1, view.state.selection.head));
  times.sort((a, b) => a - b);
  return times[times.length >> 1]!;
}

/**
 * Median time from one character typed at the top (the editor focused, the
 * caret in the first text block) to the next frame painted: what a keystroke
 * costs the window, frame work included. The engine's work on each frame
 * grows with the text rendered in the focused editor, wherever the caret is.
 */
async function typeAtTopToPaint(view: EditorView): Promise<number> {
  let pos = -1;
  view.state.doc.forEach((child, offset) => {
    if (pos < 0 && child.isTextblock && child.type.name !== 'frontmatter') pos = offset + 1;
  });
  if (pos < 0) return NaN;
  view.focus();
  view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, pos)).scrollIntoView());
  await nextPaint();
  await centreFirst(view);
  const times: number[] = [];
  for (let i = 0; i < 7; i++) {
    const t = performance.now();
    pressKey(view);
    view.dispatch(view.state.tr.insertText('x'));
    await nextPaint();
    times.push(performance.now() - t);
  }
  for (let i = 0; i < 7; i++) view.dispatch(view.state.tr.delete(view.state.selection.head - 1, view.state.selection.head));
  await nextPaint();
  times.sort((a, b) => a - b);
  return times[times.length >> 1]!;
}

interface Steady {
  /** Keystroke (when the typist pressed it) to the next frame painted, median and 95th percentile. */
  p50: number;
  p95: number;
  /** How far behind the typist the last keystroke was taken in. */
  backlogMs: number;
}

/**
 * Types 80 characters at 40 a second into the paragraph nearest the middle,
 * each keystroke due 25 ms after the one before, as a typist who does not
 * wait for the screen: a keystroke is taken in when the main thread is free,
 * and its latency runs from when it was due to the next frame laid out after
 * it. A main thread that cannot keep up shows as a backlog at the end.
 */
async function typeSteadily(view: EditorView): Promise<Steady> {
  const end = paragraphEnd(view, 0.5);
  view.focus();
  view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, end)).scrollIntoView());
  await nextPaint();
  await centreFirst(view);
  const count = 80;
  const interval = 25;
  const painted: Promise<number>[] = [];
  let backlogMs = 0;
  const start = performance.now() + interval;
  for (let i = 0; i < count; i++) {
    const due = start + i * interval;
    const wait = due - performance.now();
    if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
    backlogMs = Math.max(0, performance.now() - due);
    pressKey(view);
    view.dispatch(view.state.tr.insertText('x'));
    painted.push(nextFrameLaidOut().then((at) => at - due));
  }
  const latencies = (await Promise.all(painted)).sort((a, b) => a - b);
  for (let i = 0; i < count; i++) view.dispatch(view.state.tr.delete(view.state.selection.head - 1, view.state.selection.head));
  await nextPaint();
  return {
    p50: latencies[latencies.length >> 1]!,
    p95: latencies[Math.min(latencies.length - 1, Math.floor(latencies.length * 0.95))]!,
    backlogMs,
  };
}

/**
 * A paragraph a user types into: one that starts with text. (A link reference
 * definition is kept as a paragraph holding its source; text typed after it
 * would make it no definition at all.)
 */
function isTextParagraph(node: Node): boolean {
  return node.type.name === 'paragraph' && node.firstChild?.isText === true;
}

/** The end of the text paragraph nearest `fraction` of the way through the document. */
function paragraphEnd(view: EditorView, fraction: number): number {
  const doc = view.state.doc;
  let end = -1;
  doc.forEach((child, offset, index) => {
    if (isTextParagraph(child) && (end < 0 || index <= doc.childCount * fraction)) {
      end = offset + child.nodeSize - 1;
    }
  });
  return end;
}

/** Types a word at the end of the paragraph nearest `fraction` of the way through the document. */
function editParagraph(view: EditorView, fraction: number, word: string): string {
  const end = paragraphEnd(view, fraction);
  view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, end)).insertText(` ${word}`));
  return word;
}

/** Types a word at the end of every tenth top-level paragraph, in one transaction. */
function editEveryTenth(view: EditorView, word: string): void {
  const ends: number[] = [];
  let seen = 0;
  view.state.doc.forEach((child, offset) => {
    if (!isTextParagraph(child)) return;
    if (seen++ % 10 === 0) ends.push(offset + child.nodeSize - 1);
  });
  const tr = view.state.tr;
  // From the end, so earlier positions stay where they were.
  for (const end of ends.reverse()) tr.insertText(` ${word}`, end);
  view.dispatch(tr);
}

/**
 * A one-paragraph edit of `text` written back twice over the table read from
 * it: reading back only the changed stretches (as a save does), and reading
 * back the whole text. The times of both, the first after the style was
 * sniffed (as the editor does ahead of the first save).
 */
function writeBackSideBySide(text: string): { localMs: number; wholeMs: number } {
  const parsed = parseMdast(text, { captureRawSource: true });
  const doc = mdastToDoc(editorSchema, parsed.tree as unknown as MdastNode);
  const table = buildRawSourceTable(parsed.capture!, doc)!;
  let index = Math.floor(doc.childCount / 2);
  while (index < doc.childCount - 1 && !isTextParagraph(doc.child(index))) index++;
  const paragraph = doc.child(index);
  const edited = doc.replace(
    0,
    doc.content.size,
    new Slice(
      doc.content.replaceChild(index, paragraph.copy(paragraph.content.append(Fragment.from(editorSchema.text(' zqxside'))))),
      0,
      0,
    ),
  );
  writeBackVerbatim(table, doc, new Map());
  let t = performance.now();
  writeBackVerbatim(table, edited, new Map());
  const localMs = performance.now() - t;
  t = performance.now();
  writeBackVerbatim(table, edited, new Map(), { readBack: 'whole' });
  return { localMs, wholeMs: performance.now() - t };
}

/** The time one save takes, and whether the saved text has the word. */
function timedSave(opened: Opened, word: string): { ms: number; saved: boolean } {
  const t = performance.now();
  const saved = opened.save();
  return { ms: performance.now() - t, saved: saved.includes(word) };
}

async function run(): Promise<void> {
  const params = new URLSearchParams(location.search);
  const mode = (params.get('mode') ?? 'ours') as Mode;
  const kind = (params.get('kind') ?? 'plain') as DocumentKind;
  const bytes = Number(params.get('bytes') ?? 1 << 20);
  const seed = Number(params.get('seed') ?? 7);
  // Only the one-paragraph saves: the other measures take minutes at 10 MB.
  const quick = params.get('quick') === '1';
  // "1" for both modes, else the one named.
  const asked = mode === 'ours' ? (params.get('modes') ?? '0') : '0';
  modes = { focusMode: asked === '1' || asked === 'focus', typewriter: asked === '1' || asked === 'typewriter' };
  withModes = modes.focusMode || modes.typewriter;
  const text = benchDocument(kind, bytes, seed);

  // Warm the code paths on a small document first, as the app has by the
  // time a user opens a large one.
  const warm = await open(mode, benchDocument(kind, 32 * 1024, seed + 1));
  await nextPaint();
  await warm.destroy();
  await nextPaint();

  const t0 = performance.now();
  const opened = await open(mode, text);
  const openMs = (await nextFrameLaidOut()) - t0;
  await opened.loaded();
  await nextPaint();
  const loadedMs = performance.now() - t0;

  const typingMs = typeInMiddle(opened.view);
  const typingTopMs = await typeAtTopToPaint(opened.view);
  const steady = await typeSteadily(opened.view);
  const first = timedSave(opened, editParagraph(opened.view, 0.5, 'zqxedit'));
  const second = timedSave(opened, editParagraph(opened.view, 0.25, 'zqxagain'));
  let spread = { ms: NaN, saved: true };
  if (!quick) {
    editEveryTenth(opened.view, 'zqxspread');
    spread = timedSave(opened, 'zqxspread');
  }
  const side = mode === 'ours' && !quick ? writeBackSideBySide(text) : { localMs: NaN, wholeMs: NaN };
  window.__openBench = {
    ok: true,
    openMs,
    loadedMs,
    typingMs,
    typingTopMs,
    steady,
    saveMs: first.ms,
    secondSaveMs: second.ms,
    spreadSaveMs: spread.ms,
    wholeSaveMs: side.wholeMs,
    saved: first.saved && second.saved && spread.saved,
    blocks: opened.view.state.doc.childCount,
  };
}

run().catch((error: unknown) => {
  window.__openBench = { ok: false, error: String((error as Error)?.stack ?? error) };
});
