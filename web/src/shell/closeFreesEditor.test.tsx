// Closing a document lets go of everything its editor held. The composed
// window runs with the real editor over fake files: a document is opened,
// worked on and closed through the document flows, as the tab's close button
// does it, and afterwards nothing may keep its editor, view or document from
// being collected. Each one kept would stay for the rest of the session, one
// per document opened and closed.
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { EditorView } from "@milkdown/kit/prose/view";
import { composeApp, type AppServices, type ComposedApp } from "../app/compose";
import type { PaneEditorOptions } from "../app/editorContract";
import type { DocChanged } from "../ipc/watch";
import { setLocale } from "../i18n";
import { createEditor } from "../editor";
import { viewOf, whenLoaded } from "../editor/factory/createEditor";
import type { EditorHandle } from "../editor";
import { createToastStore } from "../toast/toastStore";
import { App } from "./App";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const gc = (globalThis as { gc?: () => void }).gc;
if (!gc)
  console.warn(
    "closeFreesEditor.test: skipped, the garbage collector is not exposed (run with NODE_OPTIONS=--expose-gc, as `npm test` does)",
  );

const PATH = "/d/notes.md";
const SHORT = "# Notes\n\nFirst paragraph.\n\n- one\n- two\n";
/** Long enough to be opened in steps and shown through the block window. */
const LONG = Array.from({ length: 3000 }, (_, i) => `## Part ${i}\n\nSome text of part ${i}, long enough to count.\n`).join("\n");

interface Kept {
  editor: WeakRef<EditorHandle>;
  view: WeakRef<EditorView>;
  doc: WeakRef<object>;
  dom: WeakRef<HTMLElement>;
}

let container: HTMLElement;
let root: Root;
let app: ComposedApp;
let disk: Map<string, string>;
let kept: Kept[];
let emitDocChanged: (change: DocChanged) => void;

function services(): AppServices {
  const listening =
    <T,>(set: (handler: T) => void) =>
    async (handler: T) => {
      set(handler);
      return () => {};
    };
  const ignore = async () => () => {};
  return {
    files: {
      readText: async (path: string) => disk.get(path) ?? "",
      readDisk: async (path: string) => ({ kind: "text", text: disk.get(path) ?? "" }),
      writeText: async (path: string, text: string) => void disk.set(path, text),
      sameFile: async (a: string, b: string) => a === b,
      pickOpenFile: async () => null,
      pickSavePath: async () => null,
      pickFolder: async () => null,
      listDir: async () => [],
    },
    dialogs: {
      askSaveChanges: async () => "discard" as const,
      confirmOverwrite: async () => true,
      askMissing: async () => "cancel" as const,
      confirmTrash: async () => false,
    },
    tree: { setRoot: async () => null },
    lastFolder: { restore: async () => null, remember: async () => null },
    treeMenu: { build: async () => ({ popup: async () => null, close: async () => null }), listen: ignore },
    search: { search: async () => ({ files: [], total: 0, truncated: false, cancelled: false }) },
    shell: {
      takeOpenedFiles: async () => ({ paths: [], unsupported: [] }),
      onOpenFiles: ignore,
      quitViaKey: async () => false,
      showMainWindow: async () => null,
      allowMarkdown: async () => null,
    },
    window: {
      setTitle: async () => {},
      isVisible: async () => true,
      destroy: async () => null,
      onCloseRequested: ignore,
      onFocusChanged: ignore,
      onDragDrop: ignore,
    },
    assets: {
      imageUrl: (path: string) => `qelimg://localhost/${encodeURIComponent(path)}`,
      checkImageRoot: async () => null,
      untitledDir: async (id: string) => `/cache/untitled/${id}`,
      discardUntitled: async () => null,
    },
    wiki: { resolve: async () => null },
    clipboard: {
      writeText: async () => {},
      readText: async () => "",
      copyHtml: async () => {},
      copyImage: async () => 1,
      changeCount: async () => 1,
    },
    watch: {
      watchDocs: async () => {},
      onDocChanged: listening<(change: DocChanged) => void>((h) => (emitDocChanged = h)),
      onTreeChanged: ignore,
    },
    toasts: createToastStore(),
    // Only weak references are taken: the test itself must not keep the editor.
    createEditor: async (options: PaneEditorOptions) => {
      const editor = await createEditor(options);
      const view = viewOf(editor)!;
      kept.push({ editor: new WeakRef(editor), view: new WeakRef(view), doc: new WeakRef(view.state.doc), dom: new WeakRef(view.dom) });
      return editor;
    },
    buildMenu: async () => ({
      setRecentFiles: async () => {},
      setSourceMode: async () => {},
      setSplit: async () => {},
      setSourceModeEnabled: async () => {},
      setRevealEnabled: async () => {},
      setViewChecks: async () => {},
      setBlockKind: async () => {},
      setSkin: async () => {},
      setFullScreen: async () => {},
      setDefaultAppStatus: async () => {},
      dispose: () => {},
    }),
    isBlocked: () => false,
    storage: null,
  } as unknown as AppServices;
}

const settle = async () => {
  for (let i = 0; i < 4; i++) await act(async () => {});
};

const activeId = () => app.documents.getState().activeId!;

/** The view of the active document's editor, looked up afresh so no caller keeps it. */
function activeView(): EditorView {
  const view = viewOf(app.wysiwygEditors.get(activeId()) as EditorHandle);
  if (!view) throw new Error("no editor for the active document");
  return view;
}

/** Types at the end of the first text block, as the keyboard would. */
function typeWord(): void {
  const view = activeView();
  const end = view.state.doc.firstChild!.nodeSize - 1;
  view.dispatch(view.state.tr.insertText(" Kestrel", end));
  // Arrow keys ask whether the caret sits at the end of its text block.
  view.endOfTextblock("forward");
}

async function collected(ref: Kept): Promise<Record<keyof Kept, boolean>> {
  for (let i = 0; i < 10 && Object.values(ref).some((r) => r.deref() !== undefined); i++) {
    await new Promise((resolve) => setTimeout(resolve, 0));
    gc!();
  }
  return {
    editor: ref.editor.deref() === undefined,
    view: ref.view.deref() === undefined,
    doc: ref.doc.deref() === undefined,
    dom: ref.dom.deref() === undefined,
  };
}

beforeAll(() => {
  // jsdom lays nothing out.
  Element.prototype.scrollIntoView ??= function scrollIntoView() {};
});

beforeEach(async () => {
  setLocale("en");
  disk = new Map();
  kept = [];
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  app = composeApp(services());
  await act(async () => root.render(<App app={app} />));
  await settle();
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

type Work = (id: string) => Promise<void>;

const CASES: [string, string, Work][] = [
  [
    "edited and saved",
    SHORT,
    async (id) => {
      await act(async () => typeWord());
      await act(async () => void (await app.documentFiles.save(id)));
      expect(disk.get(PATH)).toContain("Kestrel");
    },
  ],
  [
    "a long document closed while it is still being loaded",
    LONG,
    async () => {
      expect(container.textContent).not.toContain("Part 2999");
    },
  ],
  [
    "a long document edited and saved once it is wholly loaded",
    LONG,
    async (id) => {
      await act(async () => whenLoaded(app.wysiwygEditors.get(id) as EditorHandle));
      await act(async () => typeWord());
      await act(async () => void (await app.documentFiles.save(id)));
    },
  ],
  [
    "closed while a change from disk is still highlighted",
    SHORT,
    async () => {
      await act(async () => emitDocChanged({ path: PATH, text: `${SHORT}\nAdded elsewhere.\n`, deleted: false }));
      expect(app.documents.getState().docs[0]?.diskText).toContain("Added elsewhere.");
    },
  ],
  [
    "edited, then discarded on close",
    SHORT,
    async () => {
      await act(async () => typeWord());
    },
  ],
];

// Long documents take a few seconds to load and save in jsdom.
describe.skipIf(!gc)("closing a document frees its editor", { timeout: 30_000 }, () => {
  it.each(CASES)("%s", async (_name, text, work) => {
    disk.set(PATH, text);
    await act(async () => app.documentFiles.openPath(PATH));
    await settle();
    const id = activeId();
    expect(app.documents.getState().docs.map((d) => d.path)).toEqual([PATH]);
    const ref = kept.at(-1)!;
    await work(id);

    await act(async () => void (await app.documentFiles.closeDoc(id)));
    await settle();
    expect(app.documents.getState().docs.map((d) => d.path)).toEqual([null]);
    expect(await collected(ref)).toEqual({ editor: true, view: true, doc: true, dom: true });
  });

  it("leaves the editor's element empty, so nothing still holding it holds the document's DOM", async () => {
    disk.set(PATH, SHORT);
    await act(async () => app.documentFiles.openPath(PATH));
    await settle();
    const dom = activeView().dom;
    expect(dom.childElementCount).toBeGreaterThan(0);
    await act(async () => void (await app.documentFiles.closeDoc(activeId())));
    expect(dom.isConnected).toBe(false);
    expect(dom.childNodes.length).toBe(0);
  });
});
