// "tree-changed" for the sidebar: only the folder it shows now is refreshed;
// an event for a root the user has since left is stale and dropped.
import { errorText } from "../i18n/translate";

export interface TreeRefreshDeps {
  /** The sidebar's root, or null without a folder. */
  currentRoot(): string | null;
  refresh(): Promise<unknown>;
  /** Tells the folder search its results may no longer match the disk. */
  markSearchStale(): void;
  notify(message: string): void;
}

/** The handler to give the watch service's onTreeChanged. */
export function createTreeRefresh(deps: TreeRefreshDeps): (root: string) => void {
  return (root) => {
    if (root !== deps.currentRoot()) return;
    deps.refresh().catch((err: unknown) => deps.notify(errorText(err)));
    deps.markSearchStale();
  };
}
