// What the editor context menus act through: the same dispatcher, edit
// actions and clipboard as their twins in the menu bar, on the active document.
import { catalogueEntry, shortcutHint, shortcutText } from "../commands/catalogue";
import type { FormatCommand } from "../editor/commands/formatCommand";
import { translate } from "../i18n/translate";
import type { CatalogueView, ContextCommandServices } from "./editorEntries";

/** The catalogue as the menus show it: translated labels and the shortcut glyphs of this platform. */
export const catalogueView: CatalogueView = {
  label: (id) => translate(catalogueEntry(id).labelKey),
  hint: (id) => shortcutHint(id),
  glyphs: (keys) => shortcutText(keys),
};

export type EditAction = "cut" | "copy" | "paste";

export interface ContextServicesDeps {
  activeId(): string | null;
  /** Focuses the editor the active document is shown in. */
  focusActive(): void;
  /** Select All of the Edit menu. */
  selectAll(): void;
  /** The system's cut, copy and paste on the focused element, as the Edit menu runs them. */
  editAction(action: EditAction): Promise<unknown>;
  /** The command catalogue's dispatcher, as the menu bar and the toolbar use it. */
  dispatch(id: string): Promise<unknown>;
  /** Asks the toolbar for its link panel. */
  openLinkPanel(): void;
  /** Runs a command on the WYSIWYG editor of a document; false when it has none. */
  runOnEditor(docId: string, command: FormatCommand): boolean;
  /** Follows a link of a document (web address, local file, wiki link). */
  openLink(docId: string, href: string): Promise<unknown>;
  writeText(text: string): Promise<unknown>;
  /** Shows a file in the file manager; reports its own failure. */
  reveal(path: string): Promise<unknown>;
  notifyError(error: unknown): void;
}

export function createContextServices(deps: ContextServicesDeps): ContextCommandServices {
  return {
    focusEditor: () => deps.focusActive(),
    selectAll: () => deps.selectAll(),
    runEditAction: (action) => deps.editAction(action),
    formatDispatcher: (id) => deps.dispatch(id),
    openLinkPanel: () => deps.openLinkPanel(),
    removeLink: () => {
      const id = deps.activeId();
      if (id !== null) deps.runOnEditor(id, { type: "link", href: "" });
    },
    openLink: async (href) => {
      const id = deps.activeId();
      if (id !== null) await deps.openLink(id, href);
    },
    copyText: (text) => deps.writeText(text),
    reveal: (path) => deps.reveal(path),
    reportError: (error) => deps.notifyError(error),
  };
}
