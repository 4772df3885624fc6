// Images, attachments and links of the window's documents: inserting picked,
// pasted and dropped files, the private untitled folder of each unsaved
// document, carrying referenced files along when a document is saved in a
// new folder, and opening links and wiki links.
//
// Storing a file takes time, during which the document may be saved
// elsewhere, moved or closed: every insertion looks at the document again
// after each wait and drops the insertion with a message rather than put a
// reference where it would point at nothing.
import type { DocRecord, DocumentStore } from "../documents/documentStore";
import type { Relocation } from "../documents/documentFlows";
import { errorText, translate } from "../i18n/translate";
import type { AssetService, AssetTarget } from "../ipc/assets";
import {
  assetFileName,
  assetHref,
  attachmentName,
  classifyLink,
  dirOf,
  encodeRefPath,
  extensionForMime,
  extensionOf,
  fileNameOf,
  IMAGE_SIZE_LIMIT,
  imageFilter,
  isImagePath,
  normalizePath,
  parseWikiTarget,
  relativePath,
  relocationPlan,
  segmentsUnder,
} from "./references";

/** A point in the page's viewport, where files were dropped. */
export interface DropPoint {
  x: number;
  y: number;
}

/** What the controller asks of a document's editor. */
export interface AssetEditor {
  listRefs(): string[];
  rewriteRefs(map: ReadonlyMap<string, string>): number;
  /** False when no heading matches. */
  revealAnchor(anchor: string): boolean;
  /** Inserts an image at the point, or at the selection without one; false when it could not. */
  insertImage?(src: string, point?: DropPoint): boolean;
  /** Inserts a link to a file at the point, or at the selection without one; false when it could not. */
  insertFileLink?(text: string, href: string, point?: DropPoint): boolean;
}

/** Pasted image data: a File or any Blob with a type. */
export interface PastedImage {
  readonly size: number;
  readonly type: string;
  arrayBuffer(): Promise<ArrayBuffer>;
}

export interface WikiPort {
  resolve(docPath: string | null, root: string | null, target: string): Promise<string | null>;
  /** The folder the tree shows, or null. */
  treeRoot(): string | null;
  /** The document's editor once it is ready and shown; null when waiting gave up. */
  waitForEditor(docId: string): Promise<AssetEditor | null>;
}

export interface AssetControllerDeps {
  store: DocumentStore;
  service: Pick<
    AssetService,
    | "importFile"
    | "saveBytes"
    | "untitledDir"
    | "copyIntoDocDir"
    | "discardUntitled"
    | "pickImage"
    | "pickAttachment"
    | "allowMarkdown"
    | "openLocal"
    | "openExternal"
  > &
    // Pictures pasted from the system clipboard, read natively (where the page's own read is too slow).
    Partial<Pick<AssetService, "saveClipboardImage">>;
  /** Shows a toast. */
  notify(message: string): void;
  editorOf(docId: string): AssetEditor | null | undefined;
  /** Opens a document (or hands a Word file to its importer). */
  openPath(path: string): Promise<void>;
  now?: () => Date;
  /** Makes untitled ids; random UUIDs by default. */
  newId?: () => string;
  wiki?: WikiPort;
}

/** Where a file is being stored for an insertion, and how to refer to it from the document. */
interface Prepared {
  target: AssetTarget;
  /** The folder of the document's path when the target is beside it. */
  folder: string | null;
  refOf(name: string): string;
}

const DOC_TO_OPEN = /\.(md|markdown|docx?)$/i;
const TEXT_DOC = /\.(md|markdown|txt)$/i;

export type AssetController = ReturnType<typeof createAssetController>;

export function createAssetController(deps: AssetControllerDeps) {
  const { store, service } = deps;
  const now = deps.now ?? (() => new Date());
  const newId = deps.newId ?? (() => crypto.randomUUID());
  const untitledIds = new Map<string, string>();
  const relocating = new Set<string>();

  const doc = (id: string): DocRecord | undefined => store.getState().docs.find((d) => d.id === id);
  const notifyError = (err: unknown) => deps.notify(errorText(err));
  const isPlainText = (record: DocRecord) => record.kind === "text";
  const folderOf = (path: string) => normalizePath(dirOf(path));

  function refuse(hadPath: boolean, name: string): void {
    deps.notify(translate(hadPath ? "assets.moved" : "assets.savedElsewhere", { name }));
  }

  /** The document is still where the file was meant for: same folder, or still unsaved; not being relocated. */
  function stillThere(docId: string, prepared: Prepared): boolean {
    const record = doc(docId);
    if (!record || relocating.has(docId)) return false;
    if (prepared.folder === null) return record.path === null;
    return record.path === null || folderOf(record.path) === prepared.folder;
  }

  /** Settles where a file for the document goes; null (after saying why) when it cannot go anywhere now. */
  async function prepare(docId: string, name: string): Promise<Prepared | null> {
    const record = doc(docId);
    if (!record) return null;
    if (relocating.has(docId)) {
      refuse(record.path !== null, name);
      return null;
    }
    if (record.path !== null) return { target: { docPath: record.path }, folder: folderOf(record.path), refOf: assetHref };
    let id = untitledIds.get(docId);
    if (id === undefined) {
      id = newId();
      untitledIds.set(docId, id);
    }
    let folder: string;
    try {
      folder = await service.untitledDir(id);
    } catch (err) {
      notifyError(err);
      return null;
    }
    const prepared: Prepared = { target: { untitledId: id }, folder: null, refOf: (name) => encodeRefPath(`${folder}/${name}`) };
    if (!doc(docId)) return null;
    if (!stillThere(docId, prepared) || untitledIds.get(docId) !== id) {
      refuse(false, name);
      return null;
    }
    return prepared;
  }

  /** After a file was stored: whether the insertion may go ahead; says why not when the document moved. */
  function mayInsert(docId: string, prepared: Prepared, stored: string): AssetEditor | null {
    if (!doc(docId)) return null;
    const editor = deps.editorOf(docId);
    if (!editor) return null;
    if (!stillThere(docId, prepared)) {
      refuse(prepared.folder !== null, stored);
      return null;
    }
    return editor;
  }

  /** Copies a file in and inserts it as an image or a file link; the editor's answer. */
  async function insertByPath(docId: string, kind: "image" | "attachment", source: string, point?: DropPoint): Promise<boolean> {
    const record = doc(docId);
    if (!record || !deps.editorOf(docId)) return false;
    const name = kind === "image" ? assetFileName(record.path, now(), extensionOf(fileNameOf(source)) || "png") : attachmentName(source);
    const prepared = await prepare(docId, name);
    if (!prepared) return false;
    let stored: string;
    try {
      stored = await service.importFile(prepared.target, source, name);
    } catch (err) {
      notifyError(err);
      return false;
    }
    const editor = mayInsert(docId, prepared, stored);
    if (!editor) return false;
    const ref = prepared.refOf(stored);
    return kind === "image" ? (editor.insertImage?.(ref, point) ?? false) : (editor.insertFileLink?.(stored, ref, point) ?? false);
  }

  async function pickAndInsert(docId: string, kind: "image" | "attachment"): Promise<void> {
    const record = doc(docId);
    if (!record) return;
    if (isPlainText(record)) {
      deps.notify(translate("assets.plainTextNoAssets"));
      return;
    }
    let picked: string | null;
    try {
      picked = kind === "image" ? await service.pickImage(imageFilter()) : await service.pickAttachment();
    } catch (err) {
      notifyError(err);
      return;
    }
    if (picked !== null) await insertByPath(docId, kind, picked);
  }

  /** Stores one pasted image and inserts it at the selection. */
  async function pasteOne(docId: string, file: PastedImage): Promise<void> {
    const tooLarge = () => deps.notify(translate("assets.pasteTooLarge"));
    if (file.size > IMAGE_SIZE_LIMIT) return tooLarge();
    let bytes: Uint8Array;
    try {
      bytes = new Uint8Array(await file.arrayBuffer());
    } catch (err) {
      return notifyError(err);
    }
    if (bytes.length > IMAGE_SIZE_LIMIT) return tooLarge();
    const record = doc(docId);
    if (!record || !deps.editorOf(docId)) return;
    const name = assetFileName(record.path, now(), extensionForMime(file.type) ?? "png");
    const prepared = await prepare(docId, name);
    if (!prepared) return;
    let stored: string;
    try {
      stored = await service.saveBytes(prepared.target, name, bytes);
    } catch (err) {
      return notifyError(err);
    }
    mayInsert(docId, prepared, stored)?.insertImage?.(prepared.refOf(stored));
  }

  /** Ends the document's relocating mark, forgets its untitled id and removes the folder (failures ignored). */
  function forgetUntitled(docId: string): Promise<void> {
    relocating.delete(docId);
    const id = untitledIds.get(docId);
    if (id === undefined) return Promise.resolve();
    untitledIds.delete(docId);
    return service.discardUntitled(id).then(
      () => {},
      () => {},
    );
  }

  async function relocateRefs(docId: string, newPath: string): Promise<Relocation> {
    const nothing = () => {};
    const editor = deps.editorOf(docId);
    if (!editor) return { failed: [], failedTemp: [], revert: nothing, done: nothing };

    const oldPath = doc(docId)?.path ?? null;
    const newFolder = folderOf(newPath);
    let marked = false;
    if (oldPath === null || folderOf(oldPath) !== newFolder) {
      relocating.add(docId);
      marked = true;
    }
    const done = () => {
      if (marked) relocating.delete(docId);
      marked = false;
    };

    let untitledDir: string | null = null;
    const id = untitledIds.get(docId);
    if (id !== undefined) {
      try {
        untitledDir = await service.untitledDir(id);
      } catch {
        return { failed: [], failedTemp: [], tempUnavailable: true, revert: nothing, done };
      }
    }
    const untitledRoot = untitledDir === null ? null : normalizePath(untitledDir);

    const refs = editor.listRefs();
    const map = new Map<string, string>();
    const failed: string[] = [];
    const failedTemp: string[] = [];
    const copies = new Map<string, string>();
    const failedSources = new Set<string>();
    // A failed copy leaves the reference on the file where it is: an untitled
    // file by its absolute path as written, any other through a path from the new folder.
    const keepPointing = (source: string, suffix: string) => encodeRefPath(relativePath(newFolder, source)) + suffix;
    const inUntitled = (source: string) => untitledRoot !== null && segmentsUnder(untitledRoot, source) !== null;

    for (const ref of refs) {
      const plan = relocationPlan(ref, { oldDocPath: oldPath, newDocPath: newPath, untitledDir });
      if (plan.kind === "rewrite") map.set(ref, plan.to);
      if (plan.kind !== "copy") continue;
      const key = `${plan.source}\u0000${plan.relPath}`;
      const cached = copies.get(key);
      if (cached !== undefined) {
        map.set(ref, encodeRefPath(cached) + plan.suffix);
        continue;
      }
      if (!failedSources.has(plan.source)) {
        try {
          const answer = await service.copyIntoDocDir(newPath, plan.source, plan.relPath, oldPath);
          copies.set(key, answer);
          map.set(ref, encodeRefPath(answer) + plan.suffix);
          continue;
        } catch {
          failedSources.add(plan.source);
          (inUntitled(plan.source) ? failedTemp : failed).push(fileNameOf(plan.source));
        }
      }
      if (!inUntitled(plan.source)) map.set(ref, keepPointing(plan.source, plan.suffix));
    }

    const live = () => {
      const current = deps.editorOf(docId);
      return current === editor ? current : null;
    };
    if ([...map].some(([from, to]) => from !== to)) live()?.rewriteRefs(map);

    const listed = new Set(refs);
    const undo = new Map<string, string>();
    for (const [from, to] of map) {
      if (to === from || listed.has(to) || undo.has(to)) continue;
      undo.set(to, from);
    }
    return {
      failed,
      failedTemp,
      revert: () => {
        if (undo.size > 0) live()?.rewriteRefs(undo);
      },
      done,
    };
  }

  async function openLink(docId: string, href: string): Promise<void> {
    const record = doc(docId);
    if (!record) return;
    const target = classifyLink(href, record.path);
    try {
      switch (target.kind) {
        case "web":
          await service.openExternal(target.url);
          return;
        case "anchor":
          if (!deps.editorOf(docId)?.revealAnchor(href.slice(1))) deps.notify(translate("assets.anchorMissing"));
          return;
        case "document":
          await openDocument(target.path);
          return;
        case "file":
          await openLocal(target.path);
          return;
        case "unsaved":
          deps.notify(translate("assets.unsavedRelative"));
          return;
        case "unsupported":
          deps.notify(translate("error.unsupported-link"));
          return;
      }
    } catch (err) {
      notifyError(err);
    }
  }

  /** Activates the tab showing the path, or admits and opens it; the id of its document, if any. */
  async function openDocument(path: string): Promise<string | null> {
    const open = store.getState().findByPath(path);
    if (open) {
      store.getState().setActive(open.id);
      return open.id;
    }
    await service.allowMarkdown(path);
    await deps.openPath(path);
    return store.getState().findByPath(path)?.id ?? null;
  }

  async function openLocal(path: string): Promise<void> {
    if ((await service.openLocal(path)) === "revealed") deps.notify(translate("assets.revealed"));
  }

  async function openWikiLink(docId: string, text: string): Promise<void> {
    const record = doc(docId);
    const wiki = deps.wiki;
    if (!record || !wiki) return;
    const { name, heading } = parseWikiTarget(text);
    const reveal = (editor: AssetEditor | null | undefined) => {
      if (editor && !editor.revealAnchor(heading)) deps.notify(translate("assets.anchorMissing"));
    };
    try {
      if (name === "") {
        if (heading !== "") reveal(deps.editorOf(docId));
        return;
      }
      const root = wiki.treeRoot();
      if (record.path === null && root === null) {
        deps.notify(translate("assets.wikiUnsaved"));
        return;
      }
      const found = await wiki.resolve(record.path, root, name);
      if (found === null) {
        deps.notify(translate("assets.wikiMissing", { name }));
        return;
      }
      if (!TEXT_DOC.test(found)) {
        await openLocal(found);
        return;
      }
      const opened = await openDocument(found);
      if (heading !== "" && opened !== null) reveal(await wiki.waitForEditor(opened));
    } catch (err) {
      notifyError(err);
    }
  }

  return {
    insertImageFile: (docId: string) => pickAndInsert(docId, "image"),
    insertAttachment: (docId: string) => pickAndInsert(docId, "attachment"),

    /** Stores pasted images one after another and inserts each at the selection. */
    async insertPastedImages(docId: string, files: readonly PastedImage[]): Promise<void> {
      const record = doc(docId);
      if (!record || files.length === 0) return;
      if (isPlainText(record)) {
        deps.notify(translate("assets.plainTextNoAssets"));
        return;
      }
      for (const file of files) {
        await pasteOne(docId, file);
        if (!doc(docId) || !deps.editorOf(docId)) return;
      }
    },

    /** Stores the picture on the system clipboard (read natively) and inserts it at the selection. */
    async pasteClipboardImage(docId: string): Promise<void> {
      const save = service.saveClipboardImage;
      const record = doc(docId);
      if (!record || !save) return;
      if (isPlainText(record)) {
        deps.notify(translate("assets.plainTextNoAssets"));
        return;
      }
      if (!deps.editorOf(docId)) return;
      const name = assetFileName(record.path, now(), "png");
      const prepared = await prepare(docId, name);
      if (!prepared) return;
      let stored: string | null;
      try {
        stored = await save(prepared.target, name);
      } catch (err) {
        notifyError(err);
        return;
      }
      // The clipboard no longer holds a picture: nothing to insert.
      if (stored === null) return;
      mayInsert(docId, prepared, stored)?.insertImage?.(prepared.refOf(stored));
    },

    /**
     * Dropped files: documents are opened, other files inserted into the
     * target document, the first at the drop point and the rest at the selection.
     */
    async dropFiles(docId: string | null, paths: readonly string[], point: DropPoint | null): Promise<void> {
      const record = docId === null ? undefined : doc(docId);
      const plain = record !== undefined && isPlainText(record);
      const opens = (path: string) => DOC_TO_OPEN.test(path) || (plain && /\.txt$/i.test(path));
      const documents = paths.filter(opens);
      const items = paths.filter((p) => !opens(p));
      if (record && items.length > 0) {
        if (plain) {
          deps.notify(translate("assets.plainTextNoAssets"));
        } else {
          let placed = false;
          for (const item of items) {
            const at = placed ? undefined : (point ?? undefined);
            if (await insertByPath(record.id, isImagePath(item) ? "image" : "attachment", item, at)) placed = true;
          }
        }
      }
      for (const path of documents) {
        try {
          await deps.openPath(path);
        } catch (err) {
          notifyError(err);
        }
      }
    },

    relocateRefs,

    hasUntitled: (docId: string) => untitledIds.has(docId),
    newUntitledId: () => newId(),
    adoptUntitled(docId: string, id: string): void {
      untitledIds.set(docId, id);
    },
    forgetUntitled,
    /** Forgets every untitled folder at once; resolves when every removal has finished. */
    async forgetAll(): Promise<void> {
      await Promise.all([...untitledIds.keys()].map((docId) => forgetUntitled(docId)));
      relocating.clear();
    },

    openLink,
    openWikiLink,
  };
}
