// Pasting pictures into the source view: image files on the clipboard go to
// the host, which stores them and inserts their links; a web page fragment
// (text, tables, several pictures) and anything else paste as text.
import type { Extension } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { decideImagePaste, pastedDataOf, readClipboardImages } from "../editor/paste/imagePaste";

export function pasteHandler(
  onPasteImages: ((files: File[]) => void) | undefined,
  alive: () => boolean,
  clipboard: () => Pick<Clipboard, "read"> | undefined = () => navigator.clipboard,
): Extension {
  if (!onPasteImages) return [];
  return EditorView.domEventHandlers({
    paste(event, view) {
      const data = event.clipboardData;
      if (!data || view.state.readOnly) return false;
      const pasted = pastedDataOf(data);
      const decision = decideImagePaste(pasted);
      if (decision.take === "none") return false;
      event.preventDefault();
      if (decision.take === "files") {
        onPasteImages(decision.files);
        return true;
      }
      // The event shows no picture but could stand for one: ask the clipboard, else paste its text.
      void (async () => {
        let files: File[] = [];
        try {
          files = await readClipboardImages(clipboard());
        } catch (error) {
          console.warn("[Quelnor] Could not read the picture on the clipboard", error);
        }
        if (!alive()) return;
        if (files.length > 0) onPasteImages(files);
        else if (pasted.text !== "")
          view.dispatch(view.state.replaceSelection(pasted.text), { userEvent: "input.paste", scrollIntoView: true });
      })();
      return true;
    },
  });
}
