import { useEffect, useRef, useState, type CSSProperties } from "react";
import { useStore } from "zustand";
import type { ComposedApp } from "../app/compose";
import { PRODUCT_NAME } from "../app/product";
import { FindBar } from "../find/FindBar";
import { ChangePills } from "../live/ChangePills";
import { PanelIcon } from "../sidebar/icons";
import { HeadButton, Sidebar } from "../sidebar/Sidebar";
import { DefaultAppCard } from "../sidebar/DefaultAppCard";
import { cardWanted } from "../app/defaultApp";
import { ExternalChangeBar } from "../live/ExternalChangeBar";
import { Toasts } from "../toast/Toasts";
import { ViewerOverlay } from "../viewer/ViewerOverlay";
import { EditorPane } from "./EditorPane";
import { SplitDivider, useNarrowStackClose } from "./SplitDivider";
import { SPLIT_DEFAULT_RATIO } from "./splitView";
import { TabBar } from "./TabBar";
import { useTabSplitDrop } from "./tabSplitDrop";
import { TableMenu } from "../contextMenu/TableMenu";
import { EditorContextMenu } from "../contextMenu/EditorContextMenu";
import { SourceContextMenu } from "../contextMenu/SourceContextMenu";
import { catalogueView } from "../contextMenu/services";
import { shortcutText } from "../commands/catalogue";
import { SkinPanel } from "../appearance/SkinPanel";
import { ToolbarSlot } from "../toolbar/ToolbarSlot";
import { StatusCorner, useStatusCornerShown } from "../status/StatusCorner";
import "./shell.css";

/**
 * The window's content: the sidebar beside the tab bar over one pane per open
 * document, the external-change bar and pills, the toasts and the viewer
 * overlay. The window's own title bar carries the title and the window
 * buttons, so the page keeps no room for them.
 */
export function App({ app }: { app: ComposedApp }) {
  const docs = useStore(app.documents, (s) => s.docs);
  const activeId = useStore(app.documents, (s) => s.activeId);
  const split = useStore(app.documents, (s) => s.split);
  const menuReady = useStore(app.menuState, (s) => s.ready);
  const sidebarVisible = useStore(app.sidebar, (s) => s.visible);
  const defaultAppCard = useStore(app.defaultApp.store, cardWanted);

  useEffect(() => app.start(), [app]);
  const cornerShown = useStatusCornerShown({ documents: app.documents, prefs: app.viewPrefs, wordCount: app.wordCount });

  const stack = useRef<HTMLElement>(null);
  const [ratio, setRatio] = useState(SPLIT_DEFAULT_RATIO);
  // Every split starts in the middle.
  useEffect(() => {
    if (!split) setRatio(SPLIT_DEFAULT_RATIO);
  }, [split]);
  useNarrowStackClose(stack, split !== null, () => app.documents.getState().closeSplit());

  const area = useRef<HTMLDivElement>(null);
  const renamingId = useStore(app.tabMenu.renaming, (s) => s.id);
  const splitDrop = useTabSplitDrop(
    area,
    (id) => app.tabMenu.splitPossible(id),
    (id) => {
      app.documents.getState().openInSplit(id);
      app.focusActive();
    },
  );

  const { documentFiles } = app;
  const shownIds = split ? [split.left, split.right] : activeId === null ? [] : [activeId];

  return (
    <>
      <div className="app" data-menu={menuReady ? "ready" : undefined}>
        <h1 id="app-title" className="visually-hidden">
          {PRODUCT_NAME}
        </h1>
        {/* The update card joins the sidebar's footer below the default-app
            card, which stays away while the update card shows something. */}
        <Sidebar
          tree={app.treeActions}
          outline={app.outline}
          search={app.searchUi}
          newDoc={() => documentFiles.newDoc()}
          openDoc={() => void documentFiles.openFile().then(() => app.focusActive())}
          footer={
            sidebarVisible && defaultAppCard ? (
              <DefaultAppCard onSetDefault={() => void app.defaultApp.setDefault()} onClose={() => app.defaultApp.close()} />
            ) : undefined
          }
        />
        <div className="main">
          <div className="main-head">
            {!sidebarVisible && (
              <HeadButton
                label="sidebar.expand"
                shortcut="Ctrl+Shift+L"
                className="sidebar-show"
                onClick={() => app.sidebar.getState().toggleVisible()}
              >
                <PanelIcon />
              </HeadButton>
            )}
            <TabBar
              docs={docs}
              activeId={activeId}
              split={split}
              onSelect={(id) => app.documents.getState().setActive(id)}
              onMove={(id, index) => app.documents.getState().moveDoc(id, index)}
              renamingId={renamingId}
              onRenameCommit={(id, name, via) => app.tabMenu.commitRename(id, name, via)}
              onRenameCancel={(id) => app.tabMenu.cancelRename(id)}
              splitDrop={splitDrop.handlers}
              onContextMenu={(id, at) => void app.tabMenu.show(id, at)}
              onClose={(id) => void documentFiles.closeDoc(id).then(() => app.focusActive())}
              onNew={() => documentFiles.newDoc()}
            />
          </div>
          <ToolbarSlot app={app} />
          <FindBar find={app.find} />
          {!split && activeId !== null && <ExternalChangeBar documents={app.documents} docId={activeId} controller={app.liveReload} />}
          <div className="editor-area" ref={area}>
            <main
              ref={stack}
              className="editor-stack"
              data-split={split ? "true" : undefined}
              style={split ? ({ "--split-left": `${ratio * 100}%` } as CSSProperties) : undefined}
            >
              {docs.map((doc) => (
                <EditorPane
                  key={doc.id}
                  app={app}
                  doc={doc}
                  active={doc.id === activeId}
                  shown={shownIds.includes(doc.id)}
                  side={split?.left === doc.id ? "left" : split?.right === doc.id ? "right" : undefined}
                />
              ))}
              {split && (
                <SplitDivider
                  stack={stack}
                  onRatio={setRatio}
                  onClose={(survivor) => {
                    app.documents.getState().closeSplit(survivor);
                    app.focusActive();
                  }}
                />
              )}
            </main>
            <ChangePills documents={app.documents} pills={app.changePills} />
            {splitDrop.shown && <div className="split-drop-zone" />}
          </div>
          <StatusCorner
            documents={app.documents}
            prefs={app.viewPrefs}
            wordCount={app.wordCount}
            leaveSource={(id) => {
              if (!app.isBlocked() && app.sourceMode.inSourceMode(id)) app.sourceMode.leave(id);
            }}
          />
        </div>
      </div>
      <TableMenu services={app.tableMenuServices} glyphs={shortcutText} ask={app.askTableLoss} />
      <EditorContextMenu catalogue={catalogueView} services={app.contextMenuServices} />
      <SourceContextMenu services={app.sourceMenuServices} glyphs={shortcutText} />
      <Toasts store={app.toasts} raised={cornerShown} />
      <ViewerOverlay activeDocument={activeId} onDocumentChanged={() => app.focusActive()} />
      <SkinPanel onClosed={() => app.focusActive()} />
    </>
  );
}
