// Where a document's YAML front matter is. One rule for the parser, the style
// sniffer and the source editor, so that the three never disagree about
// whether a file starts with front matter: the text starts (after an optional
// byte-order mark) with a line "---" plus optional blanks, and a later line is
// "---" plus optional blanks. A YAML "..." end marker does not close it: the
// writer always closes with "---", and the Markdown parser underneath only
// knows that closer, so accepting "..." anywhere would make the sniffer or the
// source view see front matter that the document does not have.

export interface FrontMatterRange {
  /** Offset of the opening "---" (1 after a byte-order mark, else 0). */
  readonly start: number;
  /** Offset just after the closing "---" line's blanks (before its line ending). */
  readonly end: number;
  /** Offset of the first character after the closing line's line ending, or the text length. */
  readonly next: number;
  /** Index of the closing line (0-based, counting lines of the whole text). */
  readonly closingLine: number;
}

function isFenceLine(text: string, from: number, to: number): boolean {
  if (to - from < 3) return false;
  if (text.charCodeAt(from) !== 45 || text.charCodeAt(from + 1) !== 45 || text.charCodeAt(from + 2) !== 45) return false;
  for (let i = from + 3; i < to; i++) {
    const c = text.charCodeAt(i);
    if (c !== 32 && c !== 9) return false;
  }
  return true;
}

function lineEnd(text: string, from: number): number {
  for (let i = from; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 10 || c === 13) return i;
  }
  return text.length;
}

function afterLineEnding(text: string, at: number): number {
  if (at >= text.length) return at;
  return text.charCodeAt(at) === 13 && text.charCodeAt(at + 1) === 10 ? at + 2 : at + 1;
}

export function frontMatterRange(text: string): FrontMatterRange | null {
  const start = text.charCodeAt(0) === 0xfeff ? 1 : 0;
  const firstEnd = lineEnd(text, start);
  if (firstEnd >= text.length || !isFenceLine(text, start, firstEnd)) return null;
  let pos = afterLineEnding(text, firstEnd);
  let line = 1;
  while (pos <= text.length) {
    const end = lineEnd(text, pos);
    if (isFenceLine(text, pos, end)) {
      return { start, end, next: afterLineEnding(text, end), closingLine: line };
    }
    if (end >= text.length) return null;
    pos = afterLineEnding(text, end);
    line++;
  }
  return null;
}
