// Files kept beside documents or in an unsaved document's private folder,
// the local-image URL, and opening files and addresses: the native commands
// the asset manager uses, and its two file pickers.
import { invoke, invokeRaw } from "./bridge";
import { dialogPlugin, type DialogFilter } from "./dialog";
import { normalised } from "./ipcError";
import type { ClipboardImageProbe } from "./commands";

/** Where a new file goes: beside a saved document, or into an unsaved one's untitled folder. */
export type AssetTarget = { docPath: string } | { untitledId: string };

const docPathOf = (target: AssetTarget) => ("docPath" in target ? target.docPath : null);
const untitledIdOf = (target: AssetTarget) => ("untitledId" in target ? target.untitledId : null);

function onePath(picked: string | string[] | null): string | null {
  return Array.isArray(picked) ? (picked[0] ?? null) : picked;
}

/** The URL under which the page shows a local image. */
export function imageUrl(path: string): string {
  return `qelimg://localhost/${encodeURIComponent(path)}`;
}

export const assetService = {
  /** Copies a file in under a free name close to `fileName`; answers the name used. */
  importFile: (target: AssetTarget, sourcePath: string, fileName: string): Promise<string> =>
    normalised(invoke("import_asset", { docPath: docPathOf(target) ?? "", sourcePath, fileName, untitledId: untitledIdOf(target) })),

  /** Stores the bytes under a free name close to `fileName`; answers the name used. */
  saveBytes(target: AssetTarget, fileName: string, bytes: Uint8Array | ArrayBuffer | Blob): Promise<string> {
    const docPath = docPathOf(target);
    const where =
      docPath !== null ? { "x-doc-path": encodeURIComponent(docPath) } : { "x-untitled-id": encodeURIComponent(untitledIdOf(target)!) };
    return normalised(invokeRaw("save_asset_bytes", bytes, { ...where, "x-file-name": encodeURIComponent(fileName) }));
  },

  /**
   * Stores the picture on the system clipboard, read natively, under a free
   * name close to `fileName` (its extension follows the picture's type);
   * answers the name used, or null when the clipboard holds no picture.
   */
  saveClipboardImage: (target: AssetTarget, fileName: string): Promise<string | null> =>
    normalised(invoke("save_clipboard_image", { docPath: docPathOf(target) ?? "", fileName, untitledId: untitledIdOf(target) })),

  /** Whether the system clipboard holds a picture, and the HTML beside it; nothing of the picture is read. */
  probeClipboardImage: (): Promise<ClipboardImageProbe> => normalised(invoke("probe_clipboard_image")),

  /** The system's own paste into the focused page element, as Edit ▸ Paste does. */
  pasteAsUsual: async (): Promise<void> => {
    await normalised(invoke("edit_action", { action: "paste" }));
  },

  untitledDir: (id: string): Promise<string> => normalised(invoke("untitled_dir_path", { id })),

  /** Copies `sourcePath` to `relPath` beside the document's new path; answers the relative path used. */
  copyIntoDocDir: (newDocPath: string, sourcePath: string, relPath: string, oldDocPath: string | null): Promise<string> =>
    normalised(invoke("copy_into_doc_dir", { newDocPath, sourcePath, relPath, oldDocPath })),

  discardUntitled: (id: string): Promise<null> => normalised(invoke("discard_untitled_dir", { id })),

  /** One image file (the filter names the image types), or null when the dialog was cancelled. */
  pickImage: async (filter: DialogFilter): Promise<string | null> =>
    onePath(await normalised(dialogPlugin.open({ multiple: false, directory: false, filters: [filter] }))),

  /** Any one file, or null when the dialog was cancelled. */
  pickAttachment: async (): Promise<string | null> => onePath(await normalised(dialogPlugin.open({ multiple: false, directory: false }))),

  allowMarkdown: (path: string): Promise<null> => normalised(invoke("allow_markdown", { path })),
  allowImportSource: (path: string): Promise<null> => normalised(invoke("allow_import_source", { path })),

  /** Opens the file in its application, or shows it in the file manager when opening it could run code. */
  openLocal: (path: string): Promise<"opened" | "revealed"> => normalised(invoke("open_local", { path })),
  openExternal: (url: string): Promise<null> => normalised(invoke("open_external", { url })),

  imageUrl,
};

export type AssetService = typeof assetService;

/** The image root a document's front matter names, when the native side accepts it; any failure is no root. */
export function checkImageRoot(path: string): Promise<string | null> {
  return invoke("image_root", { path }).catch(() => null);
}
