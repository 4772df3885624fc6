import type { Nodes } from "mdast";
import { describe, expect, it } from "vitest";
import { fastParse } from "./fastParse";
import { markdownProcessor, markdownToMdast } from "./pipeline";
import { parseWhole, splitParse } from "./splitParse";
import { syntaxOf } from "./syntax";

const syntax = syntaxOf(markdownProcessor());
const noLabels = { isDefined: () => false, isFootnote: () => false };

function text(node: Nodes): string {
  return "value" in node ? node.value : "children" in node ? node.children.map((child) => text(child as Nodes)).join("") : "";
}

/** The links of the document read from `markdown`: [address, text]. */
function links(markdown: string): [string, string][] {
  const out: [string, string][] = [];
  const walk = (node: Nodes) => {
    if (node.type === "link") out.push([node.url, text(node)]);
    if ("children" in node) for (const child of node.children) walk(child as Nodes);
  };
  walk(markdownToMdast(markdown));
  return out;
}

// Each row's links are those cmark-gfm makes of the text (-e autolink -e table).
const ROWS: [string, [string, string][]][] = [
  [
    "See https://example.com/a#b=c%20(d,e%20f.) and www.x.com/a_(b)) now.",
    [
      ["https://example.com/a#b=c%20(d,e%20f.)", "https://example.com/a#b=c%20(d,e%20f.)"],
      ["http://www.x.com/a_(b)", "www.x.com/a_(b)"],
    ],
  ],
  ["a https://x.com/a(b.) b", [["https://x.com/a(b.)", "https://x.com/a(b.)"]]],
  ["a https://x.com/a_(b)) c", [["https://x.com/a_(b)", "https://x.com/a_(b)"]]],
  ["a https://x.com/((a) b", [["https://x.com/((a)", "https://x.com/((a)"]]],
  ["a https://x.com/a)b) c", [["https://x.com/a)b", "https://x.com/a)b"]]],
  ["a (see https://x.com/a(b)). c", [["https://x.com/a(b)", "https://x.com/a(b)"]]],
  ["a https://x.com/a(b)(c)) d", [["https://x.com/a(b)(c)", "https://x.com/a(b)(c)"]]],
  ["a https://x.com/a.) b", [["https://x.com/a", "https://x.com/a"]]],
  ["a https://x.com/a?!:,'\" b", [["https://x.com/a", "https://x.com/a"]]],
  [
    "a https://x.com/a_ b https://x.com/b~ c https://x.com/c* d",
    [
      ["https://x.com/a", "https://x.com/a"],
      ["https://x.com/b", "https://x.com/b"],
      ["https://x.com/c", "https://x.com/c"],
    ],
  ],
  [
    "a https://x.com/a]. b https://x.com/b} c https://x.com/c> d",
    [
      ["https://x.com/a]", "https://x.com/a]"],
      ["https://x.com/b}", "https://x.com/b}"],
      ["https://x.com/c>", "https://x.com/c>"],
    ],
  ],
  ["a https://x.com/a<b", [["https://x.com/a", "https://x.com/a"]]],
  [
    "a https://x.com/a&amp; b https://x.com/b&amp;. c",
    [
      ["https://x.com/a", "https://x.com/a"],
      ["https://x.com/b", "https://x.com/b"],
    ],
  ],
  [
    "a https://x.com/a&b1; b https://x.com/b; c https://x.com/c&; d",
    [
      ["https://x.com/a&b1", "https://x.com/a&b1"],
      ["https://x.com/b", "https://x.com/b"],
      ["https://x.com/c&", "https://x.com/c&"],
    ],
  ],
  ["a https://x.com/a?b=1&c=2;", [["https://x.com/a?b=1&c=2", "https://x.com/a?b=1&c=2"]]],
  [
    "*https://x.com/a* **https://x.com/b.** _https://x.com/c_ ~~https://x.com/d~~",
    [
      ["https://x.com/a", "https://x.com/a"],
      ["https://x.com/b", "https://x.com/b"],
      ["https://x.com/c", "https://x.com/c"],
      ["https://x.com/d", "https://x.com/d"],
    ],
  ],
  ["*a https://x.com/a*b*", [["https://x.com/a*b", "https://x.com/a*b"]]],
  [
    "[a https://x.com/b.)](u) and [https://x.com/c](v) https://x.com/d.)",
    [
      ["u", "a https://x.com/b.)"],
      ["v", "https://x.com/c"],
      ["https://x.com/d", "https://x.com/d"],
    ],
  ],
  [
    "| a | b |\n|---|---|\n| https://x.com/a. | https://x.com/(b)) |",
    [
      ["https://x.com/a", "https://x.com/a"],
      ["https://x.com/(b)", "https://x.com/(b)"],
    ],
  ],
  [
    "| a | b |\n|---|---|\n| www.x.com/a_(b)) | foo@bar.com. |",
    [
      ["http://www.x.com/a_(b)", "www.x.com/a_(b)"],
      ["mailto:foo@bar.com", "foo@bar.com"],
    ],
  ],
  [
    "a www.x.com/a.) b (www.x.com/b.)) c www.x.com. d",
    [
      ["http://www.x.com/a", "www.x.com/a"],
      ["http://www.x.com/b", "www.x.com/b"],
      ["http://www.x.com", "www.x.com"],
    ],
  ],
  ["a www.x_y.com. b www.x.com_ c www.a_b.com d", [["http://www.x_y.com", "www.x_y.com"]]],
  ["a https://x.com_ b https://x_y.com c https://a_b.x.com d", [["https://a_b.x.com", "https://a_b.x.com"]]],
  ["a foo@bar.com. b foo@bar.com_ c", [["mailto:foo@bar.com", "foo@bar.com"]]],
  [
    "a mailto:foo@bar.com.) b mailto:foo@bar.com/x c",
    [
      ["mailto:foo@bar.com", "mailto:foo@bar.com"],
      ["mailto:foo@bar.com", "mailto:foo@bar.com"],
    ],
  ],
  ["a xmpp:foo@bar.com/x/y.) b", [["xmpp:foo@bar.com/x/y", "xmpp:foo@bar.com/x/y"]]],
  [
    "a https://x.com/a.\nb https://x.com/b)\nc",
    [
      ["https://x.com/a", "https://x.com/a"],
      ["https://x.com/b", "https://x.com/b"],
    ],
  ],
  ["> a https://x.com/a(b.)\n> b", [["https://x.com/a(b.)", "https://x.com/a(b.)"]]],
  [
    "- a https://x.com/a&amp;)\n- b (https://x.com/b).",
    [
      ["https://x.com/a", "https://x.com/a"],
      ["https://x.com/b", "https://x.com/b"],
    ],
  ],
  // The host name check never looks at the text's last character.
  ["a _https://x.com_", [["https://x.com", "https://x.com"]]],
  ["a _https://x.com_ b", []],
  ["a www.x_", [["http://www.x", "www.x"]]],
  ["a www.\nb", [["http://www", "www"]]],
  ["a www.", []],
  ["| a |\n|---|\n| _https://x.com_ |", [["https://x.com", "https://x.com"]]],
  ["a http://a", [["http://a", "http://a"]]],
];

describe("autolink literals end where cmark-gfm ends them", () => {
  it.each(ROWS)("%j", (markdown, expected) => {
    expect(links(markdown)).toEqual(expected);
  });

  it.each(ROWS)("the fast reader and the split parser read %j as micromark does", (markdown) => {
    const whole = parseWhole(markdown, syntax);
    const fast = fastParse(markdown, noLabels, null);
    if (fast) expect(fast).toEqual(whole);
    expect(splitParse(markdown, syntax, { pieceSize: 1 })).toEqual(whole);
  });

  it.each([
    ["parentheses", "a https://x.com/a(b.) b https://x.com/a_(b)) c"],
    ["a closing bracket", "a https://x.com/a]. b"],
    ["a semicolon or emphasis markers", "a https://x.com/a; b *https://x.com/b.*"],
  ])("the fast reader reads bare URLs ending in %s", (_name, markdown) => {
    expect(fastParse(markdown, noLabels, null)).not.toBeNull();
  });
});
