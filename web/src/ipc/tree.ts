// The open folder on the native side: the tree root and the file operations
// of the tree (failures normalised), and the remembered last folder (failures
// passed on as they come, for its callers treat any value alike).
import { invoke } from "./bridge";
import { normalised } from "./ipcError";

/** The folder shown in the tree last time, with its expanded folders, the root first. */
export interface LastFolder {
  path: string;
  expanded: string[];
}

export const treeService = {
  /** Shows `path` in the tree; null clears the root. */
  setRoot: (path: string | null): Promise<null> => normalised(invoke("set_tree_root", { path })),
  /** The new file's path; a taken name is numbered ("Notes 2.md"). */
  createFile: (dir: string, name: string): Promise<string> => normalised(invoke("create_file", { dir, name })),
  /** The new folder's path; a taken name is numbered ("Folder 2"). */
  createDir: (dir: string, name: string): Promise<string> => normalised(invoke("create_dir", { dir, name })),
  /** Renames an entry of the tree within its folder; its new path. */
  rename: (from: string, toName: string): Promise<string> => normalised(invoke("rename_path", { from, toName })),
  /** Renames the open document, also outside the tree; its new path. */
  renameFile: (from: string, toName: string): Promise<string> => normalised(invoke("rename_open_file", { from, toName })),
  trash: (path: string): Promise<null> => normalised(invoke("trash_path", { path })),
  /** Shows the entry selected in the file manager. */
  reveal: (path: string): Promise<null> => normalised(invoke("reveal_in_finder", { path })),
  copyText: (text: string): Promise<null> => normalised(invoke("copy_text", { text })),
};

export type TreeService = typeof treeService;

export const lastFolderService = {
  /** The last folder, already admitted to the file-system scope; null when there is none or it is gone. */
  restore: (): Promise<LastFolder | null> => invoke("restore_last_folder"),
  remember: (root: string, expanded: string[]): Promise<null> => invoke("remember_expanded", { path: root, expanded }),
};

export type LastFolderService = typeof lastFolderService;
