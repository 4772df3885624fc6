// Paste events and clipboard hosts for editor tests: jsdom has no clipboard
// events of its own, so a test builds the event's data itself.
import { vi } from "vitest";
import type { EditorView } from "@milkdown/kit/prose/view";
import type { ClipboardImages } from "../editor/factory/types";

export interface Pasted {
  /** The types the event shows; by default those of what it holds. */
  types?: string[];
  files?: File[];
  html?: string;
  text?: string;
}

/** A paste event (made by a script) carrying `pasted`. */
export function pasteEvent(pasted: Pasted): Event {
  const files = pasted.files ?? [];
  const types = pasted.types ?? [
    ...(files.length ? ["Files"] : []),
    ...(pasted.html ? ["text/html"] : []),
    ...(pasted.text ? ["text/plain"] : []),
  ];
  const event = new Event("paste", { bubbles: true, cancelable: true });
  Object.defineProperty(event, "clipboardData", {
    value: {
      types,
      files,
      items: files.map((f) => ({ kind: "file", type: f.type, getAsFile: () => f })),
      getData: (type: string) => (type === "text/html" ? (pasted.html ?? "") : type === "text/plain" ? (pasted.text ?? "") : ""),
    },
  });
  return event;
}

/** A host that reads the system clipboard itself, answering `probe`. */
export function clipboardHost(probe: () => Promise<{ image: boolean; html: string | null }>) {
  return { probe: vi.fn(probe), pasteImage: vi.fn(), pasteAsUsual: vi.fn(async () => {}) } satisfies ClipboardImages;
}

/** The position right after the first occurrence of `text` in the document. */
export function after(view: EditorView, text: string): number {
  let found = -1;
  view.state.doc.descendants((node, pos) => {
    if (found >= 0) return false;
    const at = node.isText ? node.text!.indexOf(text) : -1;
    if (at >= 0) found = pos + at + text.length;
    return true;
  });
  if (found < 0) throw new Error(`no ${text} in the document`);
  return found;
}
