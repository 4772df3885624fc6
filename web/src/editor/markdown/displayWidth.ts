// Width of a text in terminal-style columns: wide East-Asian characters and
// emoji count 2, combining marks, variation selectors and zero-width
// characters 0. Table padding is measured with it, so that columns of CJK
// text line up the way they do in a monospaced editor.

const ZERO: readonly (readonly [number, number])[] = [
  [0x0300, 0x036f],
  [0x200b, 0x200f],
  [0xfe00, 0xfe0f],
  [0xe0100, 0xe01ef],
];

const WIDE: readonly (readonly [number, number])[] = [
  [0x1100, 0x115f],
  [0x2e80, 0x303e],
  [0x3041, 0x33ff],
  [0x3400, 0x4dbf],
  [0x4e00, 0x9fff],
  [0xa000, 0xa4cf],
  [0xa960, 0xa97f],
  [0xac00, 0xd7a3],
  [0xf900, 0xfaff],
  [0xfe30, 0xfe4f],
  [0xff00, 0xff60],
  [0xffe0, 0xffe6],
  [0x1f300, 0x1f64f],
  [0x1f680, 0x1f6ff],
  [0x1f900, 0x1f9ff],
  [0x1fa70, 0x1faff],
  [0x20000, 0x3fffd],
];

// Emoji-presentation characters among the dingbats and miscellaneous symbols.
const WIDE_SYMBOLS = new Set<number>([
  9748, 9749, 9800, 9801, 9802, 9803, 9804, 9805, 9806, 9807, 9808, 9809, 9810, 9811, 9855, 9875, 9889, 9898, 9899, 9917, 9918, 9924, 9925,
  9934, 9940, 9962, 9970, 9971, 9973, 9978, 9981, 9989, 9994, 9995, 10024, 10060, 10062, 10067, 10068, 10069, 10071, 10133, 10134, 10135,
  10160, 10175,
]);

function inRanges(code: number, ranges: readonly (readonly [number, number])[]): boolean {
  for (const [from, to] of ranges) if (code >= from && code <= to) return true;
  return false;
}

/** Columns one code point takes: 0, 1 or 2. */
export function codePointWidth(code: number): number {
  if (code === 0x200d || inRanges(code, ZERO)) return 0;
  if (inRanges(code, WIDE) || WIDE_SYMBOLS.has(code)) return 2;
  return 1;
}

const PRINTABLE_ASCII = /^[\x20-\x7e]*$/;

type Segmenter = { segment(text: string): Iterable<{ segment: string }> };
let segmenter: Segmenter | null | undefined;

function graphemes(): Segmenter | null {
  if (segmenter === undefined) {
    const Intl_ = Intl as unknown as { Segmenter?: new (locale?: string, options?: { granularity: string }) => Segmenter };
    segmenter = Intl_.Segmenter ? new Intl_.Segmenter(undefined, { granularity: "grapheme" }) : null;
  }
  return segmenter;
}

function sumOfCodePoints(text: string): number {
  let width = 0;
  for (const char of text) width += codePointWidth(char.codePointAt(0)!);
  return width;
}

/** Display width of `text`; `segment` false measures without grapheme clusters. */
export function displayWidth(text: string, segment = true): number {
  if (PRINTABLE_ASCII.test(text)) return text.length;
  const seg = segment ? graphemes() : null;
  if (!seg) return sumOfCodePoints(text);
  let width = 0;
  for (const { segment: cluster } of seg.segment(text)) {
    let widest = 0;
    for (const char of cluster) {
      const w = codePointWidth(char.codePointAt(0)!);
      if (w > widest) widest = w;
    }
    width += widest;
  }
  return width;
}
