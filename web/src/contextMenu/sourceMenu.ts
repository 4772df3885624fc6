// The source editor's context menu: the text-editing entries a plain text
// view offers (cut, copy, paste, select all), run like the Edit menu's.
import { createStore } from "zustand/vanilla";
import { translate } from "../i18n/translate";
import type { ShortcutKeys } from "./editorEntries";
import type { MenuEntry } from "./types";

export type SourceMenuCommand = "cut" | "copy" | "paste" | "selectAll";

export interface OpenSourceMenu {
  readonly x: number;
  readonly y: number;
  readonly docId: string;
  readonly hasSelection: boolean;
}

export const sourceMenuStore = createStore<{ menu: OpenSourceMenu | null; seq: number }>()(() => ({ menu: null, seq: 0 }));

export function closeSourceMenu(): void {
  if (sourceMenuStore.getState().menu) sourceMenuStore.setState({ menu: null });
}

export function sourceMenuEntries(hasSelection: boolean, glyphs: (keys: ShortcutKeys) => string): MenuEntry<SourceMenuCommand>[] {
  const item = (command: SourceMenuCommand, label: string, key: string, disabled = false): MenuEntry<SourceMenuCommand> => ({
    kind: "item",
    key: command,
    label,
    hint: glyphs({ mod: true, key }),
    command,
    ...(disabled ? { disabled } : {}),
  });
  return [
    item("cut", translate("menu.cut"), "x", !hasSelection),
    item("copy", translate("menu.copy"), "c", !hasSelection),
    item("paste", translate("menu.paste"), "v"),
    { kind: "separator" },
    item("selectAll", translate("menu.selectAll"), "a"),
  ];
}

/** What the source editor's right-click handling needs of the editor and the shell. */
export interface SourceRightClick {
  readonly docId: string;
  isBlocked(): boolean;
  /** The document's source editor, once built. */
  editor(): { isComposing(): boolean; getSelection(): { anchor: number; head: number } } | null;
}

/** The "contextmenu" handler of a source editor: our menu at the pointer, never the engine's. */
export function handleSourceRightClick(event: MouseEvent, deps: SourceRightClick): void {
  // A field inside the editor (the search panel's, if any) keeps the system's text menu.
  if (event.target instanceof Element && event.target.closest("input, textarea, select")) return;
  event.preventDefault();
  const editor = deps.editor();
  if (deps.isBlocked() || !editor || editor.isComposing()) return;
  const { anchor, head } = editor.getSelection();
  sourceMenuStore.setState((s) => ({
    menu: { x: event.clientX, y: event.clientY, docId: deps.docId, hasSelection: anchor !== head },
    seq: s.seq + 1,
  }));
}

export interface SourceMenuServices {
  /** Focuses the document's source editor. */
  focus(docId: string): void;
  runEditAction(action: "cut" | "copy" | "paste"): unknown;
  selectAll(): void;
  reportError(error: unknown): void;
}

/** Runs a picked entry on the document the menu was opened for; failures are reported, never thrown. */
export async function runSourceMenuCommand(command: SourceMenuCommand, menu: OpenSourceMenu, services: SourceMenuServices): Promise<void> {
  try {
    // The edit actions work on the focused element: the editor takes it first.
    services.focus(menu.docId);
    if (command === "selectAll") services.selectAll();
    else await services.runEditAction(command);
  } catch (error) {
    services.reportError(error);
  }
}
