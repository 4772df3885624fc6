// File operations started from the folder tree: its context menu, creating
// files and folders, renaming in place, moving to the Trash, and keeping the
// open documents, the recent files and the tree in step with the new paths.
import type { DocumentFileController } from "../documents/documentFlows";
import type { DocumentStore } from "../documents/documentStore";
import { fileName } from "../documents/fileError";
import { isUnder } from "../documents/paths";
import type { RecentFiles } from "../documents/recentFiles";
import type { MessageKey } from "../i18n/messageKey";
import { errorText, translate } from "../i18n/translate";
import { nativePopupMenu, type PopupMenuEntry, type PopupMenuHandle, type PopupMenuPort } from "../menu/popupMenu";
import type { TreeService } from "../ipc/tree";
import type { SidebarStore } from "./sidebarStore";
import { columnWidthStore, rowHeightStore } from "../editor/tables/sizeStores";

export type TreeAction = "new-file" | "new-folder" | "rename" | "reveal" | "copy-path" | "trash";

export interface TreeMenuTarget {
  kind: "root" | "dir" | "file";
  path: string;
}

export interface Point {
  x: number;
  y: number;
}

/** One entry of a context menu: an item reported by its id, or a separator. */
export type TreeMenuEntry = PopupMenuEntry;
export type TreeMenuHandle = PopupMenuHandle;
/** The native menus the tree needs, so that tests can stand in for them. */
export type TreeMenuPort = PopupMenuPort;
export const nativeTreeMenu: TreeMenuPort = nativePopupMenu;

export const TREE_MENU_PREFIX = "tree-";

const LABELS: Readonly<Record<TreeAction, MessageKey>> = {
  "new-file": "tree.newFile",
  "new-folder": "tree.newFolder",
  rename: "tree.rename",
  reveal: "tree.reveal",
  "copy-path": "tree.copyPath",
  trash: "tree.trash",
};

type Layout = readonly (TreeAction | "separator")[];

const ROOT_LAYOUT: Layout = ["new-file", "new-folder"];
const ENTRY_LAYOUT: Layout = ["new-file", "new-folder", "separator", "rename", "reveal", "copy-path", "separator", "trash"];

/** The folder a creation from this target goes into. */
function targetFolder(target: TreeMenuTarget): string {
  if (target.kind !== "file") return target.path;
  const folder = target.path.slice(0, target.path.lastIndexOf("/"));
  return folder === "" ? "/" : folder;
}

export type RenameVia = "enter" | "blur";

export interface TreeFileOpsDeps {
  tree: Pick<TreeService, "createFile" | "createDir" | "rename" | "renameFile" | "trash" | "reveal" | "copyText">;
  confirmTrash(name: string): Promise<boolean>;
  sidebar: SidebarStore;
  documents: DocumentStore;
  flows: Pick<DocumentFileController, "openPath" | "runExclusive" | "confirmDiscard" | "closeQuietly">;
  recent: RecentFiles;
  focusEditor(docId: string): void;
  /** Shows a notice to the user. */
  notify(message: string): void;
  menu: TreeMenuPort;
}

export type TreeFileOps = ReturnType<typeof createTreeFileOps>;

export function createTreeFileOps(deps: TreeFileOpsDeps) {
  const { tree, sidebar, documents, flows, recent } = deps;
  const report = (err: unknown) => deps.notify(errorText(err));

  interface Shown {
    handle: TreeMenuHandle;
    target: TreeMenuTarget;
    actions: ReadonlyMap<string, TreeAction>;
  }
  let shown: Shown | null = null;
  let menuRequest = 0;
  let committing: string | null = null;

  async function showTreeMenu(target: TreeMenuTarget, at: Point): Promise<void> {
    const mine = ++menuRequest;
    const layout = target.kind === "root" ? ROOT_LAYOUT : ENTRY_LAYOUT;
    const actions = new Map<string, TreeAction>();
    const entries = layout.map((entry): TreeMenuEntry => {
      if (entry === "separator") return entry;
      const id = TREE_MENU_PREFIX + entry;
      actions.set(id, entry);
      return { id, text: translate(LABELS[entry]) };
    });
    let handle: TreeMenuHandle;
    try {
      handle = await deps.menu.build(entries);
    } catch (err) {
      report(err);
      return;
    }
    // A later request shows its own menu; this one is no longer wanted.
    if (mine !== menuRequest) {
      await handle.close().catch(() => {});
      return;
    }
    const previous = shown;
    shown = { handle, target, actions };
    // A menu that cannot be freed costs only its memory.
    await previous?.handle.close().catch(() => {});
    try {
      await handle.popup(at);
    } catch (err) {
      report(err);
    }
  }

  function activated(id: string): void {
    const current = shown;
    const action = current?.actions.get(id);
    if (!current || !action) return;
    // Off the native event's turn, so a dialog the action opens does not run inside it.
    setTimeout(() => {
      run(action, current.target).catch(report);
    }, 0);
  }

  async function run(action: TreeAction, target: TreeMenuTarget): Promise<void> {
    const isRoot = target.kind === "root";
    switch (action) {
      case "new-file":
        return newFile(targetFolder(target));
      case "new-folder":
        return newFolder(targetFolder(target));
      case "rename":
        if (!isRoot) sidebar.getState().startEditing(target.path, false);
        return;
      case "reveal":
        return reveal(target.path);
      case "copy-path":
        return copyPath(target.path);
      case "trash":
        if (!isRoot) await trash(target.path);
        return;
    }
  }

  async function newFile(folder: string): Promise<void> {
    let path: string;
    try {
      path = await tree.createFile(folder, `${translate("doc.untitled")}.md`);
    } catch (err) {
      report(err);
      return;
    }
    await sidebar.getState().revealPath(path);
    sidebar.getState().startEditing(path, true);
    await flows.openPath(path);
  }

  async function newFolder(folder: string): Promise<void> {
    let path: string;
    try {
      path = await tree.createDir(folder, translate("tree.untitledFolder"));
    } catch (err) {
      report(err);
      return;
    }
    await sidebar.getState().revealPath(path);
    sidebar.getState().startEditing(path, false);
  }

  function refreshTree(): Promise<void> {
    return sidebar.getState().refresh().catch(report);
  }

  // Runs in the same turn as the native reply: the watcher's report of the
  // vanished old paths must find no tab left to mark deleted.
  function rebaseAll(from: string, to: string): void {
    documents.getState().renamePath(from, to);
    columnWidthStore.renamePath(from, to);
    rowHeightStore.renamePath(from, to);
    recent.getState().renamePath(from, to);
    sidebar.getState().renamePath(from, to);
    void refreshTree();
  }

  /** Ends the editing of `path`; a new file whose tab is active gets the focus for its first words. */
  function finishEditing(path: string, isNew: boolean, finalPath: string): void {
    if (sidebar.getState().editing?.path === path) sidebar.getState().stopEditing();
    if (!isNew) return;
    const { activeId, findByPath } = documents.getState();
    const doc = findByPath(finalPath);
    if (doc && doc.id === activeId) deps.focusEditor(doc.id);
  }

  async function commitRename(path: string, name: string, via: RenameVia): Promise<boolean> {
    const editing = sidebar.getState().editing;
    if (editing?.path !== path || committing === path) return true;
    if (name === fileName(path)) {
      finishEditing(path, editing.isNew, path);
      return true;
    }
    committing = path;
    let renamed: string;
    try {
      renamed = await tree.rename(path, name);
    } catch (err) {
      report(err);
      if (via === "enter") return false;
      if (sidebar.getState().editing?.path === path) sidebar.getState().stopEditing();
      return true;
    } finally {
      committing = null;
    }
    rebaseAll(path, renamed);
    finishEditing(path, editing.isNew, renamed);
    return true;
  }

  async function renameOpenFile(path: string, name: string): Promise<boolean> {
    if (name === fileName(path)) return true;
    let renamed: string;
    try {
      renamed = await tree.renameFile(path, name);
    } catch (err) {
      report(err);
      return false;
    }
    rebaseAll(path, renamed);
    return true;
  }

  function cancelRename(path: string): void {
    if (sidebar.getState().editing?.path === path) sidebar.getState().stopEditing();
  }

  async function trash(path: string): Promise<void> {
    let confirmed: boolean;
    try {
      confirmed = await deps.confirmTrash(fileName(path));
    } catch (err) {
      report(err);
      return;
    }
    if (!confirmed) return;
    await flows.runExclusive(async () => {
      const ids = documents
        .getState()
        .docs.filter((doc) => doc.path !== null && isUnder(doc.path, path))
        .map((doc) => doc.id);
      if (!(await flows.confirmDiscard(ids))) return;
      try {
        await tree.trash(path);
      } catch (err) {
        // Without a Trash the entry stays: deleting it for good was not asked for.
        report(err);
        return;
      }
      const editing = sidebar.getState().editing;
      if (editing !== null && isUnder(editing.path, path)) sidebar.getState().stopEditing();
      flows.closeQuietly(ids);
      recent.getState().removeUnder(path);
      columnWidthStore.removeUnder(path);
      rowHeightStore.removeUnder(path);
      await refreshTree();
    }, undefined);
  }

  async function copyPath(path: string): Promise<void> {
    try {
      await tree.copyText(path);
    } catch (err) {
      report(err);
      return;
    }
    deps.notify(translate("tree.pathCopied"));
  }

  async function reveal(path: string): Promise<void> {
    try {
      await tree.reveal(path);
    } catch (err) {
      report(err);
    }
  }

  /** Listens for the tree menu's items; the returned function stops listening. */
  function start(): () => void {
    let stopped = false;
    let unlisten: (() => void) | null = null;
    deps.menu.listen(activated).then((stop) => {
      if (stopped) stop();
      else unlisten = stop;
    }, report);
    return () => {
      stopped = true;
      unlisten?.();
      unlisten = null;
    };
  }

  return {
    showTreeMenu,
    run,
    newFile,
    newFolder,
    commitRename,
    cancelRename,
    trash,
    copyPath,
    reveal,
    renameOpenFile,
    start,
  };
}
