// The two views other parts get of a document's editor: the document flows
// save through it, the live reload applies disk changes through it. Both see
// the WYSIWYG editor while the document is shown in it and it is ready.
import type { DocumentStore } from "../documents/documentStore";
import type { EditorLookup } from "../documents/editorPort";
import type { LiveTarget } from "../live/editorPort";
import type { PaneEditor } from "./editorContract";
import type { EditorRegistry } from "./editorRegistry";

export function editorPorts(store: DocumentStore, wysiwygEditors: EditorRegistry<PaneEditor>) {
  const wysiwygOf = (id: string): PaneEditor | null => {
    const doc = store.getState().docs.find((d) => d.id === id);
    // A document in source mode is saved and reloaded through the source
    // editor; that registry and the source-mode controller's save target
    // plug in here once the source editor exists.
    if (!doc || doc.mode !== "wysiwyg") return null;
    return wysiwygEditors.get(id) ?? null;
  };

  const editorFor: EditorLookup = (id) => wysiwygOf(id);

  const targetOf = (id: string): LiveTarget | null => {
    const editor = wysiwygOf(id);
    return editor ? { kind: "wysiwyg", editor } : null;
  };

  return { wysiwygOf, editorFor, targetOf };
}
