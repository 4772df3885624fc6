// Keeps the native side in step with the sidebar: the tree root that file
// operations, search and the watcher accept, and the last folder with its
// expanded sub-folders, remembered once the user has stopped opening folders.
import { errorText } from "../i18n/translate";
import type { LastFolderService, TreeService } from "../ipc/tree";
import type { SidebarStore } from "./sidebarStore";

export const REMEMBER_DELAY_MS = 400;

export interface SidebarSyncDeps {
  sidebar: SidebarStore;
  tree: Pick<TreeService, "setRoot">;
  lastFolder: Pick<LastFolderService, "remember">;
  notify(message: string): void;
}

/** Starts following the store; returns the undoing. */
export function startSidebarSync(deps: SidebarSyncDeps): () => void {
  const { sidebar, lastFolder } = deps;
  let timer: ReturnType<typeof setTimeout> | null = null;

  const remember = (root: string) => {
    timer = null;
    const state = sidebar.getState();
    if (state.root !== root) return;
    lastFolder.remember(root, [...state.expanded]).catch((err: unknown) => console.error("[last-folder]", err));
  };

  // The last folder may have come back before this started.
  const initial = sidebar.getState().root;
  if (initial !== null) deps.tree.setRoot(initial).catch((err: unknown) => deps.notify(errorText(err)));

  const unsubscribe = sidebar.subscribe((state, prev) => {
    if (state.root !== prev.root) {
      deps.tree.setRoot(state.root).catch((err: unknown) => deps.notify(errorText(err)));
    }
    if (state.root !== null && (state.root !== prev.root || state.expanded !== prev.expanded)) {
      if (timer !== null) clearTimeout(timer);
      const root = state.root;
      timer = setTimeout(() => remember(root), REMEMBER_DELAY_MS);
    }
  });

  return () => {
    unsubscribe();
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
}

/**
 * Shows the folder of the last session, unless a folder was opened while the
 * answer was on its way. Failures are only logged: starting without the last
 * folder is no error the user has to act on.
 */
export async function restoreLastFolder(sidebar: SidebarStore, lastFolder: Pick<LastFolderService, "restore">): Promise<void> {
  try {
    const last = await lastFolder.restore();
    if (last === null || sidebar.getState().root !== null) return;
    await sidebar.getState().restore(last.path, last.expanded);
  } catch (err) {
    console.error("[last-folder]", err);
  }
}
