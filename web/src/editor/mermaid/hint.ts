// Hints for three faults Mermaid reports in words that do not say what to
// change: a mind-map line not indented under its parent, full-width brackets
// or arrows typed by a CJK input method, and an arrow label without pipes.

import { translate } from "../../i18n/translate";

const FULL_WIDTH = /[\u3010\u3011\uFF08\uFF09\uFF5B\uFF5D\uFF3B\uFF3D\u2014\uFF1E\uFF1C\uFF5C]/;
/** An arrow followed by a bare word and then another node. */
const BARE_ARROW_LABEL = /(?:-{2,}>?|={2,}>?|-\.+->?)\s*[^\s&|;>\-=.][^\s&|;]*\s+[^\s\-=.&]/;
const QUOTED_OR_PIPED = /"[^"]*"|\|[^|]*\|/g;
const INNER_BRACKETS = /\[[^[\]{}()]*\]|\([^[\]{}()]*\)|\{[^[\]{}()]*\}/g;

/** A flowchart line with its labels blanked and its bracket groups removed, innermost first. */
function cleanLine(line: string): string {
  let out = line.replace(QUOTED_OR_PIPED, " ");
  for (;;) {
    const next = out.replace(INNER_BRACKETS, "");
    if (next === out) return out;
    out = next;
  }
}

/** The hint for a source Mermaid rejected with `message`, or null. */
export function mermaidHint(source: string, message: string): string | null {
  const text = source.trimStart();
  if (/^mindmap/.test(text)) {
    return /only one root|no parent could be found/i.test(message) ? translate("editor.mindmapIndentHint") : null;
  }
  if (!/^(?:graph|flowchart)/.test(text)) return null;
  const lines = text
    .split("\n")
    .slice(1)
    .filter((line) => !line.trimStart().startsWith("%%"))
    .map(cleanLine);
  if (lines.some((line) => FULL_WIDTH.test(line))) return translate("editor.flowchartHalfWidthHint");
  if (lines.some((line) => BARE_ARROW_LABEL.test(line))) return translate("editor.flowchartArrowLabelHint");
  return null;
}
