// The editors that are ready, by document id. Panes add their editor once it
// is built and remove it when they destroy it; everyone else only looks up.

export interface EditorRegistry<E> {
  get(id: string): E | undefined;
  set(id: string, editor: E): void;
  /** Removes the entry only while it is still this editor: a newer one may have replaced it. */
  delete(id: string, editor: E): void;
}

export function createEditorRegistry<E>(): EditorRegistry<E> {
  const editors = new Map<string, E>();
  return {
    get: (id) => editors.get(id),
    set: (id, editor) => void editors.set(id, editor),
    delete(id, editor) {
      if (editors.get(id) === editor) editors.delete(id);
    },
  };
}
