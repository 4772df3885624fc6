import { MAX_DIFF_WORK, MAX_EDIT_DISTANCE } from "./constants";

/** Positions `from`…`to` of sequence A replaced by `bFrom`…`bTo` of sequence B. */
export interface Hunk {
  from: number;
  to: number;
  bFrom: number;
  bTo: number;
}

/** A base range replaced by a text. */
export interface Edit {
  from: number;
  to: number;
  text: string;
}

const NONE = -1;

// Which neighbour diagonal a furthest point on diagonal k continues from:
// +1 = down from k+1 (an element of B inserted), -1 = right from k-1 (an
// element of A deleted), 0 = unreachable. Classic Myers, except that a point
// on the edge of the grid cannot step off it; that keeps every point inside
// the grid without clamping the diagonal range.
function step(down: number, right: number, k: number, n: number, m: number): number {
  const canDown = down !== NONE && down - (k + 1) < m;
  const canRight = right !== NONE && right < n;
  if (canDown && (!canRight || right < down)) return 1;
  return canRight ? -1 : 0;
}

/**
 * Shortest edit script between two sequences given only by their lengths and
 * an equality test (Myers' O(ND) algorithm). Returns null when more than
 * `maxDistance` single-element edits would be needed or more than `maxWork`
 * comparisons were spent; equal sequences give an empty list.
 */
export function diffSequences(
  lengthA: number,
  lengthB: number,
  equal: (i: number, j: number) => boolean,
  maxDistance: number,
  maxWork: number,
): Hunk[] | null {
  let start = 0;
  while (start < lengthA && start < lengthB && equal(start, start)) start++;
  let endA = lengthA;
  let endB = lengthB;
  while (endA > start && endB > start && equal(endA - 1, endB - 1)) {
    endA--;
    endB--;
  }
  const n = endA - start;
  const m = endB - start;
  if (n === 0 && m === 0) return [];
  if (n === 0 || m === 0) return [{ from: start, to: endA, bFrom: start, bTo: endB }];

  const limit = Math.min(maxDistance, n + m);
  const offset = limit + 1;
  // Furthest x reached on diagonal k (x − y = k), at index k + offset.
  const v = new Int32Array(2 * limit + 3).fill(NONE);
  // v of every round, diagonals −d…d, for the way back.
  const trace: Int32Array[] = [];
  let work = 0;
  for (let d = 0; d <= limit; d++) {
    for (let k = -d; k <= d; k += 2) {
      let x: number;
      if (d === 0) {
        x = 0;
      } else {
        const down = k < d ? v[offset + k + 1]! : NONE;
        const right = k > -d ? v[offset + k - 1]! : NONE;
        const dir = step(down, right, k, n, m);
        if (dir === 0) {
          v[offset + k] = NONE;
          continue;
        }
        x = dir > 0 ? down : right + 1;
      }
      let y = x - k;
      const x0 = x;
      while (x < n && y < m && equal(start + x, start + y)) {
        x++;
        y++;
      }
      work += x - x0 + 1;
      v[offset + k] = x;
      if (x === n && y === m) {
        trace.push(v.slice(offset - d, offset + d + 1));
        return backtrack(trace, n, m, start);
      }
    }
    trace.push(v.slice(offset - d, offset + d + 1));
    if (work > maxWork) return null;
  }
  return null;
}

function backtrack(trace: Int32Array[], n: number, m: number, start: number): Hunk[] {
  // Built from the end backwards, single-element edits joined as they come.
  const hunks: Hunk[] = [];
  let x = n;
  let y = m;
  for (let d = trace.length - 1; d > 0; d--) {
    const prev = trace[d - 1]!; // diagonals −(d−1)…d−1
    const k = x - y;
    const down = k < d ? prev[k + 1 + d - 1]! : NONE;
    const right = k > -d ? prev[k - 1 + d - 1]! : NONE;
    let from: number, to: number, bFrom: number, bTo: number;
    if (step(down, right, k, n, m) > 0) {
      x = down;
      y = down - (k + 1);
      from = to = x;
      bFrom = y;
      bTo = y + 1;
    } else {
      x = right;
      y = right - (k - 1);
      from = x;
      to = x + 1;
      bFrom = bTo = y;
    }
    const last = hunks[hunks.length - 1];
    if (last && last.from === to && last.bFrom === bTo) {
      last.from = from;
      last.bFrom = bFrom;
    } else {
      hunks.push({ from, to, bFrom, bTo });
    }
  }
  hunks.reverse();
  for (const h of hunks) {
    h.from += start;
    h.to += start;
    h.bFrom += start;
    h.bTo += start;
  }
  return hunks;
}

const isHigh = (c: number) => c >= 0xd800 && c <= 0xdbff;
const isLow = (c: number) => c >= 0xdc00 && c <= 0xdfff;
const splitsPair = (s: string, i: number) => i > 0 && i < s.length && isHigh(s.charCodeAt(i - 1)) && isLow(s.charCodeAt(i));

/**
 * Edits turning `base` into `side`, by UTF-16 code units but never cutting a
 * surrogate pair: two merged edits on the halves of one emoji would make a
 * character neither side wrote. Null past the diff limits.
 */
export function diffChars(base: string, side: string): Edit[] | null {
  const hunks = diffSequences(
    base.length,
    side.length,
    (i, j) => base.charCodeAt(i) === side.charCodeAt(j),
    MAX_EDIT_DISTANCE,
    MAX_DIFF_WORK,
  );
  if (!hunks) return null;
  const edits: Edit[] = [];
  let last: Hunk | undefined;
  for (const h of hunks) {
    // A hunk boundary is preceded and followed by an element common to both
    // texts, so widening by one unit keeps both sides aligned.
    if (splitsPair(base, h.from) || splitsPair(side, h.bFrom)) {
      h.from--;
      h.bFrom--;
    }
    if (splitsPair(base, h.to) || splitsPair(side, h.bTo)) {
      h.to++;
      h.bTo++;
    }
    if (last && last.to >= h.from) {
      last.to = h.to;
      last.bTo = h.bTo;
    } else {
      if (last) edits.push({ from: last.from, to: last.to, text: side.slice(last.bFrom, last.bTo) });
      last = h;
    }
  }
  if (last) edits.push({ from: last.from, to: last.to, text: side.slice(last.bFrom, last.bTo) });
  return edits;
}
