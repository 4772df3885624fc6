// The toolbar as the window shows it: the active document's state, the View
// switch, the format painter and the window's full-screen state. Each store
// is read through a narrow selector, so a keystroke that leaves the caret's
// formatting as it was redraws nothing here.
import { useCallback } from "react";
import { useStore } from "zustand";
import type { ComposedApp } from "../app/compose";
import { Toolbar } from "./Toolbar";

export function ToolbarSlot({ app }: { app: ComposedApp }) {
  const { toolbar } = app;
  const state = useStore(toolbar.activeState, (s) => s.state);
  const activeId = useStore(app.documents, (s) => s.activeId);
  const kind = useStore(app.documents, (s) => s.docs.find((d) => d.id === s.activeId)?.kind ?? null);
  const mode = useStore(app.documents, (s) => s.docs.find((d) => d.id === s.activeId)?.mode ?? null);
  const hidden = useStore(app.viewPrefs.store, (s) => !s.toolbar);
  const painting = useStore(app.formatPainter.state, (s) => s.painting);
  const fullScreen = useStore(toolbar.fullScreen, (s) => s.on);
  const linkRequest = useStore(toolbar.linkRequests, (s) => s.count);
  const focusEditor = useCallback(() => app.focusActive(), [app]);
  return (
    <Toolbar
      state={state}
      docKey={activeId}
      run={toolbar.run}
      focusEditor={focusEditor}
      painting={painting}
      onTogglePainter={() => void app.formatPainter.toggle()}
      fullScreen={fullScreen}
      setFullScreen={toolbar.setFullScreen}
      onInsertImage={toolbar.insertImage}
      onInsertAttachment={toolbar.insertAttachment}
      sourceMode={kind === "markdown" && mode === "source"}
      plainText={kind === "text"}
      hidden={hidden}
      linkRequest={linkRequest}
      onMenuOpenChange={toolbar.setMenuOpen}
    />
  );
}
