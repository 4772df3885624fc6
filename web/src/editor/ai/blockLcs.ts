// The smallest block edit between two lists of top-level blocks: common
// start and end, then a longest common subsequence over the rest while its
// table stays small, else the whole middle as one change. Neighbouring
// insertions and deletions form one hunk.

export interface Hunk {
  /** Old blocks [oldFrom, oldTo) are replaced by new blocks [newFrom, newTo). */
  oldFrom: number;
  oldTo: number;
  newFrom: number;
  newTo: number;
}

/** The LCS table's size limit (old × new cells). */
export const MAX_LCS_CELLS = 250_000;

/** Hunks turning `n` old blocks into `m` new ones, where `equal(i, j)` says old block i may stay for new block j. */
export function diffBlocks(n: number, m: number, equal: (i: number, j: number) => boolean): Hunk[] {
  let start = 0;
  while (start < n && start < m && equal(start, start)) start++;
  let oldEnd = n;
  let newEnd = m;
  while (oldEnd > start && newEnd > start && equal(oldEnd - 1, newEnd - 1)) {
    oldEnd--;
    newEnd--;
  }
  const rows = oldEnd - start;
  const cols = newEnd - start;
  if (rows === 0 && cols === 0) return [];
  if (rows === 0 || cols === 0 || rows * cols > MAX_LCS_CELLS) return [{ oldFrom: start, oldTo: oldEnd, newFrom: start, newTo: newEnd }];

  // lcs[i][j]: the longest common subsequence of old[start+i..] and new[start+j..].
  const width = cols + 1;
  const lcs = new Uint32Array((rows + 1) * width);
  const same = new Uint8Array(rows * cols);
  for (let i = rows - 1; i >= 0; i--) {
    for (let j = cols - 1; j >= 0; j--) {
      const eq = equal(start + i, start + j);
      same[i * cols + j] = eq ? 1 : 0;
      lcs[i * width + j] = eq ? lcs[(i + 1) * width + j + 1]! + 1 : Math.max(lcs[(i + 1) * width + j]!, lcs[i * width + j + 1]!);
    }
  }
  const hunks: Hunk[] = [];
  let open: Hunk | null = null;
  const touch = (i: number, j: number) => {
    open ??= { oldFrom: start + i, oldTo: start + i, newFrom: start + j, newTo: start + j };
  };
  const close = () => {
    if (open) hunks.push(open);
    open = null;
  };
  let i = 0;
  let j = 0;
  while (i < rows || j < cols) {
    if (i < rows && j < cols && same[i * cols + j] && lcs[i * width + j] === lcs[(i + 1) * width + j + 1]! + 1) {
      close();
      i++;
      j++;
    } else if (j < cols && (i === rows || lcs[i * width + j + 1]! >= lcs[(i + 1) * width + j]!)) {
      touch(i, j);
      open!.newTo = start + ++j;
    } else {
      touch(i, j);
      open!.oldTo = start + ++i;
    }
  }
  close();
  return hunks;
}
