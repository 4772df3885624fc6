// Replacing the selection with Markdown, as a new full text. The text is
// only accepted when reading it back proves that everything outside the
// selection stays as it was: same characters, same marks, inside the same
// blocks. The editor itself is not changed.

import type { Node, Schema } from "@milkdown/kit/prose/model";
import type { EditorState } from "@milkdown/kit/prose/state";
import { parseMdast } from "../markdown/pipeline";
import { mdastToDoc } from "../model/mdastToDoc";
import type { MdastNode } from "../model/schema";
import { structurallyEqual } from "../external/structurallyEqual";
import type { SourceLayout } from "./layout";
import { END_MARKER, markedRun, START_MARKER, tableProblem } from "./snapshot";

export type ReplaceRefusal = "selection-table" | "table-newline" | "selection-unmappable";
export type ReplaceResult = { text: string; from: number } | { error: ReplaceRefusal };

const PATH_ATTRS = ["level", "checked", "language", "ordered", "order"] as const;

function blockKey(node: Node): string {
  const attrs = PATH_ATTRS.filter((name) => name in node.attrs).map((name) => `${name}=${String(node.attrs[name])}`);
  return attrs.length > 0 ? `${node.type.name}(${attrs.join(",")})` : node.type.name;
}

/** One character (or leaf) of content with its marks and enclosing block path; block starts count as a character. */
interface Item {
  key: string;
  /** Document position of the character in the walked node, for cutting at the selection. */
  pos: number;
}

/** Content of `nodes` (starting at document position `base`) as items. */
function flatten(nodes: readonly Node[], base: number): Item[] {
  const items: Item[] = [];
  const walk = (node: Node, pos: number, path: string) => {
    if (node.isText) {
      const marks = node.marks.map((m) => `${m.type.name}${JSON.stringify(m.attrs)}`).join("+");
      const text = node.text!;
      for (let i = 0; i < text.length; i++) items.push({ key: `${path}|${marks}|${text[i]}`, pos: pos + i });
      return;
    }
    if (node.isLeaf) {
      const marks = node.marks.map((m) => m.type.name).join("+");
      items.push({ key: `${path}|${marks}|<${node.type.name}${JSON.stringify(node.attrs)}>`, pos });
      return;
    }
    const inner = `${path}/${blockKey(node)}`;
    if (node.isTextblock) items.push({ key: `${inner}|block`, pos });
    node.forEach((child, offset) => walk(child, pos + 1 + offset, inner));
  };
  let pos = base;
  for (const node of nodes) {
    walk(node, pos, "");
    pos += node.nodeSize;
  }
  return items;
}

function sameKeys(a: readonly Item[], b: readonly Item[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i]!.key !== b[i]!.key) return false;
  return true;
}

function readDoc(schema: Schema, text: string): Node | null {
  try {
    return mdastToDoc(schema, parseMdast(text).tree as unknown as MdastNode);
  } catch {
    return null;
  }
}

function nodesOf(doc: Node): Node[] {
  const out: Node[] = [];
  doc.forEach((child) => out.push(child));
  return out;
}

function lineEnding(crlf: boolean): string {
  return crlf ? "\r\n" : "\n";
}

/** Text inserted as a block of its own at `at`, separated from its neighbours by exactly one blank line. */
function insertBlock(text: string, at: number, markdown: string, crlf: boolean): { text: string; from: number } {
  const eol = lineEnding(crlf);
  const before = text.slice(0, at);
  const after = text.slice(at);
  let lead = "";
  if (before.length > 0 && !/(?:\r?\n)[ \t]*\r?\n$/.test(before)) lead = /\r?\n$/.test(before) ? eol : eol + eol;
  let trail: string;
  const body = markdown;
  if (after.length === 0) trail = /\r?\n$/.test(body) ? "" : eol;
  else {
    const breaks = (/^(?:[ \t]*\r?\n)*/.exec(after)![0].match(/\n/g) ?? []).length;
    const own = /\r?\n$/.test(body) ? 1 : 0;
    const need = Math.max(0, 2 - breaks - own);
    trail = eol.repeat(need);
  }
  return { text: before + lead + body + trail + after, from: at + lead.length };
}

/** The full text with the selection replaced by `markdown`, or why that cannot be proven safe. */
export function replaceSelection(state: EditorState, layout: SourceLayout, markdown: string): ReplaceResult {
  const { problem, inCell } = tableProblem(state);
  if (problem) return { error: "selection-table" };
  if (inCell && /[\r\n]/.test(markdown)) return { error: "table-newline" };
  if (markdown.includes(START_MARKER) || markdown.includes(END_MARKER)) return { error: "selection-unmappable" };
  const hasRanges = layout.ranges.some((r) => r !== null);
  if (layout.text.trim() !== "" && !hasRanges) return { error: "selection-unmappable" };

  const run = markedRun(state, layout);
  const { range } = run;
  if (hasRanges && state.selection.empty && range.from === range.to) return insertBlock(layout.text, range.from, markdown, layout.crlf);

  const exact = range.to > range.from && run.survived && run.same;
  let runText: string;
  if (exact) runText = layout.text.slice(range.from, range.to);
  else {
    if (run.written === null || !run.survived) return { error: "selection-unmappable" };
    runText = run.written;
    // The written run stands in for the layout's: it must read back to the same blocks.
    const back = readDoc(state.schema, runText);
    const own: Node[] = [];
    for (let i = run.first; i <= run.last; i++) own.push(state.doc.child(i));
    const read = back ? nodesOf(back).filter((n) => !(n.type.name === "paragraph" && n.content.size === 0)) : null;
    const mine = own.filter((n) => !(n.type.name === "paragraph" && n.content.size === 0));
    if (!read || read.length !== mine.length || !read.every((n, i) => structurallyEqual(n, mine[i]!)))
      return { error: "selection-unmappable" };
  }

  const spliced = runText.slice(0, run.start) + START_MARKER + markdown + END_MARKER + runText.slice(run.end);
  const parsed = readDoc(state.schema, spliced);
  if (!parsed) return { error: "selection-unmappable" };
  const items = flatten(nodesOf(parsed), 0);
  const starts = items.filter((it) => it.key.endsWith(`|${START_MARKER}`));
  const ends = items.filter((it) => it.key.endsWith(`|${END_MARKER}`));
  if (starts.length !== 1 || ends.length !== 1) return { error: "selection-unmappable" };
  const s = items.indexOf(starts[0]!);
  const e = items.indexOf(ends[0]!);
  if (s > e) return { error: "selection-unmappable" };

  // The run as it stands, cut at the selection's ends.
  const { doc, selection } = state;
  const runNodes: Node[] = [];
  for (let i = run.first; i <= run.last; i++) runNodes.push(doc.child(i));
  let base = 0;
  for (let i = 0; i < run.first; i++) base += doc.child(i).nodeSize;
  const own = flatten(runNodes, base);
  const beforeOwn = own.filter((it) => it.pos < selection.from);
  const afterOwn = own.filter((it) => it.pos >= selection.to);
  if (!sameKeys(items.slice(0, s), beforeOwn) || !sameKeys(items.slice(e + 1), afterOwn)) return { error: "selection-unmappable" };

  const replaced = runText.slice(0, run.start) + markdown + runText.slice(run.end);
  return {
    text: layout.text.slice(0, range.from) + replaced + layout.text.slice(range.to),
    from: range.from + run.start,
  };
}
