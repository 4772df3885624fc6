import { describe, expect, it } from "vitest";
import { ChangeSet, EditorState, Text } from "@codemirror/state";
import { BlockIndex } from "./blockIndex";
import { sourceParser } from "./language";
import { generateMarkdown, rng } from "../test/fixtures/sampleMarkdown";
import { FullParse } from "./fullParse";
import { sourceEditorsForTests } from "../test/sourceEditors";

const open = sourceEditorsForTests();

describe("headings", () => {
  it.each([
    ["ATX with a closing run", "# One #\n", [{ level: 1, text: "One", pos: 0 }]],
    ["ATX indented, a hash inside kept", "   ## C# notes\n", [{ level: 2, text: "C# notes", pos: 0 }]],
    [
      "Setext",
      "Title\n===\n\nSub\n---\n",
      [
        { level: 1, text: "Title", pos: 0 },
        { level: 2, text: "Sub", pos: 11 },
      ],
    ],
    [
      "in a quote and a list",
      "> # Q\n\n- ## L\n",
      [
        { level: 1, text: "Q", pos: 0 },
        { level: 2, text: "L", pos: 7 },
      ],
    ],
    ["not in code", "```\n# no\n```\n", []],
    ["front matter skipped", "---\ntitle: x\n---\n# Real\n", [{ level: 1, text: "Real", pos: 17 }]],
    [
      "no front matter without a fence first",
      "a\n---\nb: 1\n---\n",
      [
        { level: 2, text: "a", pos: 0 },
        { level: 2, text: "b: 1", pos: 6 },
      ],
    ],
    ["an unclosed front matter is a rule and text", "---\ntitle: x\n", []],
    ['"..." does not close front matter', "---\na: 1\n...\n\n# H\n", [{ level: 1, text: "H", pos: 14 }]],
  ])("%s", (_name, text, expected) => {
    expect(open(text).getHeadings()).toEqual(expected);
  });

  it("are none in plain mode", () => {
    expect(open("# Not a heading\n", { plain: true }).getHeadings()).toEqual([]);
  });

  it("currentHeadingIndex is the caret's heading when nothing scrolls", () => {
    const editor = open("# A\n\ntext\n\n# B\n\nmore\n");
    editor.setSelection(0);
    expect(editor.currentHeadingIndex()).toBe(0);
    editor.setSelection(editor.getText().indexOf("more"));
    expect(editor.currentHeadingIndex()).toBe(1);
  });
});

describe("topBlockStarts", () => {
  it.each([
    ["front matter first", "---\na: 1\n---\n\n# H\n\npara\nlazy\n", [0, 14, 19]],
    ["front matter, CRLF", "---\r\na: 1\r\n---\r\n\r\n# H\r\n\r\npara\r\n", [0, 18, 25]],
    ["no front matter", "para\n\n- a\n- b\n", [0, 6]],
    ['"..." does not close it', "---\na: 1\n...\n", [0, 4]],
    ["nothing", "", [0]],
  ])("%s", (_name, text, expected) => {
    expect(open(text).topBlockStarts()).toEqual(expected);
  });

  it("is [0] in plain mode", () => {
    expect(open("a\n\nb\n", { plain: true }).topBlockStarts()).toEqual([0]);
  });
});

describe("word counts", () => {
  it.each([
    ["a link's destination and title", '[two words](http://example.com/a-b "Title here")', 2, 8],
    ["a reference link's label", "[word][label]\n\n[label]: http://x.y", 1, 4],
    ["an autolink's address is its text", "<http://x.y>", 3, 10],
    ["front matter", "---\ntitle: many words here\n---\nOne.", 1, 4],
    ["an entity is one character", "a &amp; b", 2, 3],
    ["a numeric entity", "&#x4E2D;&#25991;", 2, 2],
    ["markup and escapes", "**bold** _em_ ~~s~~ `code` \\*", 4, 12],
    ["marks join a word's parts", "foo**bar**", 1, 6],
    ["an image separates and counts nothing", "one![alt text](p.png)two", 2, 6],
    ["inline math separates and counts nothing", "a$x+y$b", 2, 2],
    ["line breaks with their blanks", "one  \n  two", 2, 6],
    ["heading marks", "## Title ##", 1, 5],
    ["code counts its code", "```js\nlet x\n```", 2, 4],
    ["indented code without its indentation", "    let x\n      y", 3, 5],
    ["a mermaid diagram counts nothing", "```mermaid\ngraph TD\n```", 0, 0],
    ["table cells", "| a | b |\n|---|---|\n| c | d |", 4, 4],
    ["a task", "- [x] done it", 2, 6],
    ["a footnote definition's label", "[^n]: The note.", 2, 8],
    ["the TOC marker", "[TOC]", 0, 0],
  ])("%s", (_name, text, words, charsNoSpace) => {
    const counts = open(text).textStats().doc;
    expect({ words: counts.words, charsNoSpace: counts.charsNoSpace }).toEqual({ words, charsNoSpace });
  });

  it("counts paragraphs as blocks with a character, and the characters with their blanks", () => {
    const counts = open("# H\n\nOne two.\n\n> Quote\n\n- a\n- b\n").textStats().doc;
    expect(counts).toEqual({ words: 6, charsNoSpace: 15, charsWithSpace: 16, paragraphs: 5 });
  });

  it("counts the selected part of each block; none for a selection without characters", () => {
    const editor = open("Hello wide world\n\n[link](http://a.b) end\n");
    editor.setSelection(0, 10);
    expect(editor.textStats().selection).toEqual({ words: 2, charsNoSpace: 9, charsWithSpace: 10, paragraphs: 1 });
    const text = editor.getText();
    editor.setSelection(text.indexOf("wide"), text.indexOf("end") + 3);
    expect(editor.textStats().selection).toEqual({ words: 4, charsNoSpace: 16, charsWithSpace: 18, paragraphs: 2 });
    editor.setSelection(16, 18);
    expect(editor.textStats().selection).toBeNull();
    editor.setSelection(3);
    expect(editor.textStats().selection).toBeNull();
  });

  it("follows edits, recounting only what changed", () => {
    const editor = open("one\n\ntwo\n");
    expect(editor.textStats().doc.words).toBe(2);
    editor.setSelection(editor.getText().length);
    editor.insertText("\nthree four\n");
    expect(editor.textStats().doc.words).toBe(4);
  });

  it("plain mode counts every line, a paragraph after each blank line", () => {
    const editor = open("# not markup\n[x](y)\n\n  \nlast", { plain: true });
    expect(editor.textStats().doc).toEqual({ words: 5, charsNoSpace: 20, charsWithSpace: 24, paragraphs: 2 });
  });
});

describe("the whole-text parse", () => {
  it("goes on in slices when its budget runs out and tells when it is done", () => {
    const lines = Array.from({ length: 4000 }, (_, i) => (i % 3 === 0 ? `# Heading ${i}` : `Paragraph *${i}* text.`));
    const doc = Text.of(lines);
    const queued: (() => void)[] = [];
    let done = 0;
    const parse = new FullParse(doc, () => done++, { later: (work) => queued.push(work), now: () => performance.now() });
    expect(parse.request(0)).toBeNull();
    for (let i = 0; i < 10_000 && queued.length > 0; i++) queued.shift()!();
    expect(done).toBe(1);
    const tree = parse.tree();
    expect(tree?.length).toBe(doc.length);
    // An edit: the new text parses anew, reusing the unchanged rest.
    const edited = doc.replace(0, 0, Text.of(["x"]));
    parse.changed(ChangeSet.of({ from: 0, insert: "x" }, doc.length), edited);
    expect(parse.tree()).toBeNull();
    expect(parse.last()?.tree).toBe(tree);
    expect(parse.request(1_000)?.length).toBe(edited.length);
  });
});

describe("the block index", () => {
  it("after each of many edits holds what an index built from scratch holds", () => {
    const pick = rng(3);
    const snippets = ["x", "\n", "\n\n", "# ", "```\n", "- ", "> ", "**", "|", "$", "word ", "---\n", ""];
    let state = EditorState.create({ doc: generateMarkdown(20 * 1024, 11) });
    const parse = (doc: Text) => sourceParser.parse(doc.sliceString(0));
    // Each update counts all it needs at once here, so each edit is compared as soon as it is made.
    const index = new BlockIndex({ updateChars: Infinity });
    index.update(state.doc, parse(state.doc), null);
    for (let i = 0; i < 200; i++) {
      const length = state.doc.length;
      const from = Math.floor(pick() * length);
      const to = Math.min(length, from + (pick() < 0.3 ? Math.floor(pick() * 40) : 0));
      const tr = state.update({ changes: { from, to, insert: snippets[Math.floor(pick() * snippets.length)]! } });
      state = tr.state;
      const tree = parse(state.doc);
      index.update(state.doc, tree, tr.changes);
      const fresh = new BlockIndex({ updateChars: Infinity });
      fresh.update(state.doc, tree, null);
      expect(index.counts(), `edit ${i}`).toEqual(fresh.counts());
      expect(index.headings(), `edit ${i}`).toEqual(fresh.headings());
    }
  }, 20_000);
});
