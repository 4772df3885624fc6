// The source editor as the command router and the clipboard commands see an
// editor: of the editor commands only moving blocks acts there (as moving
// whole lines), both copy entries copy the selected text, and pasting as
// plain text inserts it.
import type { FormatCommand } from "../editor/commands/formatCommand";
import type { SourceEditorHandle } from "../source/types";
import type { ClipboardEditor } from "./clipboardCommands";

export interface SourceCommandEditor extends ClipboardEditor {
  /** Runs an editor command; false for every command but moving blocks. */
  run(command: FormatCommand): boolean;
  /** The editor holds a plain-text document: links and images do not apply. */
  readonly plainText: boolean;
}

type AdaptedSource = Pick<SourceEditorHandle, "plain" | "moveLines" | "focus" | "isComposing" | "selectedText" | "insertText">;

// One adapter per editor, so that asking twice gives the same object: the
// clipboard commands tell by identity whether the editor is still the active one.
const adapters = new WeakMap<AdaptedSource, SourceCommandEditor>();

export function sourceAdapter(source: AdaptedSource): SourceCommandEditor {
  let adapter = adapters.get(source);
  if (adapter) return adapter;
  adapter = {
    run: (command) => command.type === "moveBlock" && source.moveLines(command.direction),
    focus: () => source.focus(),
    isComposing: () => source.isComposing(),
    selectionMarkdown: () => source.selectedText(),
    selectionText: () => source.selectedText(),
    pastePlainText: (text) => source.insertText(text),
    plainText: source.plain,
  };
  adapters.set(source, adapter);
  return adapter;
}
