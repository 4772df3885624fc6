// The headings of the source text for the outline, from a complete parse.
import type { Text } from "@codemirror/state";
import type { SyntaxNode, Tree } from "@lezer/common";
import type { HeadingEntry } from "../editor/factory/types";
import { frontMatterOf } from "./frontMatter";

const HEADING = /^(ATX|Setext)Heading([1-6])$/;
/** Blocks a heading may sit in. */
const CONTAINERS = new Set(["Document", "Blockquote", "BulletList", "OrderedList", "ListItem"]);

/** The text of an ATX heading's line: without its opening and closing "#" runs. */
export function atxHeadingText(line: string): string {
  return line
    .replace(/^ {0,3}#{1,6}(?=[ \t]|$)/, "")
    .replace(/(^|[ \t])#+[ \t]*$/, "")
    .trim();
}

/** Appends the headings in `node` (a top-level block or the document) that lie after `skipTo`. */
export function headingsIn(doc: Text, node: SyntaxNode, skipTo: number, out: HeadingEntry[]): void {
  if (node.to <= skipTo) return;
  const match = HEADING.exec(node.name);
  if (!match) {
    if (CONTAINERS.has(node.name)) for (let child = node.firstChild; child; child = child.nextSibling) headingsIn(doc, child, skipTo, out);
    return;
  }
  if (node.from <= skipTo) return;
  const line = doc.lineAt(node.from);
  const first = doc.sliceString(node.from, Math.min(line.to, node.to));
  out.push({ level: Number(match[2]), text: match[1] === "ATX" ? atxHeadingText(first) : first.trim(), pos: line.from });
}

export function headingsOf(doc: Text, tree: Tree): HeadingEntry[] {
  const out: HeadingEntry[] = [];
  const frontMatter = frontMatterOf(doc);
  headingsIn(doc, tree.topNode, frontMatter ? frontMatter.end : -1, out);
  return out;
}
