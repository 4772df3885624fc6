import { beforeAll, describe, expect, it } from "vitest";
import type { Schema } from "@milkdown/kit/prose/model";
import { viewOf } from "../factory/createEditor";
import { editorsForTests, stubLayout } from "../../test/editors";
import { parseMdast } from "../markdown/pipeline";
import { mdastToDoc } from "../model/mdastToDoc";
import type { MdastNode } from "../model/schema";
import { buildLayout } from "./layout";
import { PARTIAL_MIN_LENGTH, readChangedStretch } from "./partialParse";
import { readWhole } from "./readText";

const make = editorsForTests();
let schema: Schema;

beforeAll(async () => {
  stubLayout();
  const { editor } = await make("x\n");
  schema = viewOf(editor)!.state.schema;
});

const SECTION = [
  "## Section {n}",
  "A paragraph with *emphasis*, `code`, a [link](https://example.com/{n}) and a footnote call[^note].",
  "- item one\n- item two\n\n  continued in the item",
  "1. first\n2. second",
  "> a quote\n> over two lines",
  "```js\nconst a = {n};\n\nconsole.log(a);\n```",
  "| a | b |\n|---|--:|\n| {n} | x |",
  "$$\nx^{n}\n$$",
  "<div>\nraw html {n}\n</div>",
  "Setext heading {n}\n---",
  '<div align="center">\n\nCentred {n}\n\n</div>',
  "***",
];

function longText(eol = "\n"): string {
  const parts: string[] = ["---", "title: t", "---", ""].map((l) => l);
  let text = parts.join(eol);
  let n = 0;
  while (text.length < PARTIAL_MIN_LENGTH * 2) {
    text +=
      SECTION.map((block) => block.replaceAll("{n}", String(n)))
        .join("\n\n")
        .replaceAll("\n", eol) +
      eol +
      eol;
    n++;
  }
  return text + `[^note]: The footnote.${eol}`;
}

function layoutOf(text: string) {
  const doc = mdastToDoc(schema, parseMdast(text, { captureRawSource: true }).tree as unknown as MdastNode);
  return buildLayout({ doc, schema, text, verbatim: null });
}

// Each row: what changes, the change, whether its stretch can be read alone.
const EDITS: [string, (t: string) => string, boolean][] = [
  ["a word in a paragraph", (t) => t.replace("A paragraph with", "One paragraph with"), true],
  [
    "a paragraph next to an aligned group",
    (t) => t.replace("</div>\n\n***\n\n## Section 8", "</div>\n\n***\n\nNew.\n\n## Section 8"),
    true,
  ],
  ["text inside an aligned group", (t) => t.replace("Centred 6", "Centred six"), true],
  ["a paragraph in the middle", (t) => t.replace("Section 30\n\nA paragraph", "Section 30\n\nAnother paragraph"), true],
  [
    "a new block between two",
    (t) =>
      t.replace(
        "\n\n> a quote\n> over two lines\n\n```js\nconst a = 12;",
        "\n\n> a quote\n> over two lines\n\nInserted.\n\n```js\nconst a = 12;",
      ),
    true,
  ],
  ["a removed code block", (t) => t.replace("```js\nconst a = 5;\n\nconsole.log(a);\n```\n\n", ""), true],
  ["a fence left open", (t) => t.replace("```js\nconst a = 7;\n\nconsole.log(a);\n```", "```js\nconst a = 7;\n\nconsole.log(a);"), false],
  [
    "a paragraph turned into a list item",
    (t) =>
      t.replace(
        "A paragraph with *emphasis*, `code`, a [link](https://example.com/9)",
        "- A paragraph with *emphasis*, `code`, a [link](https://example.com/9)",
      ),
    true,
  ],
  ["text appended after the closing definition", (t) => t + "\nTail paragraph.\n", false],
  ["the first block changed", (t) => t.replace("title: t", "title: u"), false],
  ["a setext underline taken away", (t) => t.replace("Setext heading 3\n---", "Setext heading 3"), true],
  ["a new definition", (t) => t.replace("Section 4\n\n", "Section 4\n\n[ref]: /url\n\n"), false],
  [
    "a list continued by the next paragraph",
    (t) => t.replace("  continued in the item\n\n1. first\n2. second", "  continued in the item\n\n  1. first\n  2. second"),
    true,
  ],
];

describe("readChangedStretch", () => {
  it.each(EDITS)("reads %s as the whole-text parse does", (_name, edit, alone) => {
    for (const eol of ["\n", "\r\n"]) {
      const text = longText(eol);
      const next = edit(text.replaceAll("\r\n", "\n")).replaceAll("\n", eol);
      expect(next).not.toBe(text);
      const layout = layoutOf(text);
      const partial = readChangedStretch(schema, layout, next);
      const whole = readWhole(schema, next);
      expect(partial !== null).toBe(alone);
      if (!partial) continue;
      expect(partial.nodes.length).toBe(whole.nodes.length);
      partial.nodes.forEach((node, i) => expect(node.eq(whole.nodes[i]!), `block ${i}`).toBe(true));
      expect(partial.ranges).toEqual(whole.ranges);
      expect(partial.table?.head).toBe(whole.table?.head);
      expect(partial.table?.tail).toBe(whole.table?.tail);
      expect(partial.table?.groups).toEqual(whole.table?.groups);
      expect(partial.table?.entries.map((e) => e.group)).toEqual(whole.table?.entries.map((e) => e.group));
    }
  });

  it("reads a one-paragraph change of a long text by its stretch only", () => {
    const text = longText();
    const layout = layoutOf(text);
    const next = text.replace("Section 30\n\nA paragraph", "Section 30\n\nAnother paragraph");
    const partial = readChangedStretch(schema, layout, next);
    expect(partial).not.toBeNull();
    // The blocks around the stretch are the layout's own nodes.
    expect(partial!.nodes[0]).toBe(layout.doc.child(0));
    expect(partial!.nodes[partial!.nodes.length - 1]).toBe(layout.doc.child(layout.doc.childCount - 1));
  });

  it("leaves short texts and new definitions to the whole parse", () => {
    const text = longText();
    expect(readChangedStretch(schema, layoutOf("a\n\nb\n"), "a\n\nc\n")).toBeNull();
    expect(readChangedStretch(schema, layoutOf(text), text.replace("Section 4\n\n", "Section 4\n\n[ref]: /url\n\n"))).toBeNull();
  });
});
