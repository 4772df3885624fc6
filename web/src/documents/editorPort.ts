// What the document flows need of a document's editor. The composition root
// passes the WYSIWYG editor's handle, or in source mode the source editor's
// save target; both offer these methods under these names.

/** The text a save writes, and how to tell the editor it is now on disk. */
export interface SaveExport {
  readonly markdown: string;
  /** The editor can reproduce exactly what is shown from `markdown`. */
  readonly verified: boolean;
  /** Called once the text is on disk (null: no path to record). */
  commit(path: string | null): void;
}

export interface EditorPort {
  exportForSave(): SaveExport;
  /** The document is one empty paragraph (source mode: blank text). */
  isBlank(): boolean;
}

/** The live editor that saves the document with this id, or null when none is live. */
export type EditorLookup = (id: string) => EditorPort | null;
