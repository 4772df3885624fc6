// Finding again, in the open editor, the occurrence a folder-search hit
// names. The native search counts positions in the file's text; the page
// recomputes them on the editor's own text with the same rules, then picks
// the occurrence that best matches the hit even after the text moved.

/** Folds one code point the way the native search does: only when its lower case keeps its length. */
function foldCodePoint(char: string): string {
  const lower = char.toLowerCase();
  return lower.length === char.length ? lower : char;
}

const foldCache = new Map<string, string>();

/**
 * The text with each character lower-cased where that keeps its length, so
 * positions in the folded and the original text coincide. Per character, not
 * for the whole text at once: a final sigma must fold as any other.
 */
export function foldUnits(text: string): string {
  // eslint-disable-next-line no-control-regex -- ASCII is the common case and folds as a whole
  if (/^[\x00-\x7f]*$/.test(text)) return text.toLowerCase();
  let out = "";
  for (const char of text) {
    const code = char.codePointAt(0) ?? 0;
    if (code < 0xc0) {
      out += code >= 0x41 && code <= 0x5a ? String.fromCharCode(code + 32) : char;
      continue;
    }
    let folded = foldCache.get(char);
    if (folded === undefined) foldCache.set(char, (folded = foldCodePoint(char)));
    out += folded;
  }
  return out;
}

/** Every occurrence of the query, per line without its carriage return, left to right without overlap. */
export function matchPositions(text: string, query: string, caseSensitive: boolean): number[] {
  if (query === "") return [];
  const q = caseSensitive ? query : foldUnits(query);
  const positions: number[] = [];
  let lineStart = 0;
  for (const raw of text.split("\n")) {
    const line = raw.endsWith("\r") ? raw.slice(0, -1) : raw;
    if (line.length >= q.length) {
      const hay = caseSensitive ? line : foldUnits(line);
      for (let at = hay.indexOf(q); at >= 0; at = hay.indexOf(q, at + q.length)) positions.push(lineStart + at);
    }
    lineStart += raw.length + 1;
  }
  return positions;
}

export interface Surroundings {
  before: string;
  after: string;
}

// Links and images keep their text; tags, white space, punctuation and
// symbols go: what is left is what the user reads around the match.
function essence(text: string): string {
  return text
    .replace(/!?\[([^\]]*)\]\([^)]*\)/g, "$1")
    .replace(/<[^\s<>]*>/g, "")
    .replace(/[\s\p{P}\p{S}]/gu, "");
}

/** Common end of the befores plus common beginning of the afters, on their essence. */
export function similarity(a: Surroundings, b: Surroundings): number {
  const [b1, b2, a1, a2] = [essence(a.before), essence(b.before), essence(a.after), essence(b.after)];
  let score = 0;
  while (score < b1.length && score < b2.length && b1[b1.length - 1 - score] === b2[b2.length - 1 - score]) score += 1;
  let start = 0;
  while (start < a1.length && start < a2.length && a1[start] === a2[start]) start += 1;
  return score + start;
}

export interface LocatedHit {
  offset: number;
  len: number;
  preview: string;
  previewAt: number;
}

function lineAround(text: string, position: number, len: number): Surroundings {
  const start = text.lastIndexOf("\n", position - 1) + 1;
  let end = text.indexOf("\n", position + len);
  if (end < 0) end = text.length;
  if (text[end - 1] === "\r") end -= 1;
  return { before: text.slice(start, position), after: text.slice(position + len, Math.max(position + len, end)) };
}

/**
 * The position in `text` of the occurrence the hit names: its own offset when
 * the preview is still there; else the k-th place holding the same preview
 * (k = earlier hits of the file with the same preview); else the occurrence
 * whose surroundings read most like the preview's, the nearest one on a tie.
 */
export function choosePosition(text: string, positions: readonly number[], hit: LocatedHit, sameBefore: number): number {
  const holdsPreview = (p: number) => p >= hit.previewAt && text.startsWith(hit.preview, p - hit.previewAt);
  if (positions.includes(hit.offset) && holdsPreview(hit.offset)) return hit.offset;
  const same = positions.filter(holdsPreview);
  if (same.length > 0) return same[Math.min(sameBefore, same.length - 1)] ?? hit.offset;
  if (positions.length === 0) return hit.offset;
  const want: Surroundings = { before: hit.preview.slice(0, hit.previewAt), after: hit.preview.slice(hit.previewAt + hit.len) };
  let best = hit.offset;
  let bestScore = -1;
  for (const p of positions) {
    const around = lineAround(text, p, hit.len);
    const candidate = {
      before: around.before.slice(-(want.before.length + 8)),
      after: around.after.slice(0, want.after.length + 8),
    };
    const score = similarity(candidate, want);
    if (score > bestScore || (score === bestScore && Math.abs(p - hit.offset) < Math.abs(best - hit.offset))) {
      best = p;
      bestScore = score;
    }
  }
  return best;
}

/** What locating needs of the WYSIWYG editor. */
export interface LocatingEditor {
  blockSource(): { text: string; starts: number[] } | null;
  placeAtBlock(index: number, offsetY?: number): void;
  searchMatchesInBlock(index: number): Surroundings[];
}

export interface LocateRequest {
  hit: LocatedHit;
  /** The file's hits with a smaller offset. */
  hitsBefore: number;
  /** The file's earlier hits with the same preview and previewAt. */
  sameBefore: number;
  query: string;
  caseSensitive: boolean;
}

/** Index of the last block starting at or before `position`. */
function blockAt(starts: readonly number[], position: number): number {
  let index = 0;
  for (let i = 0; i < starts.length; i++) if ((starts[i] ?? 0) <= position) index = i;
  return index;
}

/**
 * Puts the editor's caret where the find bar should count from and answers
 * how many matches further it must step: -1 when the editor shows no match
 * there (the caret stays at the block).
 */
export function locateInEditor(editor: LocatingEditor, request: LocateRequest): number {
  const source = editor.blockSource();
  if (source === null) {
    editor.placeAtBlock(0);
    return request.hitsBefore;
  }
  const { text, starts } = source;
  const positions = matchPositions(text, request.query, request.caseSensitive);
  const u = choosePosition(text, positions, request.hit, request.sameBefore);
  const block = blockAt(starts, u);
  editor.placeAtBlock(block);
  const mine = editor.searchMatchesInBlock(block);
  if (mine.length === 0) {
    editor.placeAtBlock(block, 48);
    return -1;
  }
  const blockStart = starts[block] ?? 0;
  const blockEnd = starts[block + 1] ?? text.length;
  const inBlock = positions.filter((p) => p >= blockStart && p < blockEnd);
  const at = inBlock.indexOf(u);
  if (inBlock.length === mine.length && at >= 0) return at;
  const around = lineAround(text, u, request.hit.len);
  const want = { before: around.before.slice(-40), after: around.after.slice(0, 40) };
  const relative = (u - blockStart) / Math.max(1, blockEnd - blockStart);
  let best = 0;
  let bestScore = -1;
  for (const [i, match] of mine.entries()) {
    const score = similarity(match, want);
    const distance = Math.abs(i / mine.length - relative);
    const bestDistance = Math.abs(best / mine.length - relative);
    if (score > bestScore || (score === bestScore && distance < bestDistance)) {
      best = i;
      bestScore = score;
    }
  }
  return best;
}
