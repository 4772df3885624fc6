// Word and character counting of plain text: CJK characters one word each,
// other words joined by apostrophes, hyphens and decimal points. Characters
// are classed by code point; the Unicode properties behind the classes are read
// once into a table (the whole Basic Multilingual Plane at first use, other
// planes 256 code points at a time when a character of them first turns up),
// so counting a long document looks each character up in an array instead of
// asking a regular expression.

const enum CharClass {
  Other = 0,
  Space = 1,
  Cjk = 2,
  Letter = 3,
  Digit = 4,
  /** "'" and "-" and their typographic forms: may join two parts of a word. */
  Joiner = 5,
  /** "." and ",": may join two parts of a number. */
  DigitJoiner = 6,
  Mark = 7,
}

// Later entries win: a Han character is CJK, not a letter.
const PROPERTIES: readonly [RegExp, CharClass][] = [
  [/\p{M}+/gu, CharClass.Mark],
  [/\p{N}+/gu, CharClass.Digit],
  [/\p{L}+/gu, CharClass.Letter],
  [/[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Hangul}]+/gu, CharClass.Cjk],
  [/\p{White_Space}+/gu, CharClass.Space],
];

const EXPLICIT: readonly [number, CharClass][] = [
  [0x2019, CharClass.Joiner],
  [0x2010, CharClass.Joiner],
  [0x2011, CharClass.Joiner],
  [0x30fc, CharClass.Cjk], // "ー", the long-vowel mark, is of no script of its own
];

const PAGE = 256;

/** `count` code points from `base` as text, in one plane; surrogate code points become NUL (class Other). */
function codePoints(base: number, count: number): string {
  const astralPlane = base >= 0x10000;
  const units = new Uint16Array(astralPlane ? count * 2 : count);
  for (let i = 0; i < count; i++) {
    const code = base + i;
    if (astralPlane) {
      units[2 * i] = 0xd800 + ((code - 0x10000) >> 10);
      units[2 * i + 1] = 0xdc00 + ((code - 0x10000) & 0x3ff);
    } else {
      units[i] = code >= 0xd800 && code <= 0xdfff ? 0 : code;
    }
  }
  const parts: string[] = [];
  for (let i = 0; i < units.length; i += 4096) parts.push(String.fromCharCode(...units.subarray(i, i + 4096)));
  return parts.join("");
}

/** Classes of `count` code points from `base` (all in one plane), from the Unicode properties alone. */
function classify(base: number, count: number): Uint8Array {
  const table = new Uint8Array(count);
  const text = codePoints(base, count);
  // Every code point of the text takes the same number of UTF-16 units.
  const width = base >= 0x10000 ? 2 : 1;
  for (const [pattern, cls] of PROPERTIES) {
    for (const match of text.matchAll(pattern)) {
      const start = match.index / width;
      table.fill(cls, start, start + match[0].length / width);
    }
  }
  return table;
}

function buildBmp(): Uint8Array {
  const table = classify(0, 0x10000);
  // ASCII has fixed classes; the properties speak only beyond it.
  table.fill(CharClass.Other, 0, 0x80);
  table.fill(CharClass.Space, 0x09, 0x0e);
  table[0x20] = CharClass.Space;
  table.fill(CharClass.Letter, 0x41, 0x5b);
  table.fill(CharClass.Letter, 0x61, 0x7b);
  table.fill(CharClass.Digit, 0x30, 0x3a);
  table[0x27] = CharClass.Joiner;
  table[0x2d] = CharClass.Joiner;
  table[0x2e] = CharClass.DigitJoiner;
  table[0x2c] = CharClass.DigitJoiner;
  table.fill(CharClass.Cjk, 0x4e00, 0xa000);
  for (const [code, cls] of EXPLICIT) table[code] = cls;
  return table;
}

let bmp: Uint8Array | null = null;
const astral = new Map<number, Uint8Array>();

/** The class table of the Basic Multilingual Plane, indexed by UTF-16 code unit (surrogates are Other). */
function bmpClasses(): Uint8Array {
  bmp ??= buildBmp();
  return bmp;
}

/** Class of a code point beyond the Basic Multilingual Plane. */
function astralClass(code: number): CharClass {
  const page = code >> 8;
  let table = astral.get(page);
  if (!table) {
    table = classify(page * PAGE, Math.min(PAGE, 0x110000 - page * PAGE));
    astral.set(page, table);
  }
  return table[code & (PAGE - 1)] as CharClass;
}

// Where the word scan stands after the last character.
const enum Scan {
  /** No word open. */
  Outside = 0,
  /** Inside a word, the last character not a digit. */
  Word = 1,
  /** Inside a word, right after a digit. */
  Digit = 2,
  /** Inside a word, after a joiner that may go on to the word's next part. */
  Joiner = 3,
  /** Inside a number, after a point or comma that may go on to its next digits. */
  Decimal = 4,
}

/** The word rules: where the scan goes from `scan` on a character of class `cls`, and whether that character starts a word. */
function step(scan: Scan, cls: CharClass): { next: Scan; starts: boolean } {
  switch (cls) {
    case CharClass.Cjk:
      return { next: Scan.Outside, starts: true };
    case CharClass.Letter:
      // A letter after "3." starts a word of its own: "3.a" is two.
      return { next: Scan.Word, starts: scan === Scan.Outside || scan === Scan.Decimal };
    case CharClass.Digit:
      return { next: Scan.Digit, starts: scan === Scan.Outside };
    case CharClass.Joiner:
      return { next: scan === Scan.Word || scan === Scan.Digit ? Scan.Joiner : Scan.Outside, starts: false };
    case CharClass.DigitJoiner:
      return { next: scan === Scan.Digit ? Scan.Decimal : Scan.Outside, starts: false };
    case CharClass.Mark:
      if (scan === Scan.Joiner || scan === Scan.Decimal) return { next: Scan.Outside, starts: false };
      return { next: scan === Scan.Digit ? Scan.Word : scan, starts: false };
    default:
      // Blanks and everything else end the word.
      return { next: Scan.Outside, starts: false };
  }
}

// The rules as a table the counting loop reads without branching, indexed
// by scan * 8 + class: bit 0 a word starts, bits 1-3 the next scan, bit 4 a blank.
const STEPS = (() => {
  const steps = new Uint8Array(5 * 8);
  for (let scan = Scan.Outside; scan <= Scan.Decimal; scan++) {
    for (let cls = CharClass.Other; cls <= CharClass.Mark; cls++) {
      const { next, starts } = step(scan, cls);
      steps[scan * 8 + cls] = (starts ? 1 : 0) | (next << 1) | (cls === CharClass.Space ? 16 : 0);
    }
  }
  return steps;
})();

/**
 * Counts words and characters of text fed to it run by run. Text added
 * after more text continues the same run (a word may go on across the
 * pieces); `endRun` ends it, so that no word joins across the break.
 */
export class TextCounter {
  words = 0;
  charsNoSpace = 0;
  charsWithSpace = 0;
  private scan = Scan.Outside;

  /** Counts `text` from `from` up to `to` (UTF-16 offsets) as the run's continuation. */
  add(text: string, from = 0, to = text.length): void {
    const table = bmpClasses();
    let scan: number = this.scan;
    let words = this.words;
    let chars = 0;
    let spaces = 0;
    for (let i = from; i < to; i++) {
      const unit = text.charCodeAt(i);
      let cls: number = table[unit]!;
      if (unit >= 0xd800 && unit < 0xdc00 && i + 1 < to) {
        const low = text.charCodeAt(i + 1);
        if (low >= 0xdc00 && low < 0xe000) {
          cls = astralClass(((unit - 0xd800) << 10) + (low - 0xdc00) + 0x10000);
          i++;
        }
      }
      const next = STEPS[(scan << 3) | cls]!;
      chars++;
      words += next & 1;
      spaces += next >> 4;
      scan = (next >> 1) & 7;
    }
    this.scan = scan;
    this.words = words;
    this.charsWithSpace += chars;
    this.charsNoSpace += chars - spaces;
  }

  /** Ends the current run. */
  endRun(): void {
    this.scan = Scan.Outside;
  }

  /** Starts over from nothing counted. */
  reset(): void {
    this.words = 0;
    this.charsNoSpace = 0;
    this.charsWithSpace = 0;
    this.scan = Scan.Outside;
  }
}

/** Words and characters of one text. */
export function countText(text: string): { words: number; charsNoSpace: number; charsWithSpace: number } {
  const counter = new TextCounter();
  counter.add(text);
  return { words: counter.words, charsNoSpace: counter.charsNoSpace, charsWithSpace: counter.charsWithSpace };
}
