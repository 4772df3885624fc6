// A changed block quote written over its old content: its lines keep the
// quote prefix the source gave them ("> " or ">", its blank lines as
// written), and what is inside is written back over the old content, so the
// blocks inside it the user did not change keep their bytes. Quotes with lazy
// lines, mixed prefixes or tabs after ">" are left to the quote's writer.

import type { Node } from "@milkdown/kit/prose/model";
import type { ItemWriter } from "./listItems";
import { lines } from "./listItems";

const QUOTED = /^( {0,3}> ?)(.*?)(\r\n|\r|\n|)$/;

interface QuoteLayout {
  /** The prefix of the lines with content. */
  prefix: string;
  /** How a line without content is written. */
  blank: string;
  content: string;
}

function layoutOf(text: string): QuoteLayout | null {
  let prefix: string | null = null;
  let blank: string | null = null;
  let content = "";
  for (const line of lines(text)) {
    const m = QUOTED.exec(line);
    if (!m || m[2]!.startsWith("\t")) return null;
    const [, lead, rest, eol] = m as unknown as [string, string, string, string];
    if (rest.trim() === "") {
      if (rest !== "") return null;
      blank ??= lead;
      if (lead !== blank) return null;
      content += eol;
      continue;
    }
    prefix ??= lead;
    if (lead !== prefix) return null;
    content += rest + eol;
  }
  if (prefix === null) return null;
  return { prefix, blank: blank ?? prefix.trimEnd(), content };
}

/** `next` (the edited quote `old`) written over `text`, the old quote's source; null when it cannot be so. */
export function writeQuoteByContent(old: Node, next: Node, text: string, writer: ItemWriter): string | null {
  if (old.type !== next.type) return null;
  const layout = layoutOf(text);
  if (!layout) return null;
  const content = writer.content(old, next, layout.content);
  if (content === null) return null;
  let out = "";
  for (const line of lines(content.replace(/(?:\r\n|\r|\n)$/, ""))) {
    const m = /^(.*?)(\r\n|\r|\n|)$/.exec(line)!;
    out += (m[1] === "" ? layout.blank : layout.prefix + m[1]) + m[2];
  }
  return out;
}
