// The sidebar at the left of the window: its head (Files and Outline tabs,
// New, Open and Hide), the tree or the outline, the one-time tree hint, a
// footer the shell may fill, and the width handle.
import { useEffect, useRef, useState, type CSSProperties, type PointerEvent as ReactPointerEvent, type ReactNode } from "react";
import { useStore } from "zustand";
import { translate } from "../i18n/translate";
import type { MessageKey } from "../i18n/messageKey";
import type { FolderSearchUi } from "../folderSearch/FolderSearchViews";
import { FileTree, type TreeActions } from "./FileTree";
import { NewIcon, OpenIcon, PanelIcon } from "./icons";
import type { Outline } from "./outline";
import { OutlineView } from "./OutlineView";
import { DEFAULT_WIDTH, MAX_WIDTH, MIN_WIDTH, type SidebarStore, type SidebarTab } from "./sidebarStore";
import "./sidebar.css";

export const TREE_HINT_KEY = "quelnor.treeHintShown";
const HINT_MS = 8_000;
const HINT_GRACE_MS = 500;
const KEY_STEP = 16;

export interface SidebarProps {
  tree: TreeActions;
  outline: Outline;
  search?: FolderSearchUi;
  newDoc(): void;
  openDoc(): void;
  footer?: ReactNode;
}

/** A head button: its title names the shortcut, and a mouse press never takes the focus from the editor. */
export function HeadButton(props: { label: MessageKey; shortcut: string; className: string; onClick(): void; children: ReactNode }) {
  const name = translate(props.label);
  return (
    <button
      type="button"
      className={`head-button ${props.className}`}
      aria-label={name}
      title={translate("toolbar.withShortcut", { name, shortcut: props.shortcut })}
      onMouseDown={(e) => e.preventDefault()}
      onClick={props.onClick}
    >
      {props.children}
    </button>
  );
}

function SidebarHead({ sidebar, newDoc, openDoc }: { sidebar: SidebarStore; newDoc(): void; openDoc(): void }) {
  const tab = useStore(sidebar, (s) => s.tab);
  const tabButton = (which: SidebarTab, label: MessageKey) => (
    <button
      type="button"
      role="tab"
      className="sidebar-tab"
      aria-selected={tab === which}
      onMouseDown={(e) => e.preventDefault()}
      onClick={() => sidebar.getState().show(which)}
    >
      {translate(label)}
    </button>
  );
  return (
    <div className="sidebar-head">
      <div role="tablist" className="sidebar-tabs">
        {tabButton("files", "sidebar.files")}
        {tabButton("outline", "sidebar.outline")}
      </div>
      <div className="sidebar-head-fill" />
      <HeadButton label="sidebar.newDoc" shortcut="Ctrl+N" className="sidebar-new" onClick={newDoc}>
        <NewIcon />
      </HeadButton>
      <HeadButton label="sidebar.openDoc" shortcut="Ctrl+O" className="sidebar-open" onClick={openDoc}>
        <OpenIcon />
      </HeadButton>
      <HeadButton
        label="sidebar.collapse"
        shortcut="Ctrl+Shift+L"
        className="sidebar-hide"
        onClick={() => sidebar.getState().toggleVisible()}
      >
        <PanelIcon />
      </HeadButton>
    </div>
  );
}

/** Dragging follows the pointer from the width the drag started at; arrows step 16 px; a double click resets. */
function WidthHandle({ sidebar }: { sidebar: SidebarStore }) {
  const width = useStore(sidebar, (s) => s.width);
  const drag = useRef<{ pointer: number; x: number; width: number; end(): void } | null>(null);

  useEffect(() => () => drag.current?.end(), []);

  const start = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (event.button !== 0 || event.ctrlKey) return;
    event.preventDefault();
    const handle = event.currentTarget;
    const root = handle.ownerDocument.documentElement;
    const view = handle.ownerDocument.defaultView;
    const end = () => {
      if (drag.current === null) return;
      const { pointer } = drag.current;
      drag.current = null;
      root.classList.remove("sidebar-resizing");
      view?.removeEventListener("blur", end);
      if (handle.hasPointerCapture?.(pointer)) handle.releasePointerCapture(pointer);
    };
    drag.current?.end();
    drag.current = { pointer: event.pointerId, x: event.clientX, width: sidebar.getState().width, end };
    handle.setPointerCapture?.(event.pointerId);
    root.classList.add("sidebar-resizing");
    view?.addEventListener("blur", end);
  };

  const move = (event: ReactPointerEvent) => {
    const current = drag.current;
    if (current === null || event.pointerId !== current.pointer) return;
    sidebar.getState().setWidth(current.width + event.clientX - current.x);
  };

  const stop = () => drag.current?.end();

  return (
    <div
      role="separator"
      aria-orientation="vertical"
      aria-label={translate("sidebar.resize")}
      aria-valuemin={MIN_WIDTH}
      aria-valuemax={MAX_WIDTH}
      aria-valuenow={width}
      tabIndex={0}
      className="sidebar-resizer"
      onPointerDown={start}
      onPointerMove={move}
      onPointerUp={stop}
      onPointerCancel={stop}
      onLostPointerCapture={stop}
      onDoubleClick={() => sidebar.getState().setWidth(DEFAULT_WIDTH)}
      onKeyDown={(event) => {
        if (event.key !== "ArrowLeft" && event.key !== "ArrowRight") return;
        event.preventDefault();
        const state = sidebar.getState();
        state.setWidth(state.width + (event.key === "ArrowLeft" ? -KEY_STEP : KEY_STEP));
      }}
    />
  );
}

function hintShownBefore(): boolean {
  try {
    return window.localStorage.getItem(TREE_HINT_KEY) !== null;
  } catch {
    return true;
  }
}

/**
 * "Right-click to create…", once ever: after the user first opens a folder in
 * the dialog, as soon as the window has the focus; gone after 8 s or at a
 * pointer press that comes at least half a second later.
 */
function TreeHint({ sidebar }: { sidebar: SidebarStore }) {
  const wanted = useStore(sidebar, (s) => s.tab === "files" && s.root !== null && s.folderOpenedByUser && s.visible);
  const [shown, setShown] = useState(false);
  const [done, setDone] = useState(hintShownBefore);

  useEffect(() => {
    if (!wanted || done) return;
    let shownAt = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const hide = () => {
      setShown(false);
      setDone(true);
    };
    const onPress = () => {
      if (performance.now() - shownAt >= HINT_GRACE_MS) hide();
    };
    const show = () => {
      window.removeEventListener("focus", show);
      shownAt = performance.now();
      setShown(true);
      try {
        window.localStorage.setItem(TREE_HINT_KEY, "1");
      } catch {
        // Shown once more next time, then.
      }
      timer = setTimeout(hide, HINT_MS);
      window.addEventListener("pointerdown", onPress, true);
    };
    if (document.hasFocus()) show();
    else window.addEventListener("focus", show);
    return () => {
      window.removeEventListener("focus", show);
      window.removeEventListener("pointerdown", onPress, true);
      clearTimeout(timer);
    };
  }, [wanted, done]);

  if (!shown || !wanted) return null;
  return (
    <div className="tree-hint" role="status">
      {translate("sidebar.treeHint")}
    </div>
  );
}

export function Sidebar({ tree, outline, search, newDoc, openDoc, footer }: SidebarProps) {
  const { sidebar } = tree;
  const width = useStore(sidebar, (s) => s.width);
  const visible = useStore(sidebar, (s) => s.visible);
  const tab = useStore(sidebar, (s) => s.tab);
  const style = { width, "--sidebar-width": `${width}px` } as CSSProperties;
  return (
    <aside
      className="sidebar"
      style={style}
      data-collapsed={visible ? undefined : "true"}
      aria-hidden={!visible || undefined}
      inert={!visible}
    >
      <SidebarHead sidebar={sidebar} newDoc={newDoc} openDoc={openDoc} />
      <div className="sidebar-body">
        {tab === "files" ? <FileTree actions={tree} search={search} /> : <OutlineView outline={outline} />}
      </div>
      <TreeHint sidebar={sidebar} />
      {footer && <div className="sidebar-footer">{footer}</div>}
      <WidthHandle sidebar={sidebar} />
    </aside>
  );
}
