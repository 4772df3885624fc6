import { useEffect, useRef } from "react";
import type { ComposedApp } from "../app/compose";
import { errorText, translate } from "../i18n/translate";
import type { SourceEditorHandle } from "../source/types";
import { handleSourceRightClick } from "../contextMenu/sourceMenu";

export type SourceHostApp = Pick<ComposedApp, "loadSourceEditor" | "sourceEditors" | "notify" | "assetOptions" | "isBlocked">;

export interface SourceHostProps {
  readonly app: SourceHostApp;
  readonly docId: string;
  readonly initialText: string;
  readonly plain: boolean;
  readonly typewriter: boolean;
  readonly hidden: boolean;
  onReady(editor: SourceEditorHandle): void;
  onError?(error: unknown): void;
  onDocChange(): void;
  onStateChange(): void;
  /** Image files pasted into the editor; the asset manager's insertion by default. */
  onPasteImages?(files: File[]): void;
}

/**
 * Loads the source editor's module on first use, builds the editor once for
 * the host's lifetime, registers it when it is ready and destroys it with the
 * host. The callbacks always reach the latest props.
 */
export function SourceHost(props: SourceHostProps) {
  const { app, docId, initialText, plain, typewriter, hidden } = props;
  const root = useRef<HTMLDivElement>(null);
  const editor = useRef<SourceEditorHandle | null>(null);
  const latest = useRef(props);
  latest.current = props;

  useEffect(() => {
    const element = root.current;
    if (!element) return;
    let alive = true;
    app
      .loadSourceEditor()
      .then((create) => {
        if (!alive) return;
        const { clipboardImages } = app.assetOptions(docId);
        const built = create({
          parent: element,
          text: initialText,
          plain,
          typewriter: latest.current.typewriter,
          onDocChange: () => {
            if (alive) latest.current.onDocChange();
          },
          onStateChange: () => {
            if (alive) latest.current.onStateChange();
          },
          onPasteImages: (files) => {
            if (!alive) return;
            const { onPasteImages } = latest.current;
            if (onPasteImages) onPasteImages(files);
            else app.assetOptions(docId).onPasteImages(files);
          },
          // The system's pastes are asked about natively, as in the WYSIWYG editor.
          ...(clipboardImages ? { clipboardImages } : {}),
        });
        editor.current = built;
        app.sourceEditors.set(docId, built);
        latest.current.onReady(built);
      })
      .catch((err: unknown) => {
        console.error("[Quelnor] The source editor failed to load", err);
        if (!alive) return;
        app.notify(translate("app.loadFailed", { error: errorText(err) }));
        latest.current.onError?.(err);
      });
    return () => {
      alive = false;
      const built = editor.current;
      editor.current = null;
      if (!built) return;
      app.sourceEditors.delete(docId, built);
      built.destroy();
    };
    // One editor per host: later text reaches it through the editor itself.
  }, [app, docId]);

  useEffect(() => {
    editor.current?.setTypewriter(typewriter);
  }, [typewriter]);

  // A right click opens the text menu of the source editor at the pointer.
  useEffect(() => {
    const element = root.current;
    if (!element) return;
    const onContextMenu = (event: MouseEvent) =>
      handleSourceRightClick(event, { docId, isBlocked: app.isBlocked, editor: () => editor.current });
    element.addEventListener("contextmenu", onContextMenu);
    return () => element.removeEventListener("contextmenu", onContextMenu);
  }, [app, docId]);

  return <div ref={root} className={plain ? "source-root plain-text" : "source-root"} hidden={hidden} />;
}
