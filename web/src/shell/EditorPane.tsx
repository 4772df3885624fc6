import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { useStore } from "zustand";
import type { DocRecord } from "../documents/documentStore";
import { errorText, translate } from "../i18n/translate";
import { ExternalChangeBar } from "../live/ExternalChangeBar";
import type { ComposedApp } from "../app/compose";
import type { PaneEditor } from "../app/editorContract";
import { createPortal } from "react-dom";
import { handleEditorRightClick, showEditorMenu } from "../contextMenu/editorMenu";
import { tableMenuHook } from "../contextMenu/tableMenu";
import { TableBar } from "../editor/tables/TableBar";
import type { TableInfo } from "../editor/factory/types";
import type { SlashMenuReport } from "../editor/factory/types";
import { SlashMenu } from "./SlashMenu";
import { SourceHost } from "./SourceHost";
import { viewModeStore } from "../editor/viewModes/modeSwitch";

type PaneApp = Pick<
  ComposedApp,
  | "documents"
  | "wysiwygEditors"
  | "sourceEditors"
  | "loadSourceEditor"
  | "sourceMode"
  | "createEditor"
  | "liveReload"
  | "notify"
  | "outline"
  | "edited"
  | "assetOptions"
  | "askTableLoss"
  | "isBlocked"
>;

/** Nothing but an editor (or nothing at all) has the keyboard focus. */
function focusIsFree(element: HTMLElement): boolean {
  const active = element.ownerDocument.activeElement;
  return active === null || active === element.ownerDocument.body || active.closest(".editor-pane") !== null;
}

interface HostProps {
  readonly app: PaneApp;
  readonly docId: string;
  readonly initial: string;
  readonly path: string | null;
  /** Not shown: the source editor stands in for it. */
  readonly hidden: boolean;
  /** Shown but not to be used: the source editor is on its way. */
  readonly frozen: boolean;
  onReady(): void;
}

/**
 * Builds the WYSIWYG editor for one generation of a document (the pane keys
 * it by generation, so a new one rebuilds it), registers it once it is ready
 * and destroys it with the pane. A build that finishes after the pane is gone
 * is destroyed at once.
 */
function WysiwygHost({ app, docId, initial, path, hidden, frozen, onReady }: HostProps) {
  const root = useRef<HTMLDivElement>(null);
  const editor = useRef<PaneEditor | null>(null);
  const latestPath = useRef(path);
  latestPath.current = path;
  const latestReady = useRef(onReady);
  latestReady.current = onReady;
  const [slashMenu, setSlashMenu] = useState<SlashMenuReport | null>(null);
  // The caret's table (for the table bar), kept only when it changed.
  const [table, setTable] = useState<{ key: string; info: TableInfo } | null>(null);
  const [built, setBuilt] = useState<PaneEditor | null>(null);
  const focusMode = useStore(viewModeStore, (s) => s.focusMode);
  const typewriter = useStore(viewModeStore, (s) => s.typewriter);
  const latestModes = useRef({ focusMode, typewriter });
  latestModes.current = { focusMode, typewriter };

  useEffect(() => {
    const element = root.current;
    if (!element) return;
    let alive = true;
    const actions = () => app.documents.getState();
    app
      .createEditor({
        ...app.assetOptions(docId),
        root: element,
        markdown: initial,
        docPath: latestPath.current,
        viewModes: latestModes.current,
        onDirtyChange: (dirty) => {
          if (alive) actions().setDirty(docId, dirty);
        },
        onStateChange: () => {
          if (!alive) return;
          if (actions().activeId === docId) app.outline.request();
          const info = editor.current?.getActiveState().table ?? null;
          const key = info ? JSON.stringify(info) : "";
          setTable((was) => ((was?.key ?? "") === key ? was : info ? { key, info } : null));
        },
        onDocChange: () => {
          if (alive) app.edited(docId);
        },
        onSlashMenu: (menu) => {
          if (alive) setSlashMenu(menu);
        },
      })
      .then(
        (built) => {
          if (!alive) {
            built.destroy();
            return;
          }
          editor.current = built;
          setBuilt(built);
          // The path may have changed while the editor was being built.
          if (latestPath.current !== path) built.setDocPath(latestPath.current);
          built.setViewModes?.(latestModes.current);
          app.wysiwygEditors.set(docId, built);
          actions().setReady(docId, built.exportOriginal());
          // A new editor of the active document takes the caret, unless the
          // user is typing in a field outside the editors.
          if (actions().activeId === docId && focusIsFree(element)) built.focus();
          latestReady.current();
        },
        (err: unknown) => {
          console.error("[Quelnor] The editor failed to load", err);
          if (alive) app.notify(translate("app.loadFailed", { error: errorText(err) }));
        },
      );
    return () => {
      alive = false;
      const built = editor.current;
      editor.current = null;
      if (!built) return;
      app.wysiwygEditors.delete(docId, built);
      built.destroy();
    };
    // One editor per generation: later text reaches it through the editor itself.
  }, [app, docId]);

  useEffect(() => {
    editor.current?.setDocPath(path);
  }, [path]);

  useEffect(() => {
    editor.current?.setViewModes?.({ focusMode, typewriter });
  }, [focusMode, typewriter]);

  // A right click in a table opens the table menu, elsewhere the editor's
  // menu for what lies under the pointer.
  useEffect(() => {
    const element = root.current;
    if (!element) return;
    const tableMenu = tableMenuHook(() => editor.current);
    const contextAt = (x: number, y: number, target: EventTarget | null) => editor.current?.contextMenuAt?.(x, y, target) ?? null;
    const onContextMenu = (event: MouseEvent) =>
      handleEditorRightClick(event, { tableMenu, isBlocked: app.isBlocked, contextAt, show: showEditorMenu });
    element.addEventListener("contextmenu", onContextMenu);
    return () => element.removeEventListener("contextmenu", onContextMenu);
  }, [app]);

  return (
    <>
      <div ref={root} className="editor-root" hidden={hidden} inert={hidden || frozen} />
      {slashMenu && !hidden && !frozen && <SlashMenu menu={slashMenu} />}
      {built &&
        table &&
        root.current &&
        !hidden &&
        !frozen &&
        createPortal(<TableBar editor={built} info={table.info} content={root.current} ask={app.askTableLoss} />, root.current)}
    </>
  );
}

export interface EditorPaneProps {
  readonly app: PaneApp;
  readonly doc: DocRecord;
  readonly active: boolean;
  readonly shown: boolean;
  readonly side: "left" | "right" | undefined;
}

/**
 * The editors of one document: plain-text documents only ever have the
 * source editor; others have their WYSIWYG editor, and in source mode the
 * source editor beside it. Until the source editor is ready the WYSIWYG
 * editor stays in view but frozen; then it is hidden, kept alive for the way
 * back.
 */
function PaneEditors({ app, doc, active }: { app: PaneApp; doc: DocRecord; active: boolean }) {
  const [sourceReady, setSourceReady] = useState(false);
  const typewriter = useStore(viewModeStore, (s) => s.typewriter);
  const plain = doc.kind === "text";
  const inSource = doc.mode === "source";
  const id = doc.id;

  // Leaving source mode resets the readiness for the next time.
  useEffect(() => {
    if (!inSource) setSourceReady(false);
  }, [inSource]);

  // The view just shown takes the caret where the switch left it.
  useLayoutEffect(() => {
    if (plain || (inSource && !sourceReady)) return;
    app.sourceMode.settle(id);
    if (!active) return;
    const editor = inSource ? app.sourceEditors.get(id) : app.wysiwygEditors.get(id);
    if (editor && focusIsFree(document.body)) editor.focus();
    // Only the switch itself moves the caret; the pane becoming active does not.
  }, [app, id, plain, inSource, sourceReady]);

  const sourceHost = (text: string) => (
    <SourceHost
      app={app}
      docId={id}
      initialText={text}
      plain={plain}
      typewriter={typewriter}
      hidden={!plain && !sourceReady}
      onReady={(editor) => {
        if (plain) {
          app.documents.getState().setReady(id, editor.getText());
          if (app.documents.getState().activeId === id && focusIsFree(document.body)) editor.focus();
          return;
        }
        setSourceReady(true);
      }}
      onDocChange={() => {
        app.sourceMode.sourceChanged(id);
        app.edited(id);
      }}
      onStateChange={() => {
        if (app.documents.getState().activeId === id) app.outline.request();
      }}
      onPasteImages={(files) => app.assetOptions(id).onPasteImages(files)}
    />
  );

  if (plain) return sourceHost(doc.sourceBase ?? doc.initial);
  return (
    <>
      <WysiwygHost
        key={doc.generation}
        app={app}
        docId={id}
        initial={doc.initial}
        path={doc.path}
        hidden={inSource && sourceReady}
        frozen={inSource && !sourceReady}
        onReady={() => app.sourceMode.settle(id)}
      />
      {inSource && sourceHost(doc.sourceBase ?? doc.initial)}
    </>
  );
}

/** One open document's pane; panes not shown stay alive but hidden and inert. */
export function EditorPane({ app, doc, active, shown, side }: EditorPaneProps) {
  return (
    <section
      className="editor-pane"
      data-doc-id={doc.id}
      data-active={active || undefined}
      data-shown={shown || undefined}
      data-side={side}
      data-ready={doc.ready || undefined}
      data-mode={doc.kind === "text" ? "plain" : doc.mode}
      inert={!shown}
      onMouseDownCapture={() => {
        // In a split, pressing inside the other side makes its document active.
        if (shown && !active) app.documents.getState().setActive(doc.id);
      }}
    >
      {side && <ExternalChangeBar documents={app.documents} docId={doc.id} controller={app.liveReload} />}
      <PaneEditors app={app} doc={doc} active={active} />
    </section>
  );
}
