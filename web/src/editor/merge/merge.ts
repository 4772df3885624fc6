import { MAX_DIFF_WORK, MAX_EDIT_DISTANCE } from "./constants";
import { diffChars, diffSequences, type Edit, type Hunk } from "./diff";

// Two changes collide when both insert at the same point, one inserts
// strictly inside the other's range, or their ranges intersect. An insertion
// at either end of a range does not collide with it.
function overlaps(aFrom: number, aTo: number, bFrom: number, bTo: number): boolean {
  const aInsert = aFrom === aTo;
  const bInsert = bFrom === bTo;
  if (aInsert && bInsert) return aFrom === bFrom;
  if (aInsert) return bFrom < aFrom && aFrom < bTo;
  if (bInsert) return aFrom < bFrom && bFrom < aTo;
  return aFrom < bTo && bFrom < aTo;
}

const WORD_CHAR = /[\p{L}\p{N}]/u;
const isWordAt = (text: string, i: number) => i >= 0 && i < text.length && WORD_CHAR.test(text[i]!);

/**
 * The edits widened to whole words wherever they change letters or digits
 * next to a word. A character diff of "test" → "edited" scatters into pieces
 * that collide with any change of the other side next to the word (an
 * escape added after it, a marker moved before it); as one replacement of
 * the word, a change at either end of it no longer collides.
 */
function wordAligned(base: string, edits: Edit[]): Edit[] {
  const out: Edit[] = [];
  let cluster: { from: number; to: number; edits: Edit[] } | null = null;
  const close = () => {
    if (!cluster) return;
    let text = "";
    let pos = cluster.from;
    for (const edit of cluster.edits) {
      text += base.slice(pos, edit.from) + edit.text;
      pos = edit.to;
    }
    out.push({ from: cluster.from, to: cluster.to, text: text + base.slice(pos, cluster.to) });
  };
  for (const edit of edits) {
    let { from, to } = edit;
    const removed = base.slice(from, to);
    if (isWordAt(removed, 0) || isWordAt(edit.text, 0)) while (isWordAt(base, from - 1)) from--;
    if (isWordAt(removed, removed.length - 1) || isWordAt(edit.text, edit.text.length - 1)) while (isWordAt(base, to)) to++;
    // Pieces of one word, or touching inside a word, become one replacement.
    if (cluster && (from < cluster.to || (from === cluster.to && isWordAt(base, from - 1) && isWordAt(base, from)))) {
      cluster.to = Math.max(cluster.to, to);
      cluster.edits.push(edit);
      continue;
    }
    close();
    cluster = { from, to, edits: [edit] };
  }
  close();
  return out;
}

/**
 * Three-way merge by characters: the changes base→a and base→b together, or
 * null when they collide (unless `preferB`: then b's change wins there) or a
 * diff exceeds its limits.
 */
export function mergeChars(base: string, a: string, b: string, preferB = false): string | null {
  if (a === base || a === b) return b;
  if (b === base) return a;
  const charsA = diffChars(base, a);
  if (!charsA) return null;
  const charsB = diffChars(base, b);
  if (!charsB) return null;
  const editsA = wordAligned(base, charsA);
  const editsB = wordAligned(base, charsB);

  const parts: string[] = [];
  let pos = 0;
  let i = 0;
  let j = 0;
  while (i < editsA.length || j < editsB.length) {
    const x = editsA[i];
    const y = editsB[j];
    let next: Edit;
    if (x && y) {
      if (x.from === y.from && x.to === y.to && x.text === y.text) {
        next = x;
        i++;
        j++;
      } else if (overlaps(x.from, x.to, y.from, y.to)) {
        if (!preferB) return null;
        i++;
        continue;
      } else if (x.from < y.from || (x.from === y.from && x.from === x.to)) {
        next = x;
        i++;
      } else {
        next = y;
        j++;
      }
    } else if (x) {
      next = x;
      i++;
    } else {
      next = y!;
      j++;
    }
    if (next.from < pos) return null;
    parts.push(base.slice(pos, next.from), next.text);
    pos = next.to;
  }
  parts.push(base.slice(pos));
  return parts.join("");
}

/** Lines with their line feeds; a "\r" before a "\n" stays part of its line. */
function splitLines(text: string): string[] {
  const lines: string[] = [];
  let pos = 0;
  while (pos < text.length) {
    const nl = text.indexOf("\n", pos);
    const end = nl < 0 ? text.length : nl + 1;
    lines.push(text.slice(pos, end));
    pos = end;
  }
  return lines;
}

interface SideHunk extends Hunk {
  side: 0 | 1;
}

function diffLines(base: Int32Array, side: Int32Array): Hunk[] | null {
  return diffSequences(base.length, side.length, (i, j) => base[i] === side[j], MAX_EDIT_DISTANCE, MAX_DIFF_WORK);
}

// A k-line by k-line replacement is taken line by line, so that a change of
// one line on each side of a pair of neighbouring lines does not collide.
function splitHunks(hunks: Hunk[], base: Int32Array, lines: Int32Array, side: 0 | 1, out: SideHunk[]) {
  for (const h of hunks) {
    const k = h.to - h.from;
    if (k > 1 && k === h.bTo - h.bFrom) {
      for (let i = 0; i < k; i++) {
        if (base[h.from + i] !== lines[h.bFrom + i]) {
          out.push({ from: h.from + i, to: h.from + i + 1, bFrom: h.bFrom + i, bTo: h.bFrom + i + 1, side });
        }
      }
    } else {
      out.push({ ...h, side });
    }
  }
}

/** Base lines from…to as one side changed them (its hunks all lie inside). */
function sideText(from: number, to: number, hunks: SideHunk[], base: string[], lines: string[]): string {
  let text = "";
  let pos = from;
  for (const h of hunks) {
    text += base.slice(pos, h.from).join("") + lines.slice(h.bFrom, h.bTo).join("");
    pos = h.to;
  }
  return text + base.slice(pos, to).join("");
}

const TABLE_LINE = /^[ \t>]*\|/;
const BLANKS = /[ \t]/g;

// A table one side merely re-padded cannot be merged with edits of the
// other: the padding of every row depends on every cell.
function isRepaddedTable(region: string, repadded: string): boolean {
  let table = false;
  for (const line of region.split("\n")) {
    if (line.trim() === "") continue;
    if (!TABLE_LINE.test(line)) return false;
    table = true;
  }
  return table && repadded !== region && repadded.replace(BLANKS, "") === region.replace(BLANKS, "");
}

export interface MergeOptions {
  /** Where both sides changed the same text in ways that collide, take `b`'s text there instead of giving up. */
  preferB?: boolean;
  /**
   * With `preferB`: a collision takes `b`'s text for all the lines it spans,
   * not `b`'s change alone beside `a`'s others there (which can mix the
   * two sides' syntax into something neither wrote).
   */
  wholeLines?: boolean;
  /**
   * When `a` changed too many lines of `base` to diff but has as many lines,
   * pair their lines one to one (for callers that check the result: a
   * pairing can be wrong where `a` moved lines).
   */
  pairLines?: boolean;
}

/** One-line replacements wherever two texts of as many lines differ, pairing their lines in order. */
function pairedHunks(base: Int32Array, side: Int32Array): Hunk[] {
  const hunks: Hunk[] = [];
  for (let i = 0; i < base.length; i++) if (base[i] !== side[i]) hunks.push({ from: i, to: i + 1, bFrom: i, bTo: i + 1 });
  return hunks;
}

/**
 * Three-way merge by lines, refined by characters where both sides changed
 * the same lines. Null on a collision (unless `preferB`); when a line diff
 * exceeds its limits the whole texts are merged by characters instead.
 */
export function mergeThreeWay(base: string, a: string, b: string, options: MergeOptions = {}): string | null {
  if (a === base || a === b) return b;
  if (b === base) return a;

  const baseLines = splitLines(base);
  const sideLines = [splitLines(a), splitLines(b)] as const;
  const ids = new Map<string, number>();
  const number = (lines: string[]) => {
    const numbers = new Int32Array(lines.length);
    for (let i = 0; i < lines.length; i++) {
      const line = lines[i]!;
      let id = ids.get(line);
      if (id === undefined) ids.set(line, (id = ids.size));
      numbers[i] = id;
    }
    return numbers;
  };
  const baseIds = number(baseLines);
  const sideIds = [number(sideLines[0]), number(sideLines[1])] as const;

  let hunksA = diffLines(baseIds, sideIds[0]);
  if (!hunksA && options.pairLines && baseIds.length === sideIds[0].length) hunksA = pairedHunks(baseIds, sideIds[0]);
  const hunksB = hunksA && diffLines(baseIds, sideIds[1]);
  if (!hunksA || !hunksB) return mergeChars(base, a, b);

  const hunks: SideHunk[] = [];
  splitHunks(hunksA, baseIds, sideIds[0], 0, hunks);
  splitHunks(hunksB, baseIds, sideIds[1], 1, hunks);
  hunks.sort((x, y) => x.from - y.from || Number(x.from !== x.to) - Number(y.from !== y.to));

  const out: string[] = [];
  let pos = 0;
  let i = 0;
  while (i < hunks.length) {
    const first = hunks[i]!;
    if (first.from < pos) return null;
    const from = first.from;
    let to = first.to;
    const members: [SideHunk[], SideHunk[]] = [[], []];
    members[first.side].push(first);
    for (i++; i < hunks.length; i++) {
      const h = hunks[i]!;
      if (!overlaps(from, to, h.from, h.to)) break;
      members[h.side].push(h);
      to = Math.max(to, h.to);
    }
    for (let l = pos; l < from; l++) out.push(baseLines[l]!);
    const [ofA, ofB] = members;
    if (ofB.length === 0) {
      out.push(sideText(from, to, ofA, baseLines, sideLines[0]));
    } else if (ofA.length === 0) {
      out.push(sideText(from, to, ofB, baseLines, sideLines[1]));
    } else {
      const region = baseLines.slice(from, to).join("");
      const regionB = sideText(from, to, ofB, baseLines, sideLines[1]);
      const merged = isRepaddedTable(region, regionB)
        ? null
        : mergeChars(region, sideText(from, to, ofA, baseLines, sideLines[0]), regionB, options.preferB && !options.wholeLines);
      if (merged === null && !options.preferB) return null;
      out.push(merged ?? regionB);
    }
    pos = to;
  }
  for (let l = pos; l < baseLines.length; l++) out.push(baseLines[l]!);
  return out.join("");
}
