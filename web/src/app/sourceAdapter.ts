// The source editor as the command router and the clipboard commands see an
// editor: of the editor commands only moving blocks acts there (as moving
// whole lines), both copy entries copy the selected text, and pasting as
// plain text inserts it. And as the asset manager sees one: pictures and
// file links are inserted into the text, anchors reveal their heading.
import type { AssetEditor } from "../assets/assetController";
import type { FormatCommand } from "../editor/commands/formatCommand";
import type { HeadingEntry } from "../editor/factory/types";
import { parseMarkdown } from "../editor/markdown/parseMarkdown";
import { findHeading } from "../editor/model/anchors";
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

type AssetSource = Pick<SourceEditorHandle, "insertImage" | "insertFileLink" | "getHeadings" | "revealPos">;

/**
 * The heading an anchor names among the source editor's headings, by the
 * rule the WYSIWYG editor applies to its own: the heading texts are read as
 * that editor reads them (markup dropped, entities and escapes resolved), so
 * that a link finds the same heading in both views.
 */
export function findSourceHeading(headings: readonly HeadingEntry[], anchor: string): HeadingEntry | null {
  if (headings.length === 0) return null;
  // A carriage return inside a line (a file with mixed line breaks) ends the heading for the Markdown reader.
  const doc = parseMarkdown(headings.map((h) => `# ${h.text.split("\r")[0]}`).join("\n"));
  if (!doc || doc.childCount !== headings.length) return null;
  const found = findHeading(doc, anchor);
  if (!found) return null;
  let index = -1;
  doc.forEach((node, _offset, i) => {
    if (node === found.node) index = i;
  });
  return headings[index] ?? null;
}

const assetEditors = new WeakMap<AssetSource, AssetEditor>();

/**
 * The source editor as the asset manager sees a document's editor: pictures
 * and file links go into the text, anchors reveal their heading. References
 * are never listed or rewritten here: a save elsewhere in source mode moves
 * them through a WYSIWYG editor lent for it (sourceModeController.relocate).
 */
export function sourceAssetEditor(source: AssetSource): AssetEditor {
  let adapter = assetEditors.get(source);
  if (adapter) return adapter;
  const notHere = (): never => {
    throw new Error("The references of a document in source mode are moved through a WYSIWYG editor lent for it");
  };
  adapter = {
    insertImage: (src, point) => source.insertImage(src, point),
    insertFileLink: (text, href, point) => source.insertFileLink(text, href, point),
    revealAnchor(anchor) {
      const pos = anchor === "" ? 0 : findSourceHeading(source.getHeadings(), anchor)?.pos;
      if (pos === undefined) return false;
      source.revealPos(pos);
      return true;
    },
    listRefs: notHere,
    rewriteRefs: notHere,
  };
  assetEditors.set(source, adapter);
  return adapter;
}

export interface AssetEditorLookup {
  /** The WYSIWYG editor a running relocation of the document borrowed. */
  lentEditor(id: string): AssetEditor | undefined;
  /** The document's WYSIWYG editor while it shows that view. */
  wysiwygOf(id: string): AssetEditor | null;
  isSource(id: string): boolean;
  /** The document's ready source editor. */
  sourceOf(id: string): AssetSource | undefined;
}

/** The editor the asset manager inserts into and reveals in: the one that shows the document, unless a relocation borrowed one. */
export function assetEditorOf(lookup: AssetEditorLookup): (id: string) => AssetEditor | null {
  return (id) => {
    const lent = lookup.lentEditor(id);
    if (lent) return lent;
    if (!lookup.isSource(id)) return lookup.wysiwygOf(id);
    const source = lookup.sourceOf(id);
    return source ? sourceAssetEditor(source) : null;
  };
}
