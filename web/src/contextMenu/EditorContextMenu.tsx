import { useMemo } from "react";
import { useStore } from "zustand";
import { translate } from "../i18n/translate";
import { ContextMenu } from "./ContextMenu";
import { closeEditorMenu, editorMenuStore } from "./editorMenu";
import {
  editorContextEntries,
  runContextCommand,
  type CatalogueView,
  type ContextCommandServices,
  type ContextFeatures,
  type EditorContext,
} from "./editorEntries";

export interface EditorContextMenuProps {
  readonly catalogue: CatalogueView;
  readonly services: ContextCommandServices;
}

function OpenMenu({ x, y, context, catalogue, services }: EditorContextMenuProps & { x: number; y: number; context: EditorContext }) {
  const features: ContextFeatures = useMemo(() => ({ askAi: services.aiQuickAction !== undefined }), [services]);
  const entries = useMemo(() => editorContextEntries(context, catalogue, features), [context, catalogue, features]);
  return (
    <ContextMenu
      x={x}
      y={y}
      entries={entries}
      label={translate("ctx.label")}
      onClose={closeEditorMenu}
      onPick={(command) => void runContextCommand(command, context, services)}
    />
  );
}

/** The editor's context menu while one is open. */
export function EditorContextMenu({ catalogue, services }: EditorContextMenuProps) {
  const menu = useStore(editorMenuStore, (s) => s.menu);
  const seq = useStore(editorMenuStore, (s) => s.seq);
  if (!menu) return null;
  // A new opening is a new menu: nothing highlighted, placed afresh.
  return <OpenMenu key={seq} {...menu} catalogue={catalogue} services={services} />;
}
