// The format painter: copies the inline formatting at the caret of the active
// editor, then applies it to whatever the user selects next with the mouse in
// that editor. One application per toggle; Escape, another document or a
// second toggle put the brush down.
import { createStore, type StoreApi } from "zustand/vanilla";
import type { FormatCommand, FormatSnapshot } from "../editor/commands/formatCommand";

/** What the painter needs of an editor. */
export interface PaintableEditor {
  copyFormat(): FormatSnapshot;
  run(command: FormatCommand): boolean;
}

export interface FormatPainterDeps {
  activeId(): string | null;
  /** Calls `listener` whenever the active document changes; returns the unsubscription. */
  onActiveChange(listener: () => void): () => void;
  editorOf(id: string): PaintableEditor | null;
  /** The element of a document's editor pane. */
  paneOf(id: string): Element | null;
  /** A toolbar menu is open: Escape is its own then. */
  menuOpen(): boolean;
  /** The viewer overlay is open. */
  isBlocked(): boolean;
}

export interface FormatPainterState {
  painting: boolean;
}

export interface FormatPainter {
  readonly state: StoreApi<FormatPainterState>;
  /** Picks the brush up from the active editor, or puts it down; returns whether it is painting now. */
  toggle(): boolean;
  /** Listens to the window's mouse and keys; returns the undoing. */
  start(target: Window): () => void;
}

export function createFormatPainter(deps: FormatPainterDeps): FormatPainter {
  const state = createStore<FormatPainterState>()(() => ({ painting: false }));
  let snapshot: FormatSnapshot | null = null;
  let docId: string | null = null;
  let armed = false;

  const stop = () => {
    snapshot = null;
    docId = null;
    armed = false;
    if (state.getState().painting) state.setState({ painting: false });
  };

  const toggle = (): boolean => {
    if (state.getState().painting) {
      stop();
      return false;
    }
    const id = deps.activeId();
    const editor = id === null ? null : deps.editorOf(id);
    if (id === null || !editor) return false;
    snapshot = editor.copyFormat();
    docId = id;
    state.setState({ painting: true });
    return true;
  };

  const onMouseDown = (event: MouseEvent) => {
    if (!state.getState().painting || event.button !== 0 || event.ctrlKey || event.metaKey) return;
    const id = deps.activeId();
    const pane = id === null ? null : deps.paneOf(id);
    armed = id === docId && pane !== null && event.target instanceof Node && pane.contains(event.target);
  };

  const onMouseUp = (target: Window) => () => {
    if (!armed) return;
    armed = false;
    const format = snapshot;
    const id = docId;
    // The editor settles the selection the drag made before the format lands on it.
    target.setTimeout(() => {
      if (!state.getState().painting || format === null || id === null) return;
      if (deps.activeId() === id) deps.editorOf(id)?.run({ type: "applyFormat", format });
      stop();
    }, 0);
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== "Escape" || !state.getState().painting) return;
    if (deps.menuOpen() || deps.isBlocked()) return;
    stop();
  };

  const start = (target: Window) => {
    const up = onMouseUp(target);
    target.addEventListener("mousedown", onMouseDown, true);
    target.addEventListener("mouseup", up, true);
    target.addEventListener("keydown", onKeyDown, true);
    const unsubscribe = deps.onActiveChange(() => {
      if (state.getState().painting && deps.activeId() !== docId) stop();
    });
    return () => {
      target.removeEventListener("mousedown", onMouseDown, true);
      target.removeEventListener("mouseup", up, true);
      target.removeEventListener("keydown", onKeyDown, true);
      unsubscribe();
      stop();
    };
  };

  return { state, toggle, start };
}
