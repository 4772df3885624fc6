// The Files tab: the open folder as a tree of documents and sub-folders.
// Rows are memoised on their entry and place, and the store keeps unchanged
// entries (and whole unchanged listings) as the same objects, so a refresh
// that finds nothing new and a drag of the width handle draw no row again.
import {
  createContext,
  memo,
  useCallback,
  useContext,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
  type MouseEvent,
} from "react";
import { useStore } from "zustand";
import type { DocumentStore } from "../documents/documentStore";
import { fileName } from "../documents/fileError";
import { translate } from "../i18n/translate";
import { SearchControl, SearchResults, useResultsShown, type FolderSearchUi } from "../folderSearch/FolderSearchViews";
import { RenameField } from "./RenameField";
import type { TreeMenuTarget } from "./fileOps";
import { CaretIcon, FileIcon, FolderIcon } from "./icons";
import type { SidebarStore, TreeEntry } from "./sidebarStore";

export interface TreeActions {
  sidebar: SidebarStore;
  documents: DocumentStore;
  openFile(path: string): void;
  showMenu(target: TreeMenuTarget, at: { x: number; y: number }): void;
  commitRename(path: string, name: string, via: "enter" | "blur"): Promise<boolean>;
  cancelRename(path: string): void;
}

const TreeContext = createContext<TreeActions | null>(null);

function useActions(): TreeActions {
  const actions = useContext(TreeContext);
  if (!actions) throw new Error("tree rows outside a tree");
  return actions;
}

const rowIndent = (depth: number) => 12 + 16 * depth;

function menuAt(event: MouseEvent, actions: TreeActions, target: TreeMenuTarget) {
  event.preventDefault();
  event.stopPropagation();
  actions.showMenu(target, { x: event.clientX, y: event.clientY });
}

function EntryName({ entry }: { entry: TreeEntry }) {
  const actions = useActions();
  const editing = useStore(actions.sidebar, (s) => s.editing?.path === entry.path);
  if (!editing) return <span className="tree-name">{entry.name}</span>;
  return (
    <RenameField
      name={entry.name}
      isDir={entry.isDir}
      onCommit={(name, via) => actions.commitRename(entry.path, name, via)}
      onCancel={() => actions.cancelRename(entry.path)}
    />
  );
}

/** One line of the tree as drawn: an entry, or the note under an empty folder. */
export type TreeLine = { kind: "entry"; entry: TreeEntry; depth: number } | { kind: "empty"; folder: string; depth: number };

/** The lines of the tree from the root down through the expanded folders, in the order they are drawn. */
export function treeLines(root: string, children: ReadonlyMap<string, readonly TreeEntry[]>, expanded: readonly string[]): TreeLine[] {
  const open = new Set(expanded);
  const lines: TreeLine[] = [];
  const walk = (folder: string, depth: number) => {
    const entries = children.get(folder);
    if (!entries) return;
    if (entries.length === 0) lines.push({ kind: "empty", folder, depth });
    for (const entry of entries) {
      lines.push({ kind: "entry", entry, depth });
      if (entry.isDir && open.has(entry.path)) walk(entry.path, depth + 1);
    }
  };
  walk(root, 0);
  return lines;
}

export const ROW_HEIGHT = 26;
/** Rows drawn beyond each edge of the view, so a scroll shows drawn rows at once. */
const OVERSCAN = 12;
/** The view's height where layout gives none (a page not laid out yet). */
const FALLBACK_VIEW = 1000;

/** The vertical lines that lead from each open folder down to its last entry. */
function Guides({ depth }: { depth: number }) {
  return Array.from({ length: depth }, (_, level) => (
    <span key={level} className="tree-guide" style={{ "--tree-guide-x": `${rowIndent(level) + 7}px` } as CSSProperties} />
  ));
}

const rowStyle = (index: number, indent: number): CSSProperties => ({ top: index * ROW_HEIGHT, paddingLeft: indent });

const DirRow = memo(function DirRow({ entry, depth, index }: { entry: TreeEntry; depth: number; index: number }) {
  const actions = useActions();
  const expanded = useStore(actions.sidebar, (s) => s.expanded.includes(entry.path));
  return (
    <div
      role="treeitem"
      aria-level={depth + 1}
      aria-expanded={expanded}
      tabIndex={-1}
      className="tree-row"
      data-kind="dir"
      data-path={entry.path}
      style={rowStyle(index, rowIndent(depth))}
      onClick={() => void actions.sidebar.getState().toggleDir(entry.path)}
      onContextMenu={(e) => menuAt(e, actions, { kind: "dir", path: entry.path })}
    >
      <Guides depth={depth} />
      <span className="tree-caret" data-open={expanded || undefined}>
        <CaretIcon />
      </span>
      <FolderIcon />
      <EntryName entry={entry} />
    </div>
  );
});

const FileRow = memo(function FileRow({ entry, depth, index }: { entry: TreeEntry; depth: number; index: number }) {
  const actions = useActions();
  const active = useStore(actions.documents, (s) => s.docs.find((d) => d.id === s.activeId)?.path === entry.path);
  return (
    <div
      role="treeitem"
      aria-level={depth + 1}
      aria-selected={active}
      tabIndex={-1}
      className="tree-row"
      data-kind="file"
      data-path={entry.path}
      data-active={active || undefined}
      style={rowStyle(index, rowIndent(depth) + 16)}
      onClick={() => actions.openFile(entry.path)}
      onContextMenu={(e) => menuAt(e, actions, { kind: "file", path: entry.path })}
    >
      <Guides depth={depth} />
      <FileIcon />
      <EntryName entry={entry} />
    </div>
  );
});

function EmptyRow({ depth, index }: { depth: number; index: number }) {
  return (
    <div className="tree-empty" style={rowStyle(index, rowIndent(depth) + 14)}>
      <Guides depth={depth} />
      {translate("sidebar.noMarkdown")}
    </div>
  );
}

/** The nearest ancestor that scrolls, or null. */
function scrollerOf(element: HTMLElement): HTMLElement | null {
  return element.closest<HTMLElement>(".sidebar-body");
}

/**
 * The rows of the tree. Only those within a few screens of the view are in
 * the page: a folder of thousands of notes would otherwise cost the engine
 * most of a second of style and layout to open, and again on every change
 * of the sidebar's width.
 */
const TreeRows = memo(function TreeRows({ root }: { root: string }) {
  const actions = useActions();
  const children = useStore(actions.sidebar, (s) => s.children);
  const expanded = useStore(actions.sidebar, (s) => s.expanded);
  const editing = useStore(actions.sidebar, (s) => s.editing?.path ?? null);
  const lines = useMemo(() => treeLines(root, children, expanded), [root, children, expanded]);
  const box = useRef<HTMLDivElement>(null);
  const [range, setRange] = useState({ from: 0, to: Math.ceil(FALLBACK_VIEW / ROW_HEIGHT) + OVERSCAN });

  const measure = useCallback(() => {
    const element = box.current;
    if (!element) return;
    const scroller = scrollerOf(element);
    const view = scroller?.clientHeight || FALLBACK_VIEW;
    const top = scroller ? element.getBoundingClientRect().top - scroller.getBoundingClientRect().top : 0;
    const from = Math.max(0, Math.floor(-top / ROW_HEIGHT) - OVERSCAN);
    const to = Math.ceil((view - top) / ROW_HEIGHT) + OVERSCAN;
    setRange((old) => (old.from === from && old.to === to ? old : { from, to }));
  }, []);

  useLayoutEffect(() => {
    const element = box.current;
    const scroller = element && scrollerOf(element);
    measure();
    if (!scroller) return;
    scroller.addEventListener("scroll", measure, { passive: true });
    const resize = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    resize?.observe(scroller);
    return () => {
      scroller.removeEventListener("scroll", measure);
      resize?.disconnect();
    };
  }, [measure]);

  // A name being edited is brought into view: a new file may land far below.
  useLayoutEffect(() => {
    const element = box.current;
    const scroller = element && scrollerOf(element);
    if (editing === null || !element || !scroller) return;
    const index = lines.findIndex((line) => line.kind === "entry" && line.entry.path === editing);
    if (index < 0) return;
    const top = element.getBoundingClientRect().top - scroller.getBoundingClientRect().top + index * ROW_HEIGHT;
    if (top < 0) scroller.scrollTop += top;
    else if (top + ROW_HEIGHT > scroller.clientHeight) scroller.scrollTop += top + ROW_HEIGHT - scroller.clientHeight;
  }, [editing, lines]);

  const shown = lines.slice(range.from, range.to);
  return (
    <div ref={box} role="tree" className="tree-rows" style={{ height: lines.length * ROW_HEIGHT }}>
      {shown.map((line, i) => {
        const index = range.from + i;
        if (line.kind === "empty") return <EmptyRow key={`empty:${line.folder}`} depth={line.depth} index={index} />;
        const { entry, depth } = line;
        return entry.isDir ? (
          <DirRow key={entry.path} entry={entry} depth={depth} index={index} />
        ) : (
          <FileRow key={entry.path} entry={entry} depth={depth} index={index} />
        );
      })}
    </div>
  );
});

/** The search's notice in the empty sidebar, after a search was asked for without a folder. */
function NeedFolder({ search }: { search: FolderSearchUi }) {
  const needFolder = useStore(search.search.store, (s) => s.needFolder);
  return needFolder ? <p className="tree-notice">{translate("folderSearch.needFolder")}</p> : null;
}

/** The tree, or the search results in its place while a query is entered; the hidden one stays drawn but inert. */
function TreeOrResults({ folder, search }: { folder: string; search?: FolderSearchUi }) {
  const results = useResultsShown(search?.search);
  return (
    <>
      <div className="tree-body" hidden={results} inert={results}>
        <TreeRows root={folder} />
      </div>
      {search && results && <SearchResults ui={search} />}
    </>
  );
}

export const FileTree = memo(function FileTree({ actions, search }: { actions: TreeActions; search?: FolderSearchUi }) {
  const root = useStore(actions.sidebar, (s) => s.root);
  if (root === null) {
    return (
      <div className="tree-none">
        <p>{translate("sidebar.noFolder")}</p>
        <button type="button" className="tree-open-folder" onClick={() => void actions.sidebar.getState().openFolder()}>
          {translate("sidebar.openFolder")}
        </button>
        {search && <NeedFolder search={search} />}
      </div>
    );
  }
  return (
    <TreeContext.Provider value={actions}>
      <div className="tree" onContextMenu={(e) => menuAt(e, actions, { kind: "root", path: root })}>
        <div className="tree-header">
          <span className="tree-root-name" title={root}>
            {fileName(root)}
          </span>
          {search && <SearchControl ui={search} />}
        </div>
        <TreeOrResults folder={root} search={search} />
      </div>
    </TreeContext.Provider>
  );
});
