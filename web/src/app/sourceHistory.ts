// Edit → Undo and Redo while a document is shown as source text. The menu's
// system items make the engine send "historyUndo" and "historyRedo" input
// events to the focused editable element; when that is the hidden WYSIWYG
// editor of a pane in source mode, its own history would change a text the
// user does not see. The event is cancelled and the source editor undoes or
// redoes instead.

export interface SourceHistoryDeps {
  /** Whether the document is shown as source text. */
  inSourceMode(id: string): boolean;
  activeId(): string | null;
  /** The source editor of a document, or null. */
  sourceEditor(id: string): { undo(): boolean; redo(): boolean } | null;
}

/** The window-level "beforeinput" listener; install it in the capture phase. */
export function sourceHistoryListener(deps: SourceHistoryDeps): (event: InputEvent) => void {
  return (event) => {
    if (event.inputType !== "historyUndo" && event.inputType !== "historyRedo") return;
    const target = event.target instanceof Element ? event.target : null;
    if (!target?.closest(".editor-root")) return;
    const id = target.closest<HTMLElement>(".editor-pane")?.dataset.docId;
    if (!id || !deps.inSourceMode(id)) return;
    event.preventDefault();
    event.stopPropagation();
    if (deps.activeId() !== id) return;
    const source = deps.sourceEditor(id);
    if (event.inputType === "historyUndo") source?.undo();
    else source?.redo();
  };
}
