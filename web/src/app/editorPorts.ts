// The two views other parts get of a document's editor: the document flows
// save through it, the live reload applies disk changes through it, and the
// AI tools read and edit the document through it. A document shown in the
// WYSIWYG editor is seen through that editor once it is ready; one in source
// mode (and every plain-text document) through its source editor.
import type { DocumentStore } from "../documents/documentStore";
import type { EditorLookup, EditorPort } from "../documents/editorPort";
import type { EditorHandle } from "../editor/factory/types";
import type { LiveEditor } from "../live/editorPort";
import type { SourceEditorHandle } from "../source/types";
import type { PaneEditor } from "./editorContract";
import type { EditorRegistry } from "./editorRegistry";

/** What the AI tools use of a WYSIWYG editor. */
export type WysiwygAiAccess = Pick<
  EditorHandle,
  "aiSnapshot" | "aiReplaceSelection" | "applyAiEdit" | "remoteContentOf" | "flashSource" | "isComposing"
>;

/** What the AI tools use of a source editor. */
export type SourceAiAccess = Pick<SourceEditorHandle, "getText" | "selectionOffsets" | "applyAiEdit" | "flashRange" | "isComposing">;

/** The editor that shows a document now, with its access for AI tools (null for an editor without one). */
export type EditorTarget =
  | { readonly kind: "wysiwyg"; readonly editor: PaneEditor; readonly ai: WysiwygAiAccess | null }
  | { readonly kind: "source"; readonly editor: LiveEditor; readonly ai: SourceAiAccess | null };

export interface SourcePorts {
  editors: Pick<EditorRegistry<LiveEditor & Partial<SourceAiAccess>>, "get">;
  /** What a save of a document in source mode writes. */
  saveTarget(id: string): EditorPort | null;
}

const WYSIWYG_AI = ["aiSnapshot", "aiReplaceSelection", "applyAiEdit", "remoteContentOf", "flashSource", "isComposing"] as const;
const SOURCE_AI = ["getText", "selectionOffsets", "applyAiEdit", "flashRange", "isComposing"] as const;

function offers(editor: object, names: readonly string[]): boolean {
  return names.every((name) => typeof (editor as Record<string, unknown>)[name] === "function");
}

/** The editor's AI access, when it offers every call of it. */
export function wysiwygAi(editor: object): WysiwygAiAccess | null {
  return offers(editor, WYSIWYG_AI) ? (editor as WysiwygAiAccess) : null;
}

export function sourceAi(editor: object): SourceAiAccess | null {
  return offers(editor, SOURCE_AI) ? (editor as SourceAiAccess) : null;
}

export function editorPorts(store: DocumentStore, wysiwygEditors: EditorRegistry<PaneEditor>, source?: SourcePorts) {
  const modeOf = (id: string) => store.getState().docs.find((d) => d.id === id)?.mode;

  const wysiwygOf = (id: string): PaneEditor | null => (modeOf(id) === "wysiwyg" ? (wysiwygEditors.get(id) ?? null) : null);

  const editorFor: EditorLookup = (id) => {
    const mode = modeOf(id);
    if (mode === "source") return source?.saveTarget(id) ?? null;
    return mode === "wysiwyg" ? wysiwygOf(id) : null;
  };

  const targetOf = (id: string): EditorTarget | null => {
    if (modeOf(id) === "source") {
      const editor = source?.editors.get(id);
      return editor ? { kind: "source", editor, ai: sourceAi(editor) } : null;
    }
    const editor = wysiwygOf(id);
    return editor ? { kind: "wysiwyg", editor, ai: wysiwygAi(editor) } : null;
  };

  return { wysiwygOf, editorFor, targetOf };
}
