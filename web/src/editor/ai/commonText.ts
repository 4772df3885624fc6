// How much two long texts share at their start and end. Whole chunks are
// compared first (the engine compares them at memory speed; a loop over
// code units costs a megabyte's worth of steps per megabyte), then code
// units within the first chunk that differs.

/** Code units compared in one step. */
const CHUNK = 65_536;

/** How many code units `a` and `b` share at their start, from `from` on (the first `from` are known to be shared). */
export function commonPrefix(a: string, b: string, from = 0): number {
  const limit = Math.min(a.length, b.length);
  let i = Math.min(from, limit);
  while (i + CHUNK <= limit && a.slice(i, i + CHUNK) === b.slice(i, i + CHUNK)) i += CHUNK;
  while (i < limit && a.charCodeAt(i) === b.charCodeAt(i)) i++;
  return i;
}

/** How many code units `a` and `b` share at their end, at most `limit`, from `from` on. */
export function commonSuffix(a: string, b: string, limit: number, from = 0): number {
  let i = Math.min(from, limit);
  while (i + CHUNK <= limit && a.slice(a.length - i - CHUNK, a.length - i) === b.slice(b.length - i - CHUNK, b.length - i)) i += CHUNK;
  while (i < limit && a.charCodeAt(a.length - 1 - i) === b.charCodeAt(b.length - 1 - i)) i++;
  return i;
}
