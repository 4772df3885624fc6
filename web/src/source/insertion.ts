// Inserting a picture or a file link as Markdown text, at a drop point or in
// place of the selection.
import { EditorSelection } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import type { DropPoint } from "../editor/paste/insertMedia";

/** Where an insertion goes: the position under a drop point, else the main selection. */
function placeOf(view: EditorView, at: DropPoint | undefined): { from: number; to: number } {
  if (at) {
    const pos = view.posAtCoords(at, false);
    if (pos !== null) return { from: pos, to: pos };
  }
  const { from, to } = view.state.selection.main;
  return { from, to };
}

export function insertImage(view: EditorView, path: string, at?: DropPoint): boolean {
  const state = view.state;
  if (state.readOnly) return false;
  const { from, to } = placeOf(view, at);
  const br = state.lineBreak;
  const before = from === state.doc.lineAt(from).from ? "" : br;
  const after = to === state.doc.lineAt(to).to ? "" : br;
  const image = "![](" + path + ")";
  const caret = from + state.toText(before + image).length;
  view.dispatch({
    changes: { from, to, insert: before + image + after },
    selection: EditorSelection.cursor(caret),
    userEvent: at ? "input.drop" : "input.paste",
    scrollIntoView: true,
  });
  return true;
}

/** A line holding nothing but a picture. */
const IMAGE_LINE = /^[ \t]*!\[[^\]]*\]\([^)]*\)[ \t]*$/;

export function escapeLabel(label: string): string {
  return label.replace(/[\\[\]]/g, "\\$&");
}

export function insertFileLink(view: EditorView, name: string, url: string, at?: DropPoint): boolean {
  const state = view.state;
  if (state.readOnly || name === "") return false;
  const { from, to } = placeOf(view, at);
  const selected = state.sliceDoc(from, to);
  const label = !at && from < to && state.doc.lineAt(from).number === state.doc.lineAt(to).number ? selected : name;
  const line = state.doc.lineAt(from);
  const before = from === line.to && from === to && IMAGE_LINE.test(line.text) ? state.lineBreak : "";
  const insert = before + "[" + escapeLabel(label) + "](" + url + ")";
  view.dispatch({
    changes: { from, to, insert },
    selection: EditorSelection.cursor(from + state.toText(insert).length),
    userEvent: at ? "input.drop" : "input.paste",
    scrollIntoView: true,
  });
  return true;
}
