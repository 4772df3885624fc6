// Copy as Markdown, Copy as Plain Text and Paste as Plain Text on the active
// document's editor, from the menu, the toolbar and the page's key handler.
import type { ClipboardOp } from "../commands/catalogue";
import type { ClipboardService } from "../ipc/clipboard";

/** What the clipboard commands need of an editor. */
export interface ClipboardEditor {
  isComposing(): boolean;
  selectionMarkdown(): string;
  selectionText(): string;
  pastePlainText(text: string): boolean;
  focus(): void;
}

export interface ClipboardCommandDeps {
  /** The active document's editor, or null. */
  activeEditor(): ClipboardEditor | null;
  clipboard: Pick<ClipboardService, "writeText" | "readText">;
  /** An overlay (the viewer, a dialog) is open over the editor. */
  isBlocked(): boolean;
  notifyError(error: unknown): void;
}

export function createClipboardCommands(deps: ClipboardCommandDeps) {
  async function copy(text: string): Promise<void> {
    if (text === "") return;
    try {
      await deps.clipboard.writeText(text);
    } catch (error) {
      deps.notifyError(error);
    }
  }

  async function pastePlain(editor: ClipboardEditor): Promise<void> {
    // An unreadable clipboard pastes nothing.
    const text = await deps.clipboard.readText().catch(() => "");
    // The clipboard may answer late: the paste goes only where it was asked for.
    if (deps.activeEditor() !== editor || editor.isComposing() || deps.isBlocked()) return;
    if (text !== "") editor.pastePlainText(text);
    editor.focus();
  }

  /** Runs one clipboard entry on the active editor; nothing without one or while it composes text. */
  async function run(op: ClipboardOp): Promise<void> {
    const editor = deps.activeEditor();
    if (!editor || editor.isComposing()) return;
    switch (op) {
      case "copyMarkdown":
        return copy(editor.selectionMarkdown());
      case "copyPlain":
        return copy(editor.selectionText());
      case "pastePlain":
        return pastePlain(editor);
    }
  }

  return { run };
}

export type ClipboardCommands = ReturnType<typeof createClipboardCommands>;
