// Pasting pictures into the source view: image files on the clipboard go to
// the host, which stores them and inserts their links; a web page fragment
// (text, tables, several pictures) and anything else paste as text. Files
// dragged in from outside are never taken by the text itself: the window's
// drop event brings their paths to the host, so a drop inserts once.
//
// Where the host reads the clipboard itself (`clipboardImages`), every system
// paste is taken over without a look at the event, for the same reason as in
// the WYSIWYG editor (see editor/paste/imagePaste.ts): WebKitGTK's paste
// event never carries the picture, and looking at it costs a full decode.
import type { Extension } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import type { ClipboardImages } from "../editor/factory/types";
import {
  HostPaste,
  decideImagePaste,
  dropsFiles,
  pasteOrigin,
  pastedDataOf,
  readClipboardImages,
  showsFiles,
} from "../editor/paste/imagePaste";

export interface SourcePasteDeps {
  /** Image files pasted from the clipboard. */
  onPasteImages?: ((files: File[]) => void) | undefined;
  /** The host's own look at the system clipboard. */
  clipboardImages?: ClipboardImages | undefined;
  /** Whether the editor still exists. */
  alive: () => boolean;
  /** The system clipboard; the page's own by default. */
  clipboard?: () => Pick<Clipboard, "read"> | undefined;
}

export function pasteHandler({ onPasteImages, clipboardImages, alive, clipboard = () => navigator.clipboard }: SourcePasteDeps): Extension {
  if (!onPasteImages && !clipboardImages) return [];
  const hostPaste = new HostPaste();

  /** The event shows no picture but could stand for one: ask the clipboard, else paste its text. */
  const readAndPaste = async (view: EditorView, onImages: (files: File[]) => void, text: string): Promise<void> => {
    let files: File[] = [];
    try {
      files = await readClipboardImages(clipboard());
    } catch (error) {
      console.warn("[Quelnor] Could not read the picture on the clipboard", error);
    }
    if (!alive()) return;
    if (files.length > 0) onImages(files);
    else if (text !== "") view.dispatch(view.state.replaceSelection(text), { userEvent: "input.paste", scrollIntoView: true });
  };

  return EditorView.domEventHandlers({
    paste(event, view) {
      if (hostPaste.handedBack()) return false;
      if (view.state.readOnly) return false;
      if (clipboardImages && pasteOrigin.isSystem(event)) {
        event.preventDefault();
        const port = clipboardImages;
        void hostPaste.takeOver(port, alive, () => port.pasteImage());
        return true;
      }
      const data = event.clipboardData;
      if (!onPasteImages || !data) return false;
      const pasted = pastedDataOf(data);
      const decision = decideImagePaste(pasted);
      if (decision.take === "none") return false;
      event.preventDefault();
      if (decision.take === "files") onPasteImages(decision.files);
      else void readAndPaste(view, onPasteImages, pasted.text);
      return true;
    },
  });
}

/** Files dropped from outside are left to the window's drop: CodeMirror would insert their file addresses as text. */
export const fileDropGuard: Extension = EditorView.domEventHandlers({
  dragover(event) {
    if (!showsFiles(event)) return false;
    event.preventDefault();
    return true;
  },
  drop(event) {
    if (!dropsFiles(event)) return false;
    event.preventDefault();
    return true;
  },
});
