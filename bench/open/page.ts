// The benchmark page: opens one generated document in our editor or in a bare
// Milkdown editor (CommonMark + GFM presets), measures the time from the call
// to the first frame laid out (the first paint) and to the whole document being in the editor (ours
// appends long documents in steps after the first paint), then edits one
// paragraph in the middle and measures a save; typing one character in the
// middle is timed as well. The parameters come from the query string; the result is left in
// window.__openBench for the runner to collect.

import type { EditorView } from "@milkdown/kit/prose/view";
import { TextSelection } from "@milkdown/kit/prose/state";
import { Editor, defaultValueCtx, editorViewCtx, rootCtx, serializerCtx } from "@milkdown/kit/core";
import { commonmark } from "@milkdown/kit/preset/commonmark";
import { gfm } from "@milkdown/kit/preset/gfm";
import { createEditor } from "../../web/src/editor/index";
import { viewOf, whenLoaded } from "../../web/src/editor/factory/createEditor";
import type { DocumentKind } from "./documents";
import { benchDocument } from "./documents";

interface Opened {
  view: EditorView;
  /** Resolves once the whole document is in the editor. */
  loaded: () => Promise<void>;
  save: () => string;
  destroy: () => Promise<void> | void;
}

type Mode = "ours" | "bare";

declare global {
  interface Window {
    __openBench?: { ok: true; openMs: number; loadedMs: number; typingMs: number; typingTopMs: number; saveMs: number; saved: boolean; blocks: number } | { ok: false; error: string };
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

/** Resolves once the next frame has been painted and queued work has run. */
function nextPaint(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
}

function mount(): HTMLElement {
  const scroller = document.createElement("div");
  scroller.style.cssText = "position:fixed;inset:0;overflow:auto;font:16px/1.6 sans-serif";
  const root = document.createElement("div");
  root.style.cssText = "max-width:760px;margin:0 auto;padding:24px";
  scroller.appendChild(root);
  document.body.appendChild(scroller);
  return root;
}

async function open(mode: Mode, text: string): Promise<Opened> {
  const root = mount();
  if (mode === "ours") {
    const handle = await createEditor({ root, markdown: text });
    return {
      view: viewOf(handle)!,
      loaded: () => whenLoaded(handle),
      save: () => handle.exportForSave().markdown,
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
    view.dispatch(view.state.tr.insertText("x"));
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
    if (pos < 0 && child.isTextblock && child.type.name !== "frontmatter") pos = offset + 1;
  });
  if (pos < 0) return NaN;
  view.focus();
  view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, pos)).scrollIntoView());
  await nextPaint();
  const times: number[] = [];
  for (let i = 0; i < 7; i++) {
    const t = performance.now();
    view.dispatch(view.state.tr.insertText("x"));
    await nextPaint();
    times.push(performance.now() - t);
  }
  for (let i = 0; i < 7; i++) view.dispatch(view.state.tr.delete(view.state.selection.head - 1, view.state.selection.head));
  await nextPaint();
  times.sort((a, b) => a - b);
  return times[times.length >> 1]!;
}

/** Types a word at the end of the paragraph nearest the middle of the document. */
function editMiddle(view: EditorView): string {
  const doc = view.state.doc;
  let pos = -1;
  let end = -1;
  doc.forEach((child, offset, index) => {
    if (child.type.name === "paragraph" && child.content.size > 0 && (pos < 0 || index <= doc.childCount / 2)) {
      pos = offset;
      end = offset + child.nodeSize - 1;
    }
  });
  const word = " zqxedit";
  view.dispatch(view.state.tr.setSelection(TextSelection.create(doc, end)).insertText(word));
  return word.trim();
}

async function run(): Promise<void> {
  const params = new URLSearchParams(location.search);
  const mode = (params.get("mode") ?? "ours") as Mode;
  const kind = (params.get("kind") ?? "plain") as DocumentKind;
  const bytes = Number(params.get("bytes") ?? 1 << 20);
  const seed = Number(params.get("seed") ?? 7);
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
  const word = editMiddle(opened.view);
  const t1 = performance.now();
  const saved = opened.save();
  const saveMs = performance.now() - t1;
  window.__openBench = { ok: true, openMs, loadedMs, typingMs, typingTopMs, saveMs, saved: saved.includes(word), blocks: opened.view.state.doc.childCount };
}

run().catch((error: unknown) => {
  window.__openBench = { ok: false, error: String((error as Error)?.stack ?? error) };
});
