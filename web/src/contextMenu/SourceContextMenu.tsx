import { useStore } from "zustand";
import { translate } from "../i18n/translate";
import { ContextMenu } from "./ContextMenu";
import type { ShortcutKeys } from "./editorEntries";
import { closeSourceMenu, runSourceMenuCommand, sourceMenuEntries, sourceMenuStore, type SourceMenuServices } from "./sourceMenu";

export interface SourceContextMenuProps {
  readonly services: SourceMenuServices;
  readonly glyphs: (keys: ShortcutKeys) => string;
}

/** The source editor's context menu while one is open. */
export function SourceContextMenu({ services, glyphs }: SourceContextMenuProps) {
  const menu = useStore(sourceMenuStore, (s) => s.menu);
  const seq = useStore(sourceMenuStore, (s) => s.seq);
  if (!menu) return null;
  return (
    <ContextMenu
      key={seq}
      x={menu.x}
      y={menu.y}
      entries={sourceMenuEntries(menu.hasSelection, glyphs)}
      label={translate("ctx.label")}
      onClose={closeSourceMenu}
      onPick={(command) => void runSourceMenuCommand(command, menu, services)}
    />
  );
}
