// Copying a selected picture as a file. Other programs want the picture
// itself, not a fragment of the document, so copying or cutting exactly one
// local image puts its file on the system clipboard. The image node is kept
// with the clipboard's change count after that write: pasting while the
// clipboard still holds that picture puts the node back (with its size and
// title) instead of storing the file a second time.
import type { Slice } from "@milkdown/kit/prose/model";
import { NodeSelection, Plugin, PluginKey } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { $prose } from "@milkdown/kit/utils";
import type { PluginFactory, PluginHost } from "../factory/plugins";
import type { ImageClipboard } from "../factory/types";
import { localImagePathAt } from "../images/imagePlugins";

interface KeptCopy {
  slice: Slice;
  /** The clipboard's change count right after the copy; rejects when the copy failed. */
  count: Promise<number>;
}

const kept = new WeakMap<EditorView, KeptCopy>();

/** The file of the one local picture the selection holds, or null. */
function selectedImageFile(view: EditorView): string | null {
  const selection = view.state.selection;
  if (!(selection instanceof NodeSelection) || selection.node.type.name !== "image") return null;
  return localImagePathAt(view, selection.from);
}

/**
 * Pastes the picture this editor copied when the clipboard still holds it;
 * false when it does not (or cannot tell), so the picture is imported as
 * usual. Null at once when this editor copied no picture.
 */
export function pasteCopiedImage(host: PluginHost, view: EditorView): Promise<boolean> | null {
  const copy = kept.get(view);
  const clipboard = host.editorOptions().imageClipboard;
  return copy && clipboard ? pasteIfStillThere(host, view, copy, clipboard) : null;
}

async function pasteIfStillThere(host: PluginHost, view: EditorView, copy: KeptCopy, clipboard: ImageClipboard): Promise<boolean> {
  try {
    const [copied, now] = await Promise.all([copy.count, clipboard.changeCount()]);
    if (copied !== now || !host.alive() || view.isDestroyed || !view.editable) return false;
  } catch {
    return false;
  }
  view.dispatch(view.state.tr.replaceSelection(copy.slice).scrollIntoView().setMeta("uiEvent", "paste"));
  return true;
}

function imageCopyPlugin(host: PluginHost): Plugin {
  const copy = (view: EditorView, event: ClipboardEvent, cut: boolean): boolean => {
    const clipboard = host.editorOptions().imageClipboard;
    if (!clipboard || (cut && !view.editable)) return false;
    const path = selectedImageFile(view);
    if (path === null) return false;
    event.preventDefault();
    const slice = view.state.selection.content();
    const count = clipboard.copyImage(path);
    kept.set(view, { slice, count });
    const docAtCopy = view.state.doc;
    const { from, to } = view.state.selection;
    count.then(
      () => {
        // A cut removes the picture once it is safely on the clipboard, unless the document moved on meanwhile.
        if (!cut || !host.alive() || view.isDestroyed || !view.editable || view.state.doc !== docAtCopy) return;
        view.dispatch(view.state.tr.delete(from, to).scrollIntoView().setMeta("uiEvent", "cut"));
      },
      (error: unknown) => {
        if (kept.get(view)?.count === count) kept.delete(view);
        clipboard.onError(error);
      },
    );
    return true;
  };

  return new Plugin({
    key: new PluginKey("quelnor-image-copy"),
    props: {
      handleDOMEvents: {
        copy: (view, event) => copy(view, event, false),
        cut: (view, event) => copy(view, event, true),
      },
    },
    view: (view) => ({ destroy: () => kept.delete(view) }),
  });
}

export const imageCopyPlugins: PluginFactory = (host) => [$prose(() => imageCopyPlugin(host))];
