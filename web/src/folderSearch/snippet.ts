// How a hit of the folder search reads in the result list: the line around
// the match without the Markdown that only marks its structure (quote,
// heading, list and task markers, table bars, emphasis markers).

export interface SnippetSource {
  preview: string;
  previewAt: number;
  len: number;
  cutStart: boolean;
  cutEnd: boolean;
}

export interface Snippet {
  /** Cut at the start, for the leading "…". */
  cutStart: boolean;
  before: string;
  match: string;
  after: string;
  cutEnd: boolean;
}

/** Display columns kept before the match in a list row. */
export const BEFORE_COLUMNS = 12;

// One leading line marker, after optional blanks: a quote bar, a heading's
// hashes, a list marker, a task box, or a table bar (which ends the skipping).
const MARKER = /^[ \t]*(?:(>)[ \t]?|(#{1,6})(?=[ \t]|$)[ \t]?|([-*+]|\d{1,9}[.)])(?=[ \t]|$)[ \t]?|(\[[ xX]\])(?=[ \t]|$)[ \t]?|(\|))/;

/** Where the text after the leading markers starts, never past the match. */
function markersEnd(preview: string, limit: number): number {
  let at = 0;
  while (at < limit) {
    const found = MARKER.exec(preview.slice(at));
    if (!found || found[0].length === 0) break;
    at = Math.min(limit, at + found[0].length);
    if (found[5] !== undefined) break;
  }
  return at;
}

function clean(text: string): string {
  return text
    .replace(/\\\||\|/g, (bar) => (bar === "|" ? " · " : "|"))
    .replace(/\*\*|__|~~|`+/g, "")
    .replace(/\s+/g, " ");
}

/** The snippet's parts, untrimmed to any width (the tool tip's form). */
export function snippetOf(hit: SnippetSource): Snippet {
  const { preview, previewAt, len, cutStart, cutEnd } = hit;
  const from = cutStart ? 0 : markersEnd(preview, previewAt);
  let after = preview.slice(previewAt + len);
  if (!cutEnd) after = after.replace(/[ \t]*\|[ \t]*$/, "");
  let before = clean(preview.slice(from, previewAt));
  after = clean(after);
  if (!cutStart) before = before.trimStart();
  if (!cutEnd) after = after.trimEnd();
  return { cutStart, before, match: preview.slice(previewAt, previewAt + len), after, cutEnd };
}

/** Columns a code point takes: East Asian wide and full-width characters and emoji take two. */
export function columnsOf(codePoint: number): number {
  const wide =
    (codePoint >= 0x1100 && codePoint <= 0x115f) ||
    (codePoint >= 0x2e80 && codePoint <= 0xa4cf) ||
    (codePoint >= 0xac00 && codePoint <= 0xd7a3) ||
    (codePoint >= 0xf900 && codePoint <= 0xfaff) ||
    (codePoint >= 0xfe30 && codePoint <= 0xfe4f) ||
    (codePoint >= 0xff00 && codePoint <= 0xff60) ||
    (codePoint >= 0xffe0 && codePoint <= 0xffe6) ||
    codePoint >= 0x1f300;
  return wide ? 2 : 1;
}

/** The snippet as a list row shows it: only the last columns before the match. */
export function rowSnippet(hit: SnippetSource): Snippet {
  const full = snippetOf(hit);
  const chars = [...full.before];
  let columns = 0;
  let keep = chars.length;
  while (keep > 0) {
    const width = columnsOf(chars[keep - 1]?.codePointAt(0) ?? 0);
    if (columns + width > BEFORE_COLUMNS) break;
    columns += width;
    keep -= 1;
  }
  if (keep === 0) return full;
  let before = chars.slice(keep).join("");
  if (before.startsWith(" ")) before = before.slice(1);
  return { ...full, before, cutStart: true };
}

/** The tool tip: the whole snippet as plain text. */
export function snippetText(snippet: Snippet): string {
  return `${snippet.cutStart ? "…" : ""}${snippet.before}${snippet.match}${snippet.after}${snippet.cutEnd ? "…" : ""}`;
}
