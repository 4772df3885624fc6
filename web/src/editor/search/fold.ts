// Case folding for the in-document search. Matches are found in the folded
// text and reported at the same offsets in the document, so folding must
// never change a text's length: characters whose lower case is longer (or
// shorter) stay as they are. A capital sigma is lowered one character at a
// time: lowering a whole word would turn a final one into "ς", and a query
// typed with "σ" would miss it.

const SIGMA = "Σ";

/** `text` lower-cased where that keeps every offset in place. */
export function foldCase(text: string): string {
  if (!text.includes(SIGMA)) {
    const lower = text.toLowerCase();
    if (lower.length === text.length) return lower;
  }
  let out = "";
  for (const ch of text) {
    const lower = ch.toLowerCase();
    out += lower.length === ch.length ? lower : ch;
  }
  return out;
}
