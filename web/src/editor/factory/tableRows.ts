// A changed table written row by row. Typing in one cell of a long table
// must not send every row through the writer and a three-way merge: each row
// is one line, so the rows the user did not touch keep their lines, and only
// the changed rows are written, in the table's layout, and merged with the
// line they replace (so the file's own spacing in that row survives). That
// holds only while the layout stands: when the written delimiter row (which
// carries the column widths and alignments) or the untouched header differs
// from the source's, a column grew or changed and the table is left to its
// writer. The caller reads the result back like any other written text.

import type { Node } from "@milkdown/kit/prose/model";
import { mergeThreeWay } from "../merge";
import { lines } from "./listItems";

const ENDING = /(?:\r\n|\r|\n)$/;

const bare = (line: string) => line.replace(ENDING, "");

/**
 * `next` (the edited table `old`) written over `text`, the old table's
 * source, with `write` writing a table of some of its rows; null when the
 * rows cannot be kept so.
 */
export function writeTableByRows(old: Node, next: Node, text: string, write: (table: Node) => string): string | null {
  if (old.type !== next.type || next.childCount === 0 || text.startsWith("\uFEFF")) return null;
  const source = lines(text);
  // The header, the delimiter row, one line per body row.
  if (source.length !== old.childCount + 1) return null;
  /** The line of old row `j`. */
  const sourceLine = (j: number) => bare(source[j === 0 ? 0 : j + 1]!);
  const delimiter = bare(source[1]!);

  // New rows against old ones in order: the same node, or an equal one, is
  // the old row; a changed row stands for the next old row nobody kept.
  const olds: (number | null)[] = [];
  const indexOf = new Map<Node, number>();
  old.forEach((row, _offset, j) => indexOf.set(row, j));
  let cursor = 0;
  next.forEach((row, _offset, i) => {
    let found = indexOf.get(row) ?? null;
    if (found !== null && found < cursor) found = null;
    if (found === null && cursor < old.childCount && old.child(cursor).eq(row)) found = cursor;
    // The header row stays the header line.
    if ((found === 0) !== (i === 0)) found = null;
    olds.push(found);
    if (found !== null) cursor = found + 1;
  });
  const kept = new Set(olds);
  const replaced: (number | null)[] = [];
  let nextOld = 0;
  for (let i = 0; i < next.childCount; i++) {
    const j = olds[i]!;
    const stands = j === null && nextOld < old.childCount && !kept.has(nextOld) && (nextOld === 0) === (i === 0) ? nextOld : null;
    replaced.push(stands);
    const at = j ?? stands;
    if (at !== null) nextOld = at + 1;
  }

  const changed: number[] = [];
  for (let i = 1; i < next.childCount; i++) if (olds[i] === null) changed.push(i);
  const rows = (table: Node, picked: number[]) => table.type.create(table.attrs, [table.child(0), ...picked.map((i) => table.child(i))]);
  const written = lines(write(rows(next, changed))).map(bare);
  if (written.length !== changed.length + 2) return null;
  if (written[1] !== delimiter) return null;
  if (olds[0] === 0 && written[0] !== sourceLine(0)) return null;

  // The replaced rows as the writer writes them, the base of each row's merge.
  const bases = new Map<number, string>();
  const stood = changed.filter((i) => replaced[i] !== null);
  if (stood.length > 0 || olds[0] === null) {
    const before = lines(
      write(
        rows(
          old,
          stood.map((i) => replaced[i]!),
        ),
      ),
    ).map(bare);
    if (before.length === stood.length + 2) {
      if (olds[0] === null) bases.set(0, before[0]!);
      stood.forEach((i, n) => bases.set(i, before[n + 2]!));
    }
  }
  const lineFor = (i: number, fresh: string): string => {
    const base = bases.get(i);
    const at = replaced[i];
    if (base === undefined || at === null || at === undefined) return fresh;
    const merged = mergeThreeWay(base, sourceLine(at), fresh, { preferB: true });
    return merged !== null && !/[\r\n]/.test(merged) ? merged : fresh;
  };

  const eol = ENDING.exec(source[0]!)?.[0] ?? "\n";
  const out = [olds[0] === 0 ? sourceLine(0) : lineFor(0, written[0]!), delimiter];
  let fresh = 2;
  for (let i = 1; i < next.childCount; i++) out.push(olds[i] !== null ? sourceLine(olds[i]!) : lineFor(i, written[fresh++]!));
  return out.join(eol) + (ENDING.exec(text)?.[0] ?? "");
}
