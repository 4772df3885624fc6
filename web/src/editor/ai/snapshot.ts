// Where the selection lies in the layout text. The selection's ends are
// marked with two private-use characters in a copy of the document, the
// blocks around them are written out, and the markers' places in that text
// give the offsets; when the written blocks equal their text in the layout,
// the offsets are exact.

import type { Mark, Node, ResolvedPos } from "@milkdown/kit/prose/model";
import type { EditorState } from "@milkdown/kit/prose/state";
import { serializeBlocks, serializeBlocksRaw } from "../markdown/serialize";
import { sniffMarkdownStyle } from "../markdown/markdownStyle";
import type { SourceLayout, TextRange } from "./layout";

export const START_MARKER = "\uF8F0";
export const END_MARKER = "\uF8F1";

export interface SelectionSnapshot {
  text: string;
  cursor: number;
  selection: TextRange | null;
  block: TextRange;
  exact: boolean;
  selectedText: string;
  selectedMarkdown: string;
  problem: "table" | null;
  inCell: boolean;
  /** The revision of `text` (worked out on first reading: a long text takes a while). */
  readonly revision: string;
}

/** The snapshot's fields other than its revision. */
export type SnapshotFields = Omit<SelectionSnapshot, "revision">;

/** A snapshot whose revision is worked out when first read, by `revision`. */
export function withRevision(fields: SnapshotFields, revision: () => string): SelectionSnapshot {
  const snapshot = { ...fields } as SelectionSnapshot;
  Object.defineProperty(snapshot, "revision", { get: revision, enumerable: true });
  return snapshot;
}

/** The blocks around the selection and how they were written with the markers in. */
export interface MarkedRun {
  first: number;
  last: number;
  /** The run's range in the layout text (empty between blocks without text). */
  range: TextRange;
  /** The run written with the markers, markers removed; null when it could not be written. */
  written: string | null;
  /** The markers were found once each, in order. */
  survived: boolean;
  /** Offsets of the selection's ends in the run's text. */
  start: number;
  end: number;
  /** Whether `written` equals the run's text in the layout. */
  same: boolean;
  /** The document copy holding the markers, and the marker places in it (null where none was put). */
  marked: Node;
  startPos: number | null;
  endPos: number | null;
}

function childStart(doc: Node, index: number): number {
  let pos = 0;
  for (let i = 0; i < index; i++) pos += doc.child(i).nodeSize;
  return pos;
}

function commonMarks($pos: ResolvedPos): readonly Mark[] {
  const before = $pos.nodeBefore?.marks ?? [];
  const after = $pos.nodeAfter?.marks ?? [];
  return before.filter((mark) => mark.isInSet(after));
}

function cellDepth($pos: ResolvedPos): number | null {
  for (let d = $pos.depth; d > 0; d--) {
    const role = $pos.node(d).type.spec.tableRole as string | undefined;
    if (role === "cell" || role === "header_cell") return d;
  }
  return null;
}

/** The selection's relation to table cells: a problem when it is a cell selection or runs across cells. */
export function tableProblem(state: EditorState): { problem: "table" | null; inCell: boolean } {
  const { selection } = state;
  if ("$anchorCell" in selection) return { problem: "table", inCell: false };
  const a = cellDepth(selection.$from);
  const b = cellDepth(selection.$to);
  if (a === null && b === null) return { problem: null, inCell: false };
  const same = a !== null && b !== null && a === b && selection.$from.before(a) === selection.$to.before(b);
  return same ? { problem: null, inCell: true } : { problem: "table", inCell: false };
}

function toCrlf(text: string): string {
  return text.replace(/\r?\n/g, "\r\n");
}

function count(text: string, char: string): number {
  let n = 0;
  for (let i = text.indexOf(char); i >= 0; i = text.indexOf(char, i + 1)) n++;
  return n;
}

/** Where the markers are in a writing of the run (null: none could be made), and the writing without them. */
function readMarkers(
  text: string | null,
  crlf: boolean,
  empty: boolean,
  startPos: number | null,
  endPos: number | null,
  runLength: number,
): { written: string | null; survived: boolean; start: number; end: number } {
  let start = 0;
  let end = runLength;
  if (text === null) return { written: null, survived: false, start, end };
  const written = crlf ? toCrlf(text) : text;
  const s = startPos === null ? -1 : written.indexOf(START_MARKER);
  const e = endPos === null ? -1 : written.indexOf(END_MARKER);
  const survived =
    count(written, START_MARKER) === (startPos === null ? 0 : 1) &&
    count(written, END_MARKER) === (endPos === null ? 0 : 1) &&
    (s < 0 || e < 0 || s < e);
  if (survived) {
    if (s >= 0) start = s;
    if (e >= 0) end = s >= 0 ? e - 1 : e;
    else if (empty) end = start;
  }
  return { written: written.replaceAll(START_MARKER, "").replaceAll(END_MARKER, ""), survived, start, end };
}

/** The run of top-level blocks the selection touches, its range and the marked writing of it. */
export function markedRun(state: EditorState, layout: SourceLayout): MarkedRun {
  const { doc, selection } = state;
  const { ranges, text } = layout;
  const last0 = Math.max(0, doc.childCount - 1);
  let first = Math.min(selection.$from.index(0), last0);
  let last = Math.min(Math.max(first, doc.resolve(Math.max(selection.from, selection.to - 1)).index(0)), last0);
  let union: TextRange | null = null;
  const join = (i: number) => {
    const r = ranges[i];
    if (r) union = union ? { from: Math.min(union.from, r.from), to: Math.max(union.to, r.to) } : { ...r };
  };
  for (let i = first; i <= last; i++) join(i);
  if (!union) {
    let at = text.length;
    for (let i = last + 1; i < ranges.length; i++) {
      const r = ranges[i];
      if (r) {
        at = r.from;
        break;
      }
    }
    union = { from: at, to: at };
  } else {
    // Blocks written as one unit with the run go with it.
    const overlaps = (i: number) => {
      const r = ranges[i];
      return r !== null && r !== undefined && r.from < union!.to && r.to > union!.from;
    };
    while (first > 0 && overlaps(first - 1)) join(--first);
    while (last < last0 && overlaps(last + 1)) join(++last);
  }
  const range: TextRange = union;

  // Markers go into a copy of the document: never into the editor.
  let tr = state.tr;
  const schema = state.schema;
  let startPos: number | null = null;
  let endPos: number | null = null;
  const { $from, $to } = selection;
  if (!selection.empty && $to.parent.inlineContent) {
    tr = tr.insert(selection.to, schema.text(END_MARKER, $to.parent.type.allowsMarks(commonMarks($to)) ? commonMarks($to) : []));
    endPos = selection.to;
  }
  if ($from.parent.inlineContent) {
    tr = tr.insert(selection.from, schema.text(START_MARKER, $from.parent.type.allowsMarks(commonMarks($from)) ? commonMarks($from) : []));
    startPos = selection.from;
    if (endPos !== null) endPos += 1;
  }
  const marked = tr.doc;
  const runText = text.slice(range.from, range.to);
  const nodes: Node[] = [];
  for (let i = first; i <= last && i < marked.childCount; i++) nodes.push(marked.child(i));
  const style = sniffMarkdownStyle(runText);
  // One write without reading it back tells the offsets when it gives the
  // run's very text; only otherwise is the checked writing worth its cost.
  let found = readMarkers(serializeBlocksRaw(nodes, style), layout.crlf, selection.empty, startPos, endPos, runText.length);
  if (!(found.survived && found.written === runText)) {
    let checked: string | null;
    try {
      checked = serializeBlocks(nodes, style).markdown;
    } catch {
      checked = null;
    }
    found = readMarkers(checked, layout.crlf, selection.empty, startPos, endPos, runText.length);
  }
  const { written, survived, start } = found;
  const end = selection.empty && endPos === null ? start : found.end;
  const same = written !== null && written === runText;
  return { first, last, range, written, survived, start, end, same, marked, startPos, endPos };
}

function leafText(node: Node): string {
  return node.type.name === "image" ? " " : (node.type.spec.leafText?.(node) ?? " ");
}

/** The snapshot AI tools read: layout text, selection offsets, run and selection texts. */
export function takeSnapshot(state: EditorState, layout: SourceLayout): SnapshotFields {
  const { doc, selection } = state;
  const run = markedRun(state, layout);
  const { range } = run;
  const exact = range.to > range.from && run.survived && run.same;
  const runLength = range.to - range.from;
  const clampLocal = (n: number) => Math.max(0, Math.min(n, runLength));
  const local = (n: number) => range.from + (exact ? n : clampLocal(n));
  const headLocal = selection.head === selection.from ? run.start : run.end;
  const selectedText = selection.empty ? "" : doc.textBetween(selection.from, selection.to, "\n", leafText);
  let selectedMarkdown = "";
  if (!selection.empty) {
    if (exact) selectedMarkdown = layout.text.slice(range.from + run.start, range.from + run.end);
    else if (run.written !== null && run.survived) selectedMarkdown = run.written.slice(run.start, run.end);
    else selectedMarkdown = selectedText;
  }
  const { problem, inCell } = tableProblem(state);
  return {
    text: layout.text,
    cursor: local(headLocal),
    selection: selection.empty ? null : { from: local(run.start), to: local(run.end) },
    block: { ...range },
    exact,
    selectedText,
    selectedMarkdown,
    problem,
    inCell,
  };
}

export { childStart };
