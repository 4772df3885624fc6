// The table menu: what a right click in a table cell offers (edit actions,
// resize, size resets, and the table bar's alignment, insertion and deletion
// groups), what a picked entry does, and the right-click hook that opens it.

import { createStore } from "zustand/vanilla";
import { translate } from "../i18n/translate";
import type { FormatCommand } from "../editor/commands/formatCommand";
import type { EditorHandle, TableInfo } from "../editor/factory/types";
import { tableControlGroups } from "../editor/tables/tableControls";
import type { ShortcutKeys } from "./editorEntries";
import type { MenuEntry, MenuItem } from "./types";

export type TableMenuCommand =
  | { readonly kind: "edit"; readonly action: "cut" | "copy" | "paste" }
  | { readonly kind: "resize" }
  | { readonly kind: "run"; readonly command: FormatCommand };

type Item = MenuItem<TableMenuCommand>;

const SEPARATOR = { kind: "separator" } as const;

/** The table menu's entries for the caret's table. */
export function tableMenuEntries(
  info: TableInfo,
  hasSelection: boolean,
  glyphs: (keys: ShortcutKeys) => string,
): MenuEntry<TableMenuCommand>[] {
  const edit = (action: "cut" | "copy" | "paste", key: string, label: string, disabled: boolean): Item => ({
    kind: "item",
    key: action,
    label,
    hint: glyphs({ mod: true, key }),
    command: { kind: "edit", action },
    ...(disabled ? { disabled } : {}),
  });
  const groups: MenuEntry<TableMenuCommand>[][] = [
    [
      edit("cut", "x", translate("menu.cut"), !hasSelection),
      edit("copy", "c", translate("menu.copy"), !hasSelection),
      edit("paste", "v", translate("menu.paste"), false),
    ],
    [
      { kind: "item", key: "resize", label: translate("table.resizeMenu"), command: { kind: "resize" } },
      {
        kind: "item",
        key: "resetWidths",
        label: translate("table.resetWidths"),
        command: { kind: "run", command: { type: "tableResetWidths" } },
        ...(info.customWidths ? {} : { disabled: true }),
      },
      {
        kind: "item",
        key: "resetRowHeights",
        label: translate("table.resetRowHeights"),
        command: { kind: "run", command: { type: "tableResetRowHeights" } },
        ...(info.customRowHeights ? {} : { disabled: true }),
      },
    ],
    ...tableControlGroups(info).map((group) =>
      group.map((control): Item => ({
        kind: "item",
        key: control.key,
        label: control.label,
        ...(control.shortcut === undefined ? {} : { hint: control.shortcut }),
        command: { kind: "run", command: control.command },
        ...(control.pressed ? { checked: true } : {}),
        ...(control.enabled ? {} : { disabled: true }),
      })),
    ),
  ];
  return groups.flatMap((group, i) => (i === 0 ? group : [SEPARATOR, ...group]));
}

export interface OpenTableMenu {
  readonly x: number;
  readonly y: number;
  readonly info: TableInfo;
  readonly hasSelection: boolean;
  /** The menu has turned into the size grid. */
  readonly grid: boolean;
}

export const tableMenuStore = createStore<{ menu: OpenTableMenu | null; seq: number }>()(() => ({ menu: null, seq: 0 }));

export function closeTableMenu(): void {
  if (tableMenuStore.getState().menu) tableMenuStore.setState({ menu: null });
}

/**
 * The `tableMenu` part of the editor's right-click handling: a click in a
 * table cell puts the caret there (a selection inside it stays) and opens
 * the table menu at the pointer.
 */
export function tableMenuHook(editor: () => Pick<EditorHandle, "focusCellAt" | "getActiveState"> | null): (event: MouseEvent) => boolean {
  return (event) => {
    const handle = editor();
    if (!handle || !handle.focusCellAt(event.clientX, event.clientY)) return false;
    const active = handle.getActiveState();
    if (!active.table) return false;
    event.preventDefault();
    const selection = window.getSelection();
    tableMenuStore.setState((s) => ({
      menu: {
        x: event.clientX,
        y: event.clientY,
        info: active.table!,
        hasSelection: active.table!.hasCellSelection || (selection !== null && !selection.isCollapsed),
        grid: false,
      },
      seq: s.seq + 1,
    }));
    return true;
  };
}

export interface TableMenuServices {
  readonly editor: Pick<EditorHandle, "run" | "tableResizeLoss" | "focus">;
  runEditAction(action: "cut" | "copy" | "paste"): unknown;
  reportError(error: unknown): void;
}

/** Runs an entry picked from `menu` (already closed by then); "resize" reopens it as the size grid. */
export async function runTableMenuCommand(command: TableMenuCommand, menu: OpenTableMenu, services: TableMenuServices): Promise<void> {
  try {
    if (command.kind === "resize") {
      tableMenuStore.setState((s) => ({ menu: { ...menu, grid: true }, seq: s.seq + 1 }));
      return;
    }
    closeTableMenu();
    services.editor.focus();
    if (command.kind === "edit") await services.runEditAction(command.action);
    else services.editor.run(command.command);
  } catch (error) {
    services.reportError(error);
  }
}
