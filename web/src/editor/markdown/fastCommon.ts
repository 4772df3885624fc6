// What the fast reader's block and inline parts share: the labels a piece may
// refer to, giving up, source points and the HTML tag forms both recognise.

export interface FastLabels {
  /** Whether a link-reference definition with this key exists (micromark's key form). */
  isDefined(key: string): boolean;
  /** Whether a footnote definition with this key exists. */
  isFootnote(key: string): boolean;
}

/** Thrown to give up; the caller reads the piece with micromark. */
export const BAIL = { bail: true };

export function bail(): never {
  throw BAIL;
}

export interface Point {
  line: number;
  column: number;
  offset: number;
}

// micromark's label key: blank runs collapsed, trimmed, case-folded.
export function labelKey(label: string): string {
  return label
    .replace(/[\t\n\r ]+/g, " ")
    .replace(/^ | $/g, "")
    .toLowerCase()
    .toUpperCase();
}

export function isDigit(c: number): boolean {
  return c >= 48 && c <= 57;
}

export const OPEN_TAG =
  /^<[A-Za-z][A-Za-z0-9-]*(?:[ ]+[A-Za-z_:][A-Za-z0-9_.:-]*(?:[ ]*=[ ]*(?:[^ "'=<>`\n]+|'[^'\n]*'|"[^"\n]*"))?)*[ ]*\/?>/;
export const CLOSE_TAG = /^<\/[A-Za-z][A-Za-z0-9-]*[ ]*>/;
