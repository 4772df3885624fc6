// The source editor's keys: history, the catalogue's line-moving keys,
// Tab and Shift-Tab, then CodeMirror's defaults without those taken by the
// source-mode switch and the catalogue.
import { defaultKeymap, indentLess, insertTab, moveLineDown, moveLineUp, redo, undo } from "@codemirror/commands";
import type { Extension } from "@codemirror/state";
import { keymap } from "@codemirror/view";
import type { KeyBinding } from "@codemirror/view";
import { catalogueEntry, editorKeyOf, noteKeyRun } from "../commands/catalogue";

/** Ctrl+/ belongs to the switch between the source and the WYSIWYG view. */
const SOURCE_MODE_KEY = "Mod-/";

function catalogueKey(id: "move-up" | "move-down"): string | null {
  const keys = catalogueEntry(id).keys;
  return keys ? editorKeyOf(keys) : null;
}

export function sourceKeymap(): Extension {
  const moveUp = catalogueKey("move-up");
  const moveDown = catalogueKey("move-down");
  const bindings: KeyBinding[] = [
    { key: "Mod-z", run: undo, preventDefault: true },
    { key: "Mod-Shift-z", run: redo, preventDefault: true },
    { key: "Mod-y", run: redo, preventDefault: true },
  ];
  if (moveUp) {
    bindings.push({
      key: moveUp,
      run: (view) => {
        // The same keystroke may reach the menu too; the note keeps it from moving twice.
        noteKeyRun("move-up");
        return moveLineUp(view);
      },
    });
  }
  if (moveDown) {
    bindings.push({
      key: moveDown,
      run: (view) => {
        noteKeyRun("move-down");
        return moveLineDown(view);
      },
    });
  }
  bindings.push({ key: "Tab", run: insertTab, shift: indentLess, preventDefault: true });
  const taken = new Set([SOURCE_MODE_KEY, moveUp, moveDown]);
  const defaults = defaultKeymap.filter((binding) => !taken.has(binding.key ?? "") && !taken.has(binding.linux ?? ""));
  return keymap.of([...bindings, ...defaults]);
}
