import { describe, expect, it } from "vitest";
import { Fragment, Slice } from "@milkdown/kit/prose/model";
import type { Node } from "@milkdown/kit/prose/model";
import { parseMdast } from "../markdown/pipeline";
import { parseMarkdown } from "../markdown/parseMarkdown";
import { sameContent } from "../markdown/canonical";
import type { RawSourceTable } from "./rawSource";
import { buildRawSourceTable } from "./rawSource";
import { mayDefine, prepareWriteBack, writeBackVerbatim } from "./writeBack";
import { generateMarkdown } from "../../test/fixtures/sampleMarkdown";
import type { WordSpot } from "../../test/fixtures/writeBackProbe";
import { changedOnlyInside, withWordsReplaced } from "../../test/fixtures/writeBackProbe";

function open(text: string): { table: RawSourceTable; doc: Node } {
  const capture = parseMdast(text, { captureRawSource: true }).capture!;
  const doc = parseMarkdown(text)!;
  const table = buildRawSourceTable(capture, doc);
  expect(table).not.toBeNull();
  return { table: table!, doc };
}

function blocksOf(markdown: string): Node[] {
  const doc = parseMarkdown(markdown)!;
  const out: Node[] = [];
  doc.forEach((child) => out.push(child));
  return out;
}

/** `doc` with its top-level children changed by `edit`; untouched children stay the same objects, as in the editor. */
function edited(doc: Node, edit: (children: Node[]) => void): Node {
  const children: Node[] = [];
  doc.forEach((child) => children.push(child));
  edit(children);
  return doc.type.create(doc.attrs, Fragment.fromArray(children));
}

/** `paragraph` with `word` replaced in its text, the way typing changes it: marks and other inline nodes stay. */
function withWordChanged(paragraph: Node, word: string, replacement: string): Node {
  const inline: Node[] = [];
  paragraph.forEach((child) =>
    inline.push(child.isText ? child.type.schema.text(child.text!.replace(word, replacement), child.marks) : child),
  );
  return paragraph.type.create(paragraph.attrs, Fragment.fromArray(inline), paragraph.marks);
}

function save(table: RawSourceTable, doc: Node): string {
  const result = writeBackVerbatim(table, doc, new Map());
  expect(result).not.toBeNull();
  expect(sameContent(parseMarkdown(result!.markdown)!, doc)).toBe(true);
  return result!.markdown;
}

describe("writeBackVerbatim: untouched documents", () => {
  it.each([
    ["CRLF line endings", "# Title\r\n\r\nSome *text*\r\n\r\n- a\r\n- b\r\n"],
    ["lone-CR line endings", "# Title\r\rSome *text*\r\r- a\r- b\r\r```\rcode\r```\r"],
    ["mixed line endings", "# Title\r\n\nSome *text*\r\rmore\n\r\n- a\r- b\r\n"],
    ["no final line ending", "para one\n\npara two"],
    ["leading blank lines", "\n\n\n# H\n\ntext\n"],
    ["trailing spaces and odd markers", "Line  \nnext   \n\n+ x\n+ y\n\n1) one\n2) two\n\n***\n\n|a|b|\n|-|-|\n|1|2|\n\n\n\n"],
    ["HTML and an unterminated fence", "<div>\n*raw*\n</div>\n\n```js\nlet a\n"],
  ])("%s: the same nodes, or nodes read again, give the bytes read", (_name, text) => {
    const { table, doc } = open(text);
    expect(writeBackVerbatim(table, doc, new Map())?.markdown).toBe(text);
    const again = writeBackVerbatim(table, parseMarkdown(text)!, new Map());
    expect(again?.markdown).toBe(text);
    expect(again?.rounds).toBe(0);
  });
});

describe("writeBackVerbatim: one changed block", () => {
  const base = [
    "---\ntitle:  x\n---",
    "Intro with a hand\\-escaped dash  ",
    "*   odd marker\n*   spacing",
    "| a  |  b |\n|:---|---:|\n| 1  |  2 |",
    "<p align=center>html</p>",
    "Target paragraph here.",
    "Closing __strong__ words.",
  ];
  it.each([
    ["LF", "\n\n"],
    ["three blank lines", "\n\n\n\n"],
    ["CRLF", "\r\n\r\n"],
  ])("editing one paragraph leaves every other block's bytes alone (%s)", (_name, sep) => {
    const text =
      base
        .join(sep)
        .replace(/\n/g, sep.startsWith("\r") ? "\r\n" : "\n")
        .replace(/\r\r/g, "\r") + (sep.startsWith("\r") ? "\r\n" : "\n");
    const { table, doc } = open(text);
    const index = base.indexOf("Target paragraph here.");
    const changed = edited(doc, (children) => {
      children[index] = blocksOf("Target paragraph there.")[0]!;
    });
    expect(save(table, changed)).toBe(text.replace("Target paragraph here.", "Target paragraph there."));
  });

  // Lines (and blank lines) ending in "\r\n" (W), "\n" (L) or a lone "\r" (C).
  const ENDINGS: Record<string, string> = { W: "\r\n", L: "\n", C: "\r" };
  const lines = (spec: string, text: string) => text.replace(/\$(\d)/g, (_m, i: string) => ENDINGS[spec[Number(i)]!]!);
  const mixed = "# Title$0$1Intro *words* here.$2more intro$3$4Target paragraph here.$5second line$6$7- a$8- b$9";
  it.each([
    ["lone CR", "CCCCCCCCCC"],
    ["CRLF with some LF lines", "WLWWLWWWLW"],
    ["LF with some CRLF lines", "LWLLWLLLWL"],
    ["lone CRs inside CRLF", "WCWCCCWWCW"],
  ])("a one-word edit changes only its paragraph: %s", (_name, spec) => {
    const text = lines(spec, mixed);
    const { table, doc } = open(text);
    const index = table.entries.findIndex((e) => e.node.textContent.startsWith("Target"));
    const changed = edited(doc, (children) => {
      children[index] = withWordChanged(children[index]!, "here", "there");
    });
    expect(save(table, changed)).toBe(text.replace("Target paragraph here.", "Target paragraph there."));
  });

  it.each([
    ["a lone-CR file", "first\r\rlast\r", "first\r\radded\rlines\r\rlast\r"],
    ["a CRLF file", "first\r\n\r\nlast\r\n", "first\r\n\r\nadded\r\nlines\r\n\r\nlast\r\n"],
    ["an LF file with a CRLF line", "first\n\nlast\r\nline\n", "first\n\nadded\nlines\n\nlast\r\nline\n"],
  ])("writes a block added to %s, and the blank lines around it, with the file's line ending", (_name, text, expected) => {
    const { table, doc } = open(text);
    const changed = edited(doc, (children) => {
      children.splice(1, 0, ...blocksOf("added\nlines"));
    });
    expect(save(table, changed)).toBe(expected);
  });

  it("keeps hand-made escapes of the changed paragraph through the merge", () => {
    const text = "Before.\n\nA snake\\_case name and 2 \\* 3 here.\n\nAfter.\n";
    const { table, doc } = open(text);
    const changed = edited(doc, (children) => {
      children[1] = blocksOf("A snake_case name and 2 \\* 3 there.")[0]!;
    });
    expect(save(table, changed)).toBe("Before.\n\nA snake\\_case name and 2 \\* 3 there.\n\nAfter.\n");
  });

  it('writes a new list beside a "-" list with another marker, so both stay lists of their own', () => {
    const text = "- one\n- two\n\nend\n";
    const { table, doc } = open(text);
    const changed = edited(doc, (children) => {
      children.splice(1, 0, blocksOf("- three")[0]!);
    });
    const out = save(table, changed);
    expect(out.startsWith("- one\n- two\n\n")).toBe(true);
    expect(out).toMatch(/\n\n[*+] three\n/);
    expect(parseMarkdown(out)!.childCount).toBe(3);
  });

  it("re-serialises a whole align group when one of its blocks changes", () => {
    const text = 'top\n\n<div align="center">\n\nfirst\n\nsecond\n\n</div>\n\nbottom\n';
    const { table, doc } = open(text);
    expect(table.groups).toHaveLength(1);
    const index = table.entries.findIndex((e) => text.slice(e.from, e.to) === "first");
    const changed = edited(doc, (children) => {
      const para = children[index]!;
      children[index] = para.type.create(para.attrs, para.type.schema.text("FIRST"));
    });
    const out = save(table, changed);
    expect(out.startsWith("top\n\n")).toBe(true);
    expect(out.endsWith("\n\nbottom\n")).toBe(true);
    expect(out).toContain("FIRST");
    expect(out).toContain("second");
    expect(out.match(/align/g)).toHaveLength(1);
  });

  it("closes an unterminated last fence when a paragraph is appended after it", () => {
    const text = "intro\n\n```js\nlet a = 1;\n";
    const { table, doc } = open(text);
    const changed = edited(doc, (children) => {
      children.push(blocksOf("appended")[0]!);
    });
    const out = save(table, changed);
    expect(out).toMatch(/^intro\n\n```js\nlet a = 1;\n```\n\nappended\n$/);
  });

  it("commits a table that describes the written text", () => {
    const text = "# H\n\n\n\nold words\n\n- x\n";
    const { table, doc } = open(text);
    const changed = edited(doc, (children) => {
      children[1] = blocksOf("new words")[0]!;
    });
    const result = writeBackVerbatim(table, changed, new Map())!;
    expect(result.markdown).toBe("# H\n\n\n\nnew words\n\n- x\n");
    expect(result.blockStarts).toEqual([0, 7, 18]);
    const next = result.commit();
    expect(next.entries.map((e) => result.markdown.slice(e.from, e.to))).toEqual(["# H", "new words", "- x"]);
    const again = writeBackVerbatim(next, changed, new Map())!;
    expect(again.markdown).toBe(result.markdown);
    expect(again.rounds).toBe(0);
  });

  it("drops blank paragraphs the editor adds, and an emptied document saves as nothing", () => {
    const text = "a\n\nb\n";
    const { table, doc } = open(text);
    const withBlank = edited(doc, (children) => {
      children.push(doc.type.schema.nodes.paragraph!.create());
    });
    expect(save(table, withBlank)).toBe(text);
    const emptied = doc.type.create(null, doc.type.schema.nodes.paragraph!.create());
    expect(writeBackVerbatim(table, emptied, new Map())?.markdown).toBe("");
  });

  it("writes a raw neighbour too when the changed block would swallow it", () => {
    // Indented code right after a list reads as part of the last item.
    const text = "para\n\n    code\n";
    const { table, doc } = open(text);
    const changed = edited(doc, (children) => {
      children[0] = blocksOf("- item")[0]!;
    });
    const result = writeBackVerbatim(table, changed, new Map())!;
    expect(result.rounds).toBeGreaterThan(0);
    expect(sameContent(parseMarkdown(result.markdown)!, changed)).toBe(true);
  });
});

describe("writeBackVerbatim: edits stay in their blocks, and only changed stretches are read back", () => {
  function withWordAppended(block: Node, word: string): Node {
    let last = -1;
    block.descendants((node, pos) => {
      if (node.isText) last = pos + node.nodeSize;
    });
    return block.replace(last, last, new Slice(Fragment.from(block.type.schema.text(word)), 0, 0));
  }

  const paragraphs = (count: number, line: (i: number) => string) => Array.from({ length: count }, (_, i) => line(i)).join("\n\n") + "\n";
  const MB = 1024 * 1024;

  interface Case {
    text: () => string;
    /** Which top-level blocks the edit changes, and how. */
    edit: (doc: Node) => { changed: Node; blocks: number[] };
    readBack: "local" | "whole";
    /** Run both read-backs and compare them (too slow for the largest files). */
    compare?: boolean;
    /** The exact text saved, where the edit's own bytes are known. */
    expected?: (text: string) => string;
  }
  const middleParagraph = (doc: Node) => {
    let index = Math.floor(doc.childCount / 2);
    while (doc.child(index).type.name !== "paragraph" || !/\w/.test(doc.child(index).textContent)) index++;
    return index;
  };
  const appendToBlock = (doc: Node, index: number) => ({
    changed: edited(doc, (children) => {
      children[index] = withWordAppended(children[index]!, " edited");
    }),
    blocks: [index],
  });
  const cases: Record<string, Case> = {
    "one word changed in a 5 MB file": {
      text: () => generateMarkdown(5 * MB, 21),
      edit: (doc) => appendToBlock(doc, middleParagraph(doc)),
      readBack: "local",
      compare: false,
    },
    "one task unticked in a 200 KB list with [X] and \\- escapes": {
      text: () =>
        `Intro \\- here.\n\n${Array.from({ length: 5000 }, (_, i) => `- [X] task \\- number ${i}`).join("\n")}\n\nOutro \\- here.\n`,
      edit: (doc) => {
        const list = doc.child(1);
        const items: Node[] = [];
        list.forEach((item, _offset, i) =>
          items.push(i === 2500 ? item.type.create({ ...item.attrs, checked: false }, item.content) : item),
        );
        return {
          changed: edited(doc, (children) => {
            children[1] = list.type.create(list.attrs, Fragment.fromArray(items));
          }),
          blocks: [1],
        };
      },
      readBack: "local",
      expected: (text) => text.replace("- [X] task \\- number 2500\n", "- [ ] task \\- number 2500\n"),
    },
    "one word replaced in every paragraph of a 1 MB file": {
      text: () => paragraphs(9000, (i) => `Paragraph ${i} keeps its hand\\-made escape and *stars*.`),
      edit: (doc) => {
        const blocks: number[] = [];
        const changed = edited(doc, (children) => {
          children.forEach((child, i) => {
            children[i] = withWordAppended(child, " edited");
            blocks.push(i);
          });
        });
        return { changed, blocks };
      },
      readBack: "local",
      compare: false,
      expected: (text) => text.replace(/\*stars\*\./g, "*stars*. edited"),
    },
    "a definition added far from its reference": {
      text: () => `Uses [ref] here.\n\n${paragraphs(50, (i) => `Filler ${i}.`)}`,
      edit: (doc) => ({
        changed: edited(doc, (children) => {
          children.push(...blocksOf("[ref]: https://example.com/ref"));
        }),
        blocks: [0, doc.childCount],
      }),
      readBack: "whole",
    },
    "an edit inside front matter": {
      text: () => `---\ntitle: Old\n---\n\n${paragraphs(20, (i) => `Body ${i}.`)}`,
      edit: (doc) => ({
        changed: edited(doc, (children) => {
          children[0] = blocksOf("---\ntitle: New\n---")[0]!;
        }),
        blocks: [0],
      }),
      readBack: "whole",
    },
    "a CRLF file": {
      text: () => generateMarkdown(64 * 1024, 22).replace(/\n/g, "\r\n"),
      edit: (doc) => appendToBlock(doc, middleParagraph(doc)),
      readBack: "local",
    },
    "a file without a final line ending, its last paragraph edited": {
      text: () => paragraphs(30, (i) => `Line ${i} \\- kept.`).trimEnd(),
      edit: (doc) => appendToBlock(doc, doc.childCount - 1),
      readBack: "local",
    },
  };

  it.each(Object.entries(cases))(
    "%s",
    (_name, { text: make, edit, readBack, compare, expected }) => {
      const text = make();
      const { table, doc } = open(text);
      const { changed, blocks } = edit(doc);
      const result = writeBackVerbatim(table, changed, new Map(), { readBack: compare === false ? "local" : "both" });
      expect(result).not.toBeNull();
      expect(result!.readBacks[result!.readBacks.length - 1]).toBe(readBack);
      const ranges = blocks.filter((i) => i < table.entries.length).map((i) => table.entries[i]!);
      if (readBack === "local") expect(changedOnlyInside(text, result!.markdown, ranges)).toBe(true);
      if (expected) expect(result!.markdown).toBe(expected(text));
      if (compare !== false) expect(sameContent(parseMarkdown(result!.markdown)!, changed)).toBe(true);
    },
    60_000,
  );
});

describe("writeBackVerbatim: a word changed keeps the rest of its block as written", () => {
  /** `doc` with the first `word` in its text replaced the way typing replaces it; other blocks stay the same objects. */
  function typed(doc: Node, word: string, replacement: string): Node {
    let spot: WordSpot | null = null;
    doc.forEach((block, offset, index) => {
      block.descendants((node, pos) => {
        const at = !spot && node.isText ? node.text!.indexOf(word) : -1;
        if (at >= 0) spot = { block: index, from: offset + 1 + pos + at, to: offset + 1 + pos + at + word.length, word };
        return !spot;
      });
    });
    expect(spot).not.toBeNull();
    return withWordsReplaced(doc, [spot!], () => replacement);
  }

  it.each<[string, string, string, string, string]>([
    [
      "a collapsed reference, its text edited",
      "Read the [user guide][] first.\n\n[user guide]: /guide\n",
      "guide",
      "edited",
      "Read the [user edited][user guide] first.\n\n[user guide]: /guide\n",
    ],
    [
      "a shortcut reference, its text edited",
      "See the [FAQ] first.\n\n[FAQ]: /faq\n",
      "FAQ",
      "Questions",
      "See the [Questions][FAQ] first.\n\n[FAQ]: /faq\n",
    ],
    [
      "references, a word beside them edited",
      "Read the [user guide][] and the [FAQ] first.\n\n[user guide]: /guide\n[FAQ]: /faq\n",
      "first",
      "now",
      "Read the [user guide][] and the [FAQ] now.\n\n[user guide]: /guide\n[FAQ]: /faq\n",
    ],
    [
      "a full reference whose label holds an escape",
      "[foo][ref\\[] here.\n\n[ref\\[]: /uri\n",
      "foo",
      "bar",
      "[bar][ref\\[] here.\n\n[ref\\[]: /uri\n",
    ],
    [
      "a full reference, its text edited",
      "A [long text][ref] here.\n\n[ref]: /r\n",
      "long",
      "short",
      "A [short text][ref] here.\n\n[ref]: /r\n",
    ],
    [
      "marks nested link outside",
      "Intro.\n\nSee [**Learn more**](u) now.\n",
      "more",
      "edited",
      "Intro.\n\nSee [**Learn edited**](u) now.\n",
    ],
    ["an escape right after the edited word", "**test\\_run** here\n", "test", "edited", "**edited\\_run** here\n"],
    [
      "an indented paragraph with brackets",
      "Intro.\n\n   An indented [paragraph] with\n   a second line.\n",
      "second",
      "edited",
      "Intro.\n\n   An indented [paragraph] with\n   a edited line.\n",
    ],
    [
      "an indented paragraph, its first word edited",
      "Intro.\n\n  Indented text [x]\n  more.\n",
      "Indented",
      "Edited",
      "Intro.\n\n  Edited text [x]\n  more.\n",
    ],
    [
      "4-space nested items",
      "* one\n    * nested two\n    * nested three\n* four\n",
      "three",
      "edited",
      "* one\n    * nested two\n    * nested edited\n* four\n",
    ],
    [
      "items indented by two spaces",
      "Intro.\n\n  - one\n  - two\n  - three\n",
      "two",
      "edited",
      "Intro.\n\n  - one\n  - edited\n  - three\n",
    ],
    ["a loose list", "- one\n\n- two\n\n- three\n", "two", "edited", "- one\n\n- edited\n\n- three\n"],
    [
      "wide markers, the first word after one edited",
      "1.  one\n2.  two\n    more\n3.  three\n",
      "two",
      "edited",
      "1.  one\n2.  edited\n    more\n3.  three\n",
    ],
    [
      "an ATX heading in a list of a file of setext headings",
      "Title\n=====\n\n- # Foo\n- Bar\n",
      "Foo",
      "Edited",
      "Title\n=====\n\n- # Edited\n- Bar\n",
    ],
    [
      "a quote without blanks after its markers, a list inside",
      ">Intro line\n>\n>* one\n>    * nested two\n>\n>End \\- here.\n",
      "two",
      "edited",
      ">Intro line\n>\n>* one\n>    * nested edited\n>\n>End \\- here.\n",
    ],
    ["a callout", "> [!NOTE]\n> Some *text* \\- here.\n> And more.\n", "more", "less", "> [!NOTE]\n> Some *text* \\- here.\n> And less.\n"],
    [
      "a quote in a quote",
      "> > deep one\n> > deep two\n>\n> outer \\* text\n",
      "two",
      "edited",
      "> > deep one\n> > deep edited\n>\n> outer \\* text\n",
    ],
    [
      "an ATX heading in a quoted list of a file of setext headings",
      "Title\n=====\n\n> - # Foo\n> - Bar\n",
      "Foo",
      "Edited",
      "Title\n=====\n\n> - # Edited\n> - Bar\n",
    ],
    [
      "an item's paragraph running into its nested list, links by references defined outside the list",
      "* Locale functions in the [ECMA][]:\n  * [`norm()`][]\n  * [`low()`][]\n* All\n\n[ECMA]: /x\n[`norm()`]: /n\n[`low()`]: /l\n",
      "Locale",
      "Edited",
      "* Edited functions in the [ECMA][]:\n  * [`norm()`][]\n  * [`low()`][]\n* All\n\n[ECMA]: /x\n[`norm()`]: /n\n[`low()`]: /l\n",
    ],
    ["a list with CRLF line endings", "- one\r\n- two\r\n- three\r\n", "two", "edited", "- one\r\n- edited\r\n- three\r\n"],
    [
      "a nested item under a loose parent, lazily wrapped lines elsewhere",
      "1. First\nwrapped lazily.\n\n2. Second\n\n   * inner one\n   * inner two\n",
      "two",
      "edited",
      "1. First\nwrapped lazily.\n\n2. Second\n\n   * inner one\n   * inner edited\n",
    ],
  ])("%s", (_name, text, word, replacement, expected) => {
    const { table, doc } = open(text);
    expect(save(table, typed(doc, word, replacement))).toBe(expected);
  });

  it("a definition removed: the links by reference to it are written out in full, the other references stay", () => {
    const text = "See [alpha], [beta][] and [gamma][g].\n\n[alpha]: /a\n\n[beta]: /b 'B'\n\n[g]: /c\n";
    const { table, doc } = open(text);
    const saved = save(
      table,
      edited(doc, (children) => children.splice(2, 1)),
    );
    expect(saved).toBe("See [alpha], [beta](/b 'B') and [gamma][g].\n\n[alpha]: /a\n\n[g]: /c\n");
  });

  it("a link by reference pasted from another document is written out in full, at the first try", () => {
    const { table, doc } = open("Text.\n");
    const pasted = blocksOf("See [x][] here.\n\n[x]: /u\n")[0]!;
    const result = writeBackVerbatim(
      table,
      edited(doc, (children) => children.push(pasted)),
      new Map(),
    );
    expect(result?.markdown).toBe("Text.\n\nSee [x](/u) here.\n");
    expect(result?.readBacks).toHaveLength(1);
  });

  it.each([
    [
      "after indented code",
      "Para.\n\n    code\n\n    more code\n\n\tTab code\n\nText.\n",
      2,
      "3) third",
      "Para.\n\n    code\n\n    more code\n\n\tTab code\n\n3. third\n\nText.\n",
    ],
    [
      "between a rule and indented code",
      "Intro.\n\n---\n\n    code\n",
      2,
      "A *new* paragraph.",
      "Intro.\n\n---\n\nA *new* paragraph.\n\n    code\n",
    ],
  ])("a block added %s leaves its neighbours' bytes alone", (_name, text, at, added, expected) => {
    const { table, doc } = open(text);
    expect(
      save(
        table,
        edited(doc, (children) => children.splice(at, 0, ...blocksOf(added))),
      ),
    ).toBe(expected);
  });

  /** `list` (a top-level list of `doc`) with its items changed by `edit`; untouched items stay the same objects. */
  function withItems(doc: Node, index: number, edit: (items: Node[], schema: Node["type"]["schema"]) => void): Node {
    return edited(doc, (children) => {
      const list = children[index]!;
      const items: Node[] = [];
      list.forEach((item) => items.push(item));
      edit(items, list.type.schema);
      children[index] = list.type.create(list.attrs, Fragment.fromArray(items));
    });
  }
  const itemOf = (markdown: string): Node => blocksOf(markdown)[0]!.child(0);

  it.each<[string, string, (items: Node[], schema: Node["type"]["schema"]) => void, string]>([
    [
      "a task ticked: the box as the list writes done ones",
      "- [X] a\n- [ ] b \\- c\n",
      (items) => (items[1] = items[1]!.type.create({ ...items[1]!.attrs, checked: true }, items[1]!.content)),
      "- [X] a\n- [X] b \\- c\n",
    ],
    [
      "an item added after the second: the items around keep their lines",
      "10) ten\n11) eleven\n12) twelve\n",
      (items) => items.splice(2, 0, itemOf("1) added")),
      "10) ten\n11) eleven\n12) added\n12) twelve\n",
    ],
    ["an item removed", "  + a \\* b\n  + c\n  + d \\* e\n", (items) => items.splice(1, 1), "  + a \\* b\n  + d \\* e\n"],
    [
      "an item replaced in a loose list",
      "- one\n\n- two\n\n- three\n",
      (items) => (items[1] = itemOf("- *new* two")),
      "- one\n\n- *new* two\n\n- three\n",
    ],
  ])("a list's items: %s", (_name, text, edit, expected) => {
    const { table, doc } = open(text);
    expect(save(table, withItems(doc, 0, edit))).toBe(expected);
  });
});

describe("prepareWriteBack", () => {
  it("gives a save during or after the preparation the text a save without it gives", async () => {
    const text = `${Array.from({ length: 3000 }, (_, i) => `+ item ${i}\n+ next ${i}\n\nPara ${i} __strong__.`).join("\n\n")}\n`;
    const expected = (() => {
      const { table, doc } = open(text);
      const changed = edited(doc, (children) => children.splice(1, 0, ...blocksOf("- added\n- list\n\n**bold**")));
      return writeBackVerbatim(table, changed, new Map())!.markdown;
    })();
    for (const wait of [0, 1, 50]) {
      const { table, doc } = open(text);
      const stop = prepareWriteBack(table);
      if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
      const changed = edited(doc, (children) => children.splice(1, 0, ...blocksOf("- added\n- list\n\n**bold**")));
      expect(writeBackVerbatim(table, changed, new Map())!.markdown).toBe(expected);
      stop();
    }
  });
});

/** `doc` with `word` replaced in every text, as Replace All does: blocks without it stay the same objects. */
function replacedEverywhere(doc: Node, word: string, replacement: string): Node {
  const replace = (node: Node): Node => {
    if (node.isText) return node.text!.includes(word) ? node.type.schema.text(node.text!.split(word).join(replacement), node.marks) : node;
    if (!node.textContent.includes(word)) return node;
    const children: Node[] = [];
    node.forEach((child) => children.push(replace(child)));
    return node.type.create(node.attrs, Fragment.fromArray(children), node.marks);
  };
  return replace(doc);
}

describe("writeBackVerbatim: Replace All", () => {
  const blocks = [
    "Title the\n=====",
    "A paragraph with the hand\\-made \\*escapes\\* and the words,\nhard-wrapped   the way its author\n   left the lines.",
    "- the first\n- the second",
    "* the other marker\n* the end",
    "1) the one\n2) the two",
    "```js\nlet the = 1;\n```",
    '<div align="center">\n\n**the centred**\n\n</div>',
    "<p>raw html</p>",
    "## the ATX heading ##",
    "> the quote\n>the lazy quote line",
    "| the | b   |\n|:----|----:|\n| x   | the |",
    "    indented the code",
    "Closing __the__ words  \nwith a break.",
  ];
  it.each([
    ["LF", blocks.join("\n\n") + "\n"],
    ["CRLF", blocks.join("\n\n").replace(/\n/g, "\r\n") + "\r\n"],
    ["blocks back to back", blocks.slice(2, 6).join("\n") + "\n"],
  ])("%s: the saved text is the source with each occurrence replaced and nothing else", (_name, text) => {
    const { table, doc } = open(text);
    const result = writeBackVerbatim(table, replacedEverywhere(doc, "the", "thy"), new Map());
    expect(result?.verified).toBe(true);
    expect(result!.markdown).toBe(text.split("the").join("thy"));
  });

  it.each([
    ["a word that makes a list", "Item. the end\n\nNext the paragraph.\n", "Item", "1", "1\\. the end\n\nNext the paragraph.\n"],
    ["punctuation", "The cat.\n\nThe dog.\n", "cat", "c*t", "The c\\*t.\n\nThe dog.\n"],
  ])("%s: a replacement that cannot be patched is written", (_name, text, word, replacement, expected) => {
    const { table, doc } = open(text);
    const changed = replacedEverywhere(doc, word, replacement);
    expect(save(table, changed)).toBe(expected);
  });

  it("patches the words inside a list whose items were also added to", () => {
    const text = "Intro.\n\n*   the first\n*   the second\n\nOutro.\n";
    const { table, doc } = open(text);
    const changed = edited(replacedEverywhere(doc, "the", "thy"), (children) => {
      const list = children[1]!;
      const added = blocksOf("- added")[0]!.firstChild!;
      children[1] = list.type.create(list.attrs, list.content.addToEnd(added));
    });
    expect(save(table, changed)).toBe("Intro.\n\n*   thy first\n*   thy second\n*   added\n\nOutro.\n");
  });
});

describe("mayDefine", () => {
  // Every text that reads with a definition must be caught; running text with "]:" need not be.
  it.each([
    ["[a]: /u", true],
    ["   [a]: /u", true],
    ["> [a]: /u", true],
    ["- [a]: /u", true],
    ["1. > * [a]: /u", true],
    ["Para.\n\n[a\nb]: /u", true],
    ["[^n]: a note", true],
    ["- item\n\n  [a]: /u", true],
    ["See [this][ref]: it reads on.", false],
    ["| [a]: b | c |", false],
    ["# [a]: b", false],
    ["[a\\]: b", false],
    ["a]: b", true],
    ["plain text", false],
  ])("%j → %s", (text, expected) => {
    expect(mayDefine(text)).toBe(expected);
    const tree = parseMdast(text).tree;
    const defines = JSON.stringify(tree).includes('"type":"definition"') || JSON.stringify(tree).includes('"type":"footnoteDefinition"');
    if (defines) expect(mayDefine(text)).toBe(true);
  });
});
