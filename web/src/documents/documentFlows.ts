// Opening, saving and closing documents. Every save of an existing file reads
// the disk first, asks before replacing a version the tab is not based on,
// and sends what it read as the write's expectation, so a change made between
// the read and the write is still refused by the native side.
import { errorText, formatList, translate } from "../i18n/translate";
import type { docFiles, Expect } from "./docFiles";
import { FileError, fileName } from "./fileError";
import { isIpcError } from "../ipc/ipcError";
import type { sharedDialogs } from "./sharedDialogs";
import { isDirty, type DocRecord, type DocumentStore } from "./documentStore";
import type { EditorLookup, SaveExport } from "./editorPort";
import { isDocPath, parentOf } from "./paths";
import type { RecentFiles } from "./recentFiles";

/** The outcome of moving a document's image references for a new path. */
export interface Relocation {
  /** Files beside the document that could not be copied; the save goes on. */
  readonly failed: readonly string[];
  /** Images of the untitled stage that could not be copied; the save stops. */
  readonly failedTemp: readonly string[];
  /** The untitled images could not be located at all; the save stops. */
  readonly tempUnavailable?: boolean;
  revert(): void | Promise<void>;
  done(): void | Promise<void>;
}

/** The asset manager's part in saving and closing. */
export interface AssetPort {
  hasUntitled(id: string): boolean;
  relocateRefs(id: string, newPath: string): Promise<Relocation>;
  forgetUntitled(id: string): unknown;
}

export interface DocumentFileDeps {
  store: DocumentStore;
  files: Pick<typeof docFiles, "readText" | "writeText" | "readDisk" | "sameFile" | "pickOpenFile" | "pickSavePath">;
  dialogs: Pick<typeof sharedDialogs, "askSaveChanges" | "confirmOverwrite" | "askMissing">;
  recent: RecentFiles;
  editorFor: EditorLookup;
  /** Shows a notice to the user. */
  notify(message: string): void;
  /** Admits a document to the file-system scope (allow_markdown). */
  allowMarkdown(path: string): Promise<unknown>;
  assets?: AssetPort;
  /** Converts a Word file into a new untitled document; its id, or null when none was made. */
  docx?: { open(path: string): Promise<string | null> };
}

interface Prepared {
  expect: Expect;
  since: number;
}

export type DocumentFileController = ReturnType<typeof createDocumentFileController>;

export function createDocumentFileController(deps: DocumentFileDeps) {
  const { store, files, dialogs, recent } = deps;
  const doc = (id: string): DocRecord | undefined => store.getState().docs.find((d) => d.id === id);

  let busy = false;
  const discardMarks = new Set<string>();

  /** Runs the action unless another guarded action is running; then the fallback at once. */
  async function runExclusive<T>(action: () => Promise<T> | T, fallback: T): Promise<T> {
    if (busy) return fallback;
    busy = true;
    try {
      return await action();
    } finally {
      busy = false;
    }
  }

  function saveExport(record: DocRecord): SaveExport {
    const verbatim = { markdown: record.initial, verified: true, commit: () => {} };
    // Content carried in from elsewhere (an import, a source edit) is written as it came.
    if (record.mode === "wysiwyg" && record.carriedDirty && !record.dirty) return verbatim;
    return deps.editorFor(record.id)?.exportForSave() ?? verbatim;
  }

  function closeTab(id: string): void {
    store.getState().closeDoc(id);
    deps.assets?.forgetUntitled(id);
  }

  /** An untitled tab nobody wrote in, which a newly opened file replaces. */
  function isBlankUntitled(record: DocRecord): boolean {
    if (record.path !== null || isDirty(record)) return false;
    const editor = deps.editorFor(record.id);
    return editor ? editor.isBlank() : record.initial.trim() === "";
  }

  async function prepareExpect(id: string, path: string): Promise<Prepared | null> {
    const start = doc(id);
    if (!start) return null;
    const since = start.diskSeq;
    const disk = await files.readDisk(path).catch(() => ({ kind: "unreadable" }) as const);
    const now = doc(id);
    if (!now) return null;
    // Too large to read back (our own save may have made it so): the native
    // guard still compares the file with the text this tab last knew on disk.
    const known = disk.kind === "unreadable" && now.diskText !== null && now.path === path ? now.diskText : null;
    const expect: Expect =
      disk.kind === "text"
        ? { kind: "text", text: disk.text }
        : disk.kind === "missing"
          ? { kind: "missing" }
          : known !== null
            ? { kind: "text", text: known }
            : { kind: "any" };
    const agrees = disk.kind === "missing" || known !== null || (disk.kind === "text" && disk.text === (now.diskText ?? ""));
    if (agrees && !now.diskChanged) return { expect, since };
    if (!(await dialogs.confirmOverwrite(now.title))) return null;
    const after = doc(id);
    return after ? { expect, since: after.diskSeq } : null;
  }

  /** Runs the relocation and reports it; null means the save must stop. */
  async function relocate(id: string, path: string): Promise<Relocation | null> {
    const assets = deps.assets;
    if (!assets) return null;
    let result: Relocation;
    try {
      result = await assets.relocateRefs(id, path);
    } catch (err) {
      deps.notify(errorText(err));
      return null;
    }
    const stop = result.tempUnavailable
      ? translate("save.unsavedImagesUnavailable")
      : result.failedTemp.length > 0
        ? translate("save.unsavedImagesFailed", { count: result.failedTemp.length, names: formatList(result.failedTemp) })
        : null;
    if (stop !== null) {
      await result.revert();
      await result.done();
      deps.notify(stop);
      return null;
    }
    if (result.failed.length > 0) {
      deps.notify(translate("save.copyFailed", { count: result.failed.length, names: formatList(result.failed) }));
    }
    return result;
  }

  async function writeDocument(
    id: string,
    path: string,
    out: SaveExport,
    options: Prepared | undefined,
    relocation: Relocation | null,
  ): Promise<boolean> {
    let since = options?.since;
    const fail = async (message: string | null) => {
      if (message !== null) deps.notify(message);
      await relocation?.revert();
      await relocation?.done();
      return false;
    };
    try {
      await files.writeText(path, out.markdown, options?.expect ?? { kind: "any" });
    } catch (err) {
      if (!options || !(err instanceof FileError && err.code === "conflict")) return fail(errorText(err));
      // The file changed between our read and the write: ask once more.
      if (!(await dialogs.confirmOverwrite(doc(id)?.title ?? fileName(path)))) return fail(null);
      since = doc(id)?.diskSeq;
      try {
        await files.writeText(path, out.markdown, { kind: "any" });
      } catch (again) {
        return fail(errorText(again));
      }
    }
    out.commit(path);
    store.getState().markSaved(id, path, out.markdown, since);
    recent.getState().add(path);
    if (!out.verified) deps.notify(translate("save.unverified", { title: doc(id)?.title ?? fileName(path) }));
    await relocation?.done();
    return true;
  }

  function unchanged(record: DocRecord, out: SaveExport): boolean {
    if (record.mode === "source") return out.markdown === (record.diskText ?? "");
    return record.savedMarkdown !== null && out.markdown === record.savedMarkdown;
  }

  async function save(id: string): Promise<boolean> {
    const record = doc(id);
    if (!record) return false;
    if (record.path === null) return saveAs(id);

    let path = record.path;
    let forced = false;
    let prepared: Prepared | null;
    if (record.deleted) {
      const answer = await dialogs.askMissing(record.title);
      if (answer === "cancel") return false;
      if (answer === "saveAs") return saveAs(id);
      const now = doc(id);
      if (!now || now.path === null) return false;
      path = now.path;
      forced = true;
      prepared = await prepareExpect(id, path);
    } else {
      if (!isDirty(record)) return true;
      prepared = await prepareExpect(id, path);
    }
    if (!prepared) return false;

    let relocation: Relocation | null = null;
    if (deps.assets?.hasUntitled(id)) {
      relocation = await relocate(id, path);
      if (!relocation) return false;
    }

    const current = doc(id);
    if (!current) {
      await relocation?.done();
      return false;
    }
    const out = saveExport(current);
    if (!forced && unchanged(current, out)) {
      out.commit(path);
      store.getState().clearCarried(id);
      await relocation?.done();
      return true;
    }
    return writeDocument(id, path, out, prepared, relocation);
  }

  async function saveAs(id: string): Promise<boolean> {
    const record = doc(id);
    if (!record) return false;
    let chosen: string | null;
    try {
      chosen = await files.pickSavePath(record.path ?? `${record.title}.md`);
    } catch (err) {
      deps.notify(errorText(err));
      return false;
    }
    if (!chosen) return false;
    const path = isDocPath(chosen) ? chosen : `${chosen}${record.kind === "text" ? ".txt" : ".md"}`;

    const holder = store.getState().docs.find((d) => d.id !== id && d.path === path);
    if (holder && isDirty(holder) && !discardMarks.has(holder.id)) {
      deps.notify(translate("save.openElsewhereDirty", { title: holder.title }));
      return false;
    }

    const current = doc(id);
    if (!current) return false;
    let options: Prepared | undefined;
    // Onto its own file the guard applies; onto another one the dialog has asked already.
    if (current.path !== null && (await files.sameFile(current.path, path))) {
      const prepared = await prepareExpect(id, path);
      if (!prepared) return false;
      options = prepared;
    }

    let relocation: Relocation | null = null;
    const assets = deps.assets;
    if (
      assets &&
      current.kind === "markdown" &&
      (current.path === null || parentOf(current.path) !== parentOf(path) || assets.hasUntitled(id))
    ) {
      relocation = await relocate(id, path);
      if (!relocation) return false;
    }

    const latest = doc(id);
    if (!latest) {
      await relocation?.done();
      return false;
    }
    if (!(await writeDocument(id, path, saveExport(latest), options, relocation))) return false;

    if (holder) {
      const other = doc(holder.id);
      if (other && isDirty(other) && !discardMarks.has(other.id)) {
        deps.notify(translate("save.changedDuringSave", { title: other.title }));
      } else if (other) {
        closeTab(other.id);
        store.getState().setActive(id);
      }
    }
    return true;
  }

  async function confirmClose(id: string, markDiscard = false): Promise<boolean> {
    const record = doc(id);
    if (!record) return true;
    const dirty = isDirty(record);
    if (!dirty && !record.deleted) return true;
    store.getState().setActive(id);
    const answer = await deps.dialogs.askSaveChanges(record.title, dirty ? "unsaved" : "deleted");
    if (answer === "cancel") return false;
    if (answer === "discard") {
      if (markDiscard) discardMarks.add(id);
      return true;
    }
    if (!(await save(id))) return false;
    const after = doc(id);
    if (after && isDirty(after)) {
      deps.notify(translate("save.changedAgainDuringSave", { title: after.title }));
      return false;
    }
    return true;
  }

  function ensureOneTab(): void {
    if (store.getState().docs.length === 0) store.getState().newDoc();
  }

  async function closeDoc(id: string): Promise<boolean> {
    if (!doc(id)) return false;
    if (!(await confirmClose(id))) return false;
    closeTab(id);
    ensureOneTab();
    return true;
  }

  /**
   * Why a document could not be read. A read that failed outside the decoding
   * and the limits may mean the file is not there at all (a link to nowhere is
   * not even admitted to the scope): the document check tells.
   */
  async function readFailure(path: string, err: unknown): Promise<string> {
    if (err instanceof FileError && err.code === "io") {
      try {
        await deps.allowMarkdown(path);
      } catch (check) {
        if (isIpcError(check) && check.code === "not-found") return translate("recent.notFound", { name: fileName(path) });
      }
    }
    return errorText(err);
  }

  async function openPath(path: string): Promise<void> {
    const state = store.getState();
    if (/\.docx?$/i.test(path)) {
      // Accepted as an import source, but until the importer exists nothing can
      // open it: say so rather than do nothing.
      if (!deps.docx) {
        deps.notify(translate("openFiles.unsupported", { names: fileName(path) }));
        return;
      }
      const before = doc(state.activeId ?? "");
      const blank = before && isBlankUntitled(before) ? before.id : null;
      const created = await deps.docx.open(path);
      if (created !== null && blank !== null && blank !== created) closeTab(blank);
      return;
    }
    const open = state.findByPath(path);
    if (open) {
      state.setActive(open.id);
      recent.getState().add(path);
      return;
    }
    let text: string;
    try {
      text = await files.readText(path);
    } catch (err) {
      deps.notify(await readFailure(path, err));
      return;
    }
    const before = doc(store.getState().activeId ?? "");
    const blank = before && isBlankUntitled(before) ? before.id : null;
    const id = store.getState().openDoc(path, text);
    if (blank !== null && blank !== id) closeTab(blank);
    recent.getState().add(path);
  }

  function activeId(): string | null {
    return store.getState().activeId;
  }

  return {
    runExclusive,

    openPath,

    openFile: () =>
      runExclusive(async () => {
        let path: string | null;
        try {
          path = await files.pickOpenFile();
        } catch (err) {
          deps.notify(errorText(err));
          return;
        }
        if (path) await openPath(path);
      }, undefined),

    save: (id: string) => runExclusive(() => save(id), false),
    saveActive: () => {
      const id = activeId();
      return id === null ? Promise.resolve(false) : runExclusive(() => save(id), false);
    },

    saveAs: (id: string) => runExclusive(() => saveAs(id), false),
    saveAsActive: () => {
      const id = activeId();
      return id === null ? Promise.resolve(false) : runExclusive(() => saveAs(id), false);
    },

    closeDoc: (id: string) => runExclusive(() => closeDoc(id), false),
    closeActive: () => {
      const id = activeId();
      return id === null ? Promise.resolve(false) : runExclusive(() => closeDoc(id), false);
    },

    /**
     * Whether every document may be closed; the caller closes them. Any save
     * that does not go through (a failed write, a refused overwrite, a Save As
     * dialog closed, text typed during the save) answers false, like Cancel.
     */
    closeAll: () =>
      runExclusive(async () => {
        try {
          // The page takes typing between two questions: go round again until
          // a pass finds nothing left to ask about, so no edit made meanwhile
          // is closed unasked.
          const asked = new Set<string>();
          for (;;) {
            const pending = store.getState().docs.filter((d) => !discardMarks.has(d.id) && (isDirty(d) || (d.deleted && !asked.has(d.id))));
            if (pending.length === 0) return true;
            for (const { id } of pending) {
              asked.add(id);
              if (!(await confirmClose(id, true))) return false;
            }
          }
        } finally {
          discardMarks.clear();
        }
      }, false),

    async confirmDiscard(ids: readonly string[]): Promise<boolean> {
      for (const id of ids) {
        if (!(await confirmClose(id))) return false;
      }
      return true;
    },

    closeQuietly(ids: readonly string[]): void {
      for (const id of ids) if (doc(id)) closeTab(id);
      if (ids.length > 0) ensureOneTab();
    },

    cycleTab(step: number): void {
      const { docs, activeId: current } = store.getState();
      const count = docs.length;
      if (count < 2) return;
      const at = docs.findIndex((d) => d.id === current);
      const from = at >= 0 ? at : step > 0 ? -1 : 0;
      const target = docs[(((from + step) % count) + count) % count];
      if (target) store.getState().setActive(target.id);
    },

    newDoc(): void {
      store.getState().newDoc();
    },

    /** The text that represents the document now. */
    saveText(id: string): string {
      const record = doc(id);
      if (!record) return "";
      if (!isDirty(record) && record.diskText !== null) return record.diskText;
      return saveExport(record).markdown;
    },

    async openRecent(path: string): Promise<void> {
      if (!store.getState().findByPath(path)) {
        try {
          await deps.allowMarkdown(path);
        } catch (err) {
          if (isIpcError(err) && err.code === "not-found") {
            deps.notify(translate("recent.notFound", { name: fileName(path) }));
            recent.getState().remove(path);
          } else {
            deps.notify(errorText(err));
          }
          return;
        }
      }
      await openPath(path);
      if (!store.getState().findByPath(path)) recent.getState().remove(path);
    },
  };
}
