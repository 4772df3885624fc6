// The outline of the active document: its headings and the one in view,
// read once per frame after the editor changed or scrolled, and only while
// the outline is on screen, so that typing in a long document pays nothing
// for a tab nobody looks at.
import { createStore, type StoreApi } from "zustand/vanilla";
import { createOutlinePoller, type OutlinePoller, type OutlineSnapshot } from "../editor";
import type { ActiveState, HeadingEntry } from "../editor/factory/types";

/** What the outline reads of an editor, and how it moves to a heading. */
export interface OutlineEditor {
  getHeadings(): HeadingEntry[];
  currentHeadingIndex(): number;
  getActiveState(): ActiveState;
  revealPos(pos: number): void;
}

export type OutlineStore = StoreApi<OutlineSnapshot>;

export interface OutlineDeps {
  /** The active document's ready editor, if any. */
  activeEditor(): OutlineEditor | undefined;
  /** Whether the outline is shown now. */
  shown(): boolean;
  frame?: (callback: () => void) => number;
  cancel?: (handle: number) => void;
}

export interface Outline {
  store: OutlineStore;
  /** Asks for a read on the next frame, when the outline is shown. */
  request(): void;
  /** Moves the active editor to a heading of the current list. */
  reveal(index: number): void;
  stop(): void;
}

export function createOutline(deps: OutlineDeps): Outline {
  const store = createStore<OutlineSnapshot>()(() => ({ headings: [], currentHeading: -1, activeState: null }));
  const poller: OutlinePoller = createOutlinePoller(
    () => {
      const editor = deps.activeEditor();
      if (!editor) return null;
      return {
        headings: () => editor.getHeadings(),
        currentHeadingIndex: () => editor.currentHeadingIndex(),
        activeState: () => editor.getActiveState(),
      };
    },
    (snapshot) => store.setState(snapshot, true),
    deps.frame,
    deps.cancel,
  );
  return {
    store,
    request() {
      if (deps.shown()) poller.request();
    },
    reveal(index) {
      const heading = store.getState().headings[index];
      if (heading) deps.activeEditor()?.revealPos(heading.pos);
    },
    stop: () => poller.stop(),
  };
}
