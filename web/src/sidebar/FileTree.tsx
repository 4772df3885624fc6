// The Files tab: the open folder as a tree of documents and sub-folders.
// Rows are memoised on their entry, and the store keeps unchanged entries
// (and whole unchanged listings) as the same objects, so a refresh that finds
// nothing new and a drag of the width handle draw no row again.
import { createContext, memo, useContext, type CSSProperties, type MouseEvent } from "react";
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

const DirRow = memo(function DirRow({ entry, depth }: { entry: TreeEntry; depth: number }) {
  const actions = useActions();
  const expanded = useStore(actions.sidebar, (s) => s.expanded.includes(entry.path));
  return (
    <li role="none">
      <div
        role="treeitem"
        aria-expanded={expanded}
        tabIndex={-1}
        className="tree-row"
        data-kind="dir"
        data-path={entry.path}
        style={{ paddingLeft: rowIndent(depth) }}
        onClick={() => void actions.sidebar.getState().toggleDir(entry.path)}
        onContextMenu={(e) => menuAt(e, actions, { kind: "dir", path: entry.path })}
      >
        <span className="tree-caret" data-open={expanded || undefined}>
          <CaretIcon />
        </span>
        <FolderIcon />
        <EntryName entry={entry} />
      </div>
      {expanded && <TreeLevel folder={entry.path} depth={depth + 1} />}
    </li>
  );
});

const FileRow = memo(function FileRow({ entry, depth }: { entry: TreeEntry; depth: number }) {
  const actions = useActions();
  const active = useStore(actions.documents, (s) => s.docs.find((d) => d.id === s.activeId)?.path === entry.path);
  return (
    <li role="none">
      <div
        role="treeitem"
        aria-selected={active}
        tabIndex={-1}
        className="tree-row"
        data-kind="file"
        data-path={entry.path}
        data-active={active || undefined}
        style={{ paddingLeft: rowIndent(depth) + 16 }}
        onClick={() => actions.openFile(entry.path)}
        onContextMenu={(e) => menuAt(e, actions, { kind: "file", path: entry.path })}
      >
        <FileIcon />
        <EntryName entry={entry} />
      </div>
    </li>
  );
});

const TreeLevel = memo(function TreeLevel({ folder, depth }: { folder: string; depth: number }) {
  const actions = useActions();
  const entries = useStore(actions.sidebar, (s) => s.children.get(folder));
  if (!entries) return null;
  if (entries.length === 0) {
    return (
      <div className="tree-empty" style={{ paddingLeft: rowIndent(depth) + 14 }}>
        {translate("sidebar.noMarkdown")}
      </div>
    );
  }
  return (
    <ul
      role={depth === 0 ? "tree" : "group"}
      className="tree-level"
      style={{ "--tree-guide-x": `${rowIndent(depth - 1) + 7}px` } as CSSProperties}
    >
      {entries.map((entry) =>
        entry.isDir ? <DirRow key={entry.path} entry={entry} depth={depth} /> : <FileRow key={entry.path} entry={entry} depth={depth} />,
      )}
    </ul>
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
        <TreeLevel folder={folder} depth={0} />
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
