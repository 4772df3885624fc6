// Menu shortcuts that never reach the menu's accelerator when the focus is
// outside the document's editor, run by the window's key handler instead.
//
// WebKitGTK acts on Ctrl+A, Ctrl+\ and Alt+Up/Down itself anywhere in the
// page (select the page, drop the selection, scroll), so it never hands those
// keys back to the window and the menu's accelerator never fires; inside the
// editor the editor's own bindings take them first. Ctrl+Shift+` arrives as
// asciitilde on a US layout, which GTK's Ctrl+Shift+grave accelerator never
// matches, so strikethrough is matched by its physical key. Copy as Markdown
// and Paste as Plain Text have no binding in the editors and run from here
// wherever the focus is, but in a text field of the page. Ctrl+/ (source
// mode) and Shift with =, - and 0 (zoom) have key handlers of their own.
//
// A GTK accelerator fires again with every auto-repeat of a held key: the
// repeats of F11 stop here, so a held F11 switches full screen once.
import { catalogueEntry, chordOf, shellKeys } from "../commands/catalogue";
import { isTextFieldOutsideEditor } from "../app/formatDispatcher";
import { matchCatalogueKey } from "../editor/factory/catalogueKeys";

/** The catalogue entries whose keys the page runs outside the editors. */
export const PAGE_KEY_ENTRIES = ["clear-format", "move-up", "move-down", "strike"] as const;
/** The catalogue entries whose keys the page runs in the editors too. */
export const PAGE_KEY_ENTRIES_EVERYWHERE = ["copy-markdown", "paste-plain"] as const;

/** The roots of the documents' editors, whose own key bindings take these keys. */
const EDITOR_ROOTS = ".editor-root, .source-root";

export type PageKey = { kind: "selectAll" } | { kind: "entry"; id: string; inEditors: boolean };

const BOUND: ReadonlyMap<string, PageKey> = new Map<string, PageKey>([
  [chordOf(shellKeys["select-all"]), { kind: "selectAll" }],
  ...[...PAGE_KEY_ENTRIES, ...PAGE_KEY_ENTRIES_EVERYWHERE].map((id): [string, PageKey] => {
    const keys = catalogueEntry(id).keys;
    if (!keys) throw new Error("Page key without keys: " + id);
    return [chordOf(keys), { kind: "entry", id, inEditors: (PAGE_KEY_ENTRIES_EVERYWHERE as readonly string[]).includes(id) }];
  }),
]);

/** Menu keys that switch something on and off, whose repeats must not reach the menu. */
const ONCE_PER_PRESS: ReadonlyMap<string, true> = new Map([[chordOf(shellKeys.fullscreen), true]]);

/** The menu shortcut a key press is, among those the page runs itself; by the physical key where the layout's key is a shifted symbol. */
export function pageKeyOf(event: KeyboardEvent): PageKey | null {
  return event.isComposing ? null : matchCatalogueKey(event, BOUND);
}

export interface PageKeysDeps {
  /** Runs a catalogue entry from a key and marks it, so the accelerator's echo is dropped. */
  dispatchKey(id: string): unknown;
  /** Edit → Select All. */
  selectAll(): void;
  /** The element with the keyboard focus; the page's by default. */
  focused?: () => Element | null;
}

export function createPageKeys(deps: PageKeysDeps) {
  const focused = deps.focused ?? (() => document.activeElement);
  return {
    /** The window's key handler (capture phase); true when the key was taken. */
    onKeyDown(event: KeyboardEvent): boolean {
      if (event.repeat && matchCatalogueKey(event, ONCE_PER_PRESS)) {
        event.preventDefault();
        return true;
      }
      const key = pageKeyOf(event);
      if (!key) return false;
      const el = focused();
      if (el?.closest(EDITOR_ROOTS) && !(key.kind === "entry" && key.inEditors)) return false;
      // A text field keeps its own keys, but Select All selects within it either way.
      if (key.kind === "entry" && isTextFieldOutsideEditor(el)) return false;
      event.preventDefault();
      event.stopPropagation();
      if (key.kind === "selectAll") deps.selectAll();
      else void deps.dispatchKey(key.id);
      return true;
    },
  };
}

export type PageKeys = ReturnType<typeof createPageKeys>;
