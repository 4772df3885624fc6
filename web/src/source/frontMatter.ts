// The front matter of the source text, by the project's one rule (the same
// as the parser's), in editor lines.
import type { Text } from "@codemirror/state";
import { frontMatterRange } from "../editor/markdown/frontMatter";

export interface SourceFrontMatter {
  /** Number of the closing "---" line (1-based; the opening one is line 1). */
  lastLine: number;
  /** Editor position at the end of the closing line. */
  end: number;
}

const cache = new WeakMap<Text, SourceFrontMatter | null>();

/** A line that may close front matter: the shared rule decides. */
const CANDIDATE = /^---/;

export function frontMatterOf(doc: Text): SourceFrontMatter | null {
  const known = cache.get(doc);
  if (known !== undefined) return known;
  let found: SourceFrontMatter | null = null;
  // The shared rule reads text: the opening line alone first, then the text up to each line that could close.
  if (doc.lines >= 2 && frontMatterRange(doc.line(1).text + "\n---") !== null) {
    for (let n = 2; n <= doc.lines; n++) {
      const line = doc.line(n);
      if (!CANDIDATE.test(line.text)) continue;
      const range = frontMatterRange(doc.sliceString(0, line.to, "\n"));
      if (range === null) continue;
      const closing = doc.lineAt(Math.min(range.end, doc.length));
      found = { lastLine: closing.number, end: closing.to };
      break;
    }
  }
  cache.set(doc, found);
  return found;
}
