// Two probes of the verbatim write-back on one file, used by the fidelity
// harness: saving the file untouched, and saving it after one word of one
// paragraph changed (as typing would: every other block keeps its node).

import { Fragment } from "@milkdown/kit/prose/model";
import type { Node } from "@milkdown/kit/prose/model";
import { parseMdast } from "../markdown/pipeline";
import { parseMarkdown } from "../markdown/parseMarkdown";
import { buildRawSourceTable } from "./rawSource";
import { writeBackVerbatim } from "./writeBack";

export interface WriteBackProbe {
  /** The file could be read into a table (else it is saved by full serialisation). */
  table: boolean;
  /** Saving untouched gives the bytes read. */
  unchangedIdentical: boolean;
  /** The one-word edit; null when the file has no paragraph with a word to change. */
  edit: null | {
    /** The write-back gave a verified text. */
    written: boolean;
    /** Every changed byte lies inside the edited paragraph's source range. */
    local: boolean;
    /** Where the edit reached outside, for the report. */
    detail: string;
  };
}

const WORD = /\p{L}{3,}/gu;

/** A small deterministic generator, so that a run can be repeated. */
function random(seed: number): () => number {
  let s = seed >>> 0 || 1;
  return () => {
    s ^= s << 13;
    s ^= s >>> 17;
    s ^= s << 5;
    return (s >>> 0) / 4294967296;
  };
}

function hash(text: string): number {
  let h = 2166136261;
  for (let i = 0; i < text.length; i += 97) h = Math.imul(h ^ text.charCodeAt(i), 16777619);
  return h ^ text.length;
}

/** The paragraph with one of its words replaced, or null when it has none. */
function withOneWordChanged(paragraph: Node, pick: () => number): Node | null {
  const spots: { index: number; start: number; word: string }[] = [];
  paragraph.forEach((child, _offset, index) => {
    if (!child.isText || child.marks.some((m) => m.type.spec.code)) return;
    for (const m of child.text!.matchAll(WORD)) spots.push({ index, start: m.index!, word: m[0] });
  });
  if (spots.length === 0) return null;
  const spot = spots[Math.floor(pick() * spots.length)]!;
  const children: Node[] = [];
  paragraph.forEach((child, _offset, index) => {
    if (index !== spot.index) {
      children.push(child);
      return;
    }
    const text = child.text!;
    const replaced = `${text.slice(0, spot.start)}${spot.word === "edited" ? "changed" : "edited"}${text.slice(spot.start + spot.word.length)}`;
    children.push(paragraph.type.schema.text(replaced, child.marks));
  });
  return paragraph.type.create(paragraph.attrs, Fragment.fromArray(children), paragraph.marks);
}

export function probeWriteBack(text: string): WriteBackProbe {
  const capture = parseMdast(text, { captureRawSource: true }).capture;
  const doc = parseMarkdown(text);
  const table = capture && doc ? buildRawSourceTable(capture, doc) : null;
  if (!table || !doc) return { table: false, unchangedIdentical: false, edit: null };
  const unchangedIdentical = writeBackVerbatim(table, parseMarkdown(text)!, new Map())?.markdown === text;

  const pick = random(hash(text));
  const candidates: number[] = [];
  table.entries.forEach((entry, i) => {
    if (entry.node.type.name === "paragraph" && entry.group === null && WORD.test(entry.node.textContent)) candidates.push(i);
    WORD.lastIndex = 0;
  });
  if (candidates.length === 0) return { table: true, unchangedIdentical, edit: null };
  const index = candidates[Math.floor(pick() * candidates.length)]!;
  const changed = withOneWordChanged(doc.child(index), pick);
  if (!changed) return { table: true, unchangedIdentical, edit: null };
  const children: Node[] = [];
  doc.forEach((child, _offset, i) => children.push(i === index ? changed : child));
  const edited = doc.type.create(doc.attrs, Fragment.fromArray(children));
  const result = writeBackVerbatim(table, edited, new Map());
  if (!result) return { table: true, unchangedIdentical, edit: { written: false, local: false, detail: "no verified write-back" } };

  const out = result.markdown;
  let prefix = 0;
  while (prefix < text.length && prefix < out.length && text[prefix] === out[prefix]) prefix++;
  let suffix = 0;
  while (suffix < text.length - prefix && suffix < out.length - prefix && text[text.length - 1 - suffix] === out[out.length - 1 - suffix]) suffix++;
  const { from, to } = table.entries[index]!;
  const changedFrom = prefix;
  const changedTo = text.length - suffix;
  const local = changedFrom >= from && changedTo <= to;
  const line = (offset: number) => text.slice(0, offset).split(/\r\n?|\n/).length;
  const detail = local ? "" : `paragraph at lines ${line(from)}–${line(to)}, changes at lines ${line(changedFrom)}–${line(changedTo)}`;
  return { table: true, unchangedIdentical, edit: { written: true, local, detail } };
}
