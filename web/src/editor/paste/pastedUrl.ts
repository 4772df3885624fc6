// A lone web address pasted into text is pasted as usual, and the host hears
// of it with the caret's screen position, where it may offer to save the page
// as an article. The offer lasts until the user does anything else in the
// editor: Escape, leaving the editor, or any change of text or selection
// withdraws it (a null report), as does closing the editor.
import type { ResolvedPos } from "@milkdown/kit/prose/model";
import { Plugin, PluginKey } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { $prose } from "@milkdown/kit/utils";
import type { PluginFactory, PluginHost } from "../factory/plugins";
import type { PastedUrl } from "../factory/types";

/** The web address a pasted text is, trimmed: one http or https URL with a host name and no blanks; else null. */
export function pastedUrlOf(text: string): string | null {
  const trimmed = text.trim();
  if (!/^https?:\/\//i.test(trimmed) || /\s/.test(trimmed)) return null;
  let url: URL;
  try {
    url = new URL(trimmed);
  } catch {
    return null;
  }
  if ((url.protocol !== "http:" && url.protocol !== "https:") || url.hostname === "") return null;
  return trimmed;
}

/** In a code block (or other code node), inline code, or a table cell: no offer there. */
function inCodeOrCell($pos: ResolvedPos): boolean {
  for (let d = $pos.depth; d > 0; d--) {
    const spec = $pos.node(d).type.spec;
    if (spec.code || spec.tableRole === "cell" || spec.tableRole === "header_cell") return true;
  }
  return $pos.marks().some((mark) => mark.type.spec.code);
}

export const pastedUrlKey = new PluginKey("quelnor-pasted-url");

export function pastedUrlPlugin(host: PluginHost): Plugin {
  const report = (value: PastedUrl | null) => host.editorOptions().onPastedUrl?.(value);
  /**
   * The text of a paste that came without clipboard data (`pasteText`), seen
   * while the paste is parsed; it is only good for the paste under way.
   */
  let parsedText: string | null = null;
  /** The address of a paste under way, reported once the paste has landed. */
  let pending: string | null = null;
  let showing = false;

  const withdraw = () => {
    if (!showing) return;
    showing = false;
    report(null);
  };

  /** Reports the address at the caret; false when the caret has no place on the screen. */
  const show = (view: EditorView, url: string): boolean => {
    let coords: { right: number; bottom: number };
    try {
      coords = view.coordsAtPos(view.state.selection.head);
    } catch (error) {
      console.warn("[Quelnor] No screen position for the pasted address", error);
      return false;
    }
    showing = true;
    report({ url, x: coords.right, y: coords.bottom });
    return true;
  };

  return new Plugin({
    key: pastedUrlKey,
    props: {
      transformPastedText(text) {
        parsedText = text;
        queueMicrotask(() => {
          parsedText = null;
        });
        return text;
      },
      handlePaste(view, event, slice) {
        const text = event.clipboardData?.getData("text/plain") || parsedText || "";
        parsedText = null;
        const url = pastedUrlOf(text);
        if (url === null || slice.size === 0 || inCodeOrCell(view.state.selection.$from)) return false;
        // The paste is dispatched right after this returns; should another
        // handler take it and dispatch nothing, the address is dropped.
        pending = url;
        queueMicrotask(() => {
          pending = null;
        });
        return false;
      },
      handleKeyDown(_view, event) {
        if (event.key === "Escape") withdraw();
        return false;
      },
      handleDOMEvents: {
        blur() {
          withdraw();
          return false;
        },
      },
    },
    view: () => ({
      update(view, previous) {
        if (view.state.doc === previous.doc && view.state.selection.eq(previous.selection)) return;
        const url = pending;
        pending = null;
        if (url !== null && show(view, url)) return;
        withdraw();
      },
      destroy() {
        pending = null;
        withdraw();
      },
    }),
  });
}

export const pastedUrlPlugins: PluginFactory = (host) => [$prose(() => pastedUrlPlugin(host))];
