// The two views other parts get of a document's editor: the document flows
// save through it, the live reload applies disk changes through it. A
// document shown in the WYSIWYG editor is seen through that editor once it is
// ready; one in source mode (and every plain-text document) through its
// source editor.
import type { DocumentStore } from "../documents/documentStore";
import type { EditorLookup, EditorPort } from "../documents/editorPort";
import type { LiveEditor, LiveTarget } from "../live/editorPort";
import type { PaneEditor } from "./editorContract";
import type { EditorRegistry } from "./editorRegistry";

export interface SourcePorts {
  editors: Pick<EditorRegistry<LiveEditor>, "get">;
  /** What a save of a document in source mode writes. */
  saveTarget(id: string): EditorPort | null;
}

export function editorPorts(store: DocumentStore, wysiwygEditors: EditorRegistry<PaneEditor>, source?: SourcePorts) {
  const modeOf = (id: string) => store.getState().docs.find((d) => d.id === id)?.mode;

  const wysiwygOf = (id: string): PaneEditor | null => (modeOf(id) === "wysiwyg" ? (wysiwygEditors.get(id) ?? null) : null);

  const editorFor: EditorLookup = (id) => {
    const mode = modeOf(id);
    if (mode === "source") return source?.saveTarget(id) ?? null;
    return mode === "wysiwyg" ? wysiwygOf(id) : null;
  };

  const targetOf = (id: string): LiveTarget | null => {
    if (modeOf(id) === "source") {
      const editor = source?.editors.get(id);
      return editor ? { kind: "source", editor } : null;
    }
    const editor = wysiwygOf(id);
    return editor ? { kind: "wysiwyg", editor } : null;
  };

  return { wysiwygOf, editorFor, targetOf };
}
