// Wiki links: "[[target]]" or "[[target|label]]", kept as ordinary text and
// decorated. An "!" before the brackets belongs to the link (an embed).

export interface WikiLink {
  /** Offset of the "!" when embedded, else of "[[". */
  from: number;
  /** Offset after "]]". */
  to: number;
  target: string;
  label: string | null;
  embed: boolean;
}

const WIKI = /(!?)\[\[([^[\]\r\n]+)\]\]/g;

export function findWikiLinks(text: string): WikiLink[] {
  const links: WikiLink[] = [];
  if (!text.includes("[[")) return links;
  WIKI.lastIndex = 0;
  for (let m = WIKI.exec(text); m; m = WIKI.exec(text)) {
    const inner = m[2]!;
    const bar = inner.indexOf("|");
    links.push({
      from: m.index,
      to: m.index + m[0].length,
      target: bar < 0 ? inner : inner.slice(0, bar),
      label: bar < 0 ? null : inner.slice(bar + 1),
      embed: m[1] === "!",
    });
  }
  return links;
}
