// Edits of the AI tools as spans of a document's text: {from, to, insert} in
// file offsets, where a CR LF break counts two. Both editors check and apply
// them the same way, so the WYSIWYG editor's whole new text and the source
// editor's edit agree byte for byte. A list that cannot be applied as meant
// (spans overlapping or past the text, a span cutting a CR LF pair or a
// surrogate pair) is refused whole: applying part of it would change text
// the tool never looked at.

export interface TextSpan {
  from: number;
  to: number;
  insert: string;
}

export type SpanError = "invalid-spans";

function isInteger(n: unknown): n is number {
  return typeof n === "number" && Number.isInteger(n);
}

/** Whether an offset falls between the two halves of a CR LF pair or of a surrogate pair. */
function cutsPair(text: string, at: number): boolean {
  if (at <= 0 || at >= text.length) return false;
  const before = text.charCodeAt(at - 1);
  const after = text.charCodeAt(at);
  if (before === 13 && after === 10) return true;
  return before >= 0xd800 && before <= 0xdbff && after >= 0xdc00 && after <= 0xdfff;
}

/** The spans sorted by position, or the refusal when they cannot all apply to `text`. */
export function checkSpans(text: string, spans: readonly TextSpan[]): TextSpan[] | { error: SpanError } {
  const refused = { error: "invalid-spans" as const };
  for (const s of spans) {
    if (!s || !isInteger(s.from) || !isInteger(s.to) || typeof s.insert !== "string") return refused;
    if (s.from < 0 || s.to < s.from || s.to > text.length) return refused;
    if (cutsPair(text, s.from) || cutsPair(text, s.to)) return refused;
  }
  const sorted = [...spans].sort((a, b) => a.from - b.from || a.to - b.to);
  for (let i = 1; i < sorted.length; i++) {
    const prev = sorted[i - 1]!;
    const next = sorted[i]!;
    // Two insertions at one spot have no order the tool could have meant.
    if (next.from < prev.to || (next.from === prev.from && prev.from === prev.to)) return refused;
  }
  return sorted;
}

export type LineEndings = "lf" | "crlf" | "mixed";

/** The text's line endings: none CR LF, all CR LF, or some of each. */
export function lineEndingsOf(text: string): LineEndings {
  let lf = 0;
  let crlf = 0;
  for (let i = text.indexOf("\n"); i >= 0; i = text.indexOf("\n", i + 1)) {
    lf++;
    if (i > 0 && text.charCodeAt(i - 1) === 13) crlf++;
  }
  if (crlf === 0) return "lf";
  return crlf === lf ? "crlf" : "mixed";
}

/**
 * `insert` with its line breaks written as the document writes them at `at`:
 * CR LF throughout a CR LF text, line feeds in a line-feed text, and in a
 * mixed one as the line holding `at` ends.
 */
export function withDocumentEndings(text: string, endings: LineEndings, insert: string, at: number): string {
  const lf = insert.replace(/\r\n/g, "\n");
  if (!lf.includes("\n")) return lf;
  let crlf = endings === "crlf";
  if (endings === "mixed") {
    const next = text.indexOf("\n", at);
    crlf = next > 0 && text.charCodeAt(next - 1) === 13;
  }
  return crlf ? lf.replace(/\n/g, "\r\n") : lf;
}

/** `text` with the spans applied, inserted breaks in the document's endings; the refusal when the spans cannot apply. */
export function applySpans(text: string, spans: readonly TextSpan[]): { text: string; spans: TextSpan[] } | { error: SpanError } {
  const checked = checkSpans(text, spans);
  if ("error" in checked) return checked;
  const endings = lineEndingsOf(text);
  const parts: string[] = [];
  const applied: TextSpan[] = [];
  let last = 0;
  for (const span of checked) {
    const insert = withDocumentEndings(text, endings, span.insert, span.from);
    parts.push(text.slice(last, span.from), insert);
    applied.push({ from: span.from, to: span.to, insert });
    last = span.to;
  }
  parts.push(text.slice(last));
  return { text: parts.join(""), spans: applied };
}
