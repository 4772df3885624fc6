// A checkbox click changes the item's box and nothing else of the file.
import { beforeAll, describe, expect, it } from "vitest";
import { Fragment } from "@milkdown/kit/prose/model";
import type { Node } from "@milkdown/kit/prose/model";
import { editorsForTests, stubLayout } from "../../test/editors";
import { parseMarkdown } from "../markdown/parseMarkdown";
import { writeListByItems } from "../factory/listItems";

const make = editorsForTests();

beforeAll(() => stubLayout());

/** The offsets where `a` and `b` differ; both must have the same length. */
function differences(a: string, b: string): number[] {
  expect(b.length).toBe(a.length);
  const out: number[] = [];
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) out.push(i);
  return out;
}

function longList(): string {
  const lines: string[] = [];
  for (let i = 0; lines.join("").length < 140_000; i++) {
    const box = i % 7 === 3 ? "[X]" : i % 5 === 0 ? "[x]" : "[ ]";
    lines.push(`- ${box} item ${i} \\- with a hand\\-written escape and *emphasis*\n`);
  }
  return lines.join("");
}

const LONG = longList();

describe("a checkbox click, saved", () => {
  it.each([
    ["a dash list", "- [ ] a\n- [x] b\n- [ ] c\n", 2, "- [ ] a\n- [x] b\n- [x] c\n"],
    ["a star list, done item cleared", "Intro\n\n* [x] a\n* [ ] b\n", 0, "Intro\n\n* [ ] a\n* [ ] b\n"],
    ["an upper-case box cleared among others", "+ [X] a\n+ [X] b\n+ [X] c\n", 1, "+ [X] a\n+ [ ] b\n+ [X] c\n"],
    ["an upper-case box set beside lower-case ones", "- [x] a\n- [ ] b\n- [X] c\n", 1, null],
    ["a parenthesis-numbered list", "1) [ ] a\n2) [ ] b\n", 1, "1) [ ] a\n2) [x] b\n"],
    ["a nested item", "- [ ] a\n  - [ ] b\n  - [x] c\n- [ ] d\n", 1, "- [ ] a\n  - [x] b\n  - [x] c\n- [ ] d\n"],
    ["an item above a lazy continuation line", "- [ ] a\nlazy line\n- [ ] b\n", 0, "- [x] a\nlazy line\n- [ ] b\n"],
    ["an item below a lazy continuation line", "- [ ] a\nlazy line\n- [ ] b\n", 1, "- [ ] a\nlazy line\n- [x] b\n"],
    ["a loose list", "- [ ] a\n\n- [x] b\n\n- [ ] c\n", 2, "- [ ] a\n\n- [x] b\n\n- [x] c\n"],
    ["CRLF line endings", "- [ ] a\r\n- [x] b\r\n- [ ] c\r\n", 1, "- [ ] a\r\n- [ ] b\r\n- [ ] c\r\n"],
    ["escapes and emphasis around", "- [ ] a \\- b *c*\n- [ ] d\\_e __f__\n", 1, "- [ ] a \\- b *c*\n- [x] d\\_e __f__\n"],
  ])("%s", async (_name, markdown, index, expected) => {
    const { editor, root } = await make(markdown);
    const boxes = root.querySelectorAll<HTMLInputElement>("input.task-checkbox");
    boxes[index]!.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true }));
    const saved = editor.exportForSave();
    expect(saved.verified).toBe(true);
    if (expected !== null) expect(saved.markdown).toBe(expected);
    expect(differences(markdown, saved.markdown)).toHaveLength(1);
  });

  it("changes one character of a list past 131,072 characters, keeping its hand-written escapes", async () => {
    const { editor, root } = await make(LONG);
    const boxes = root.querySelectorAll<HTMLInputElement>("input.task-checkbox");
    expect(boxes.length).toBeGreaterThan(2000);
    for (const index of [1500, 3]) {
      const before = editor.exportForSave().markdown;
      root.querySelectorAll<HTMLInputElement>("input.task-checkbox")[index]!.click();
      const after = editor.exportForSave();
      expect(after.verified).toBe(true);
      expect(differences(before, after.markdown)).toHaveLength(1);
    }
    // Index 3 was an upper-case done box: cleared, not rewritten in lower case.
    expect(editor.exportForSave().markdown.split("\n")[3]).toBe("- [ ] item 3 \\- with a hand\\-written escape and *emphasis*");
  }, 20_000);
});

/** The first list of `markdown` and that list with the task box of item `index` toggled (the other items the same objects). */
function listAndToggled(markdown: string, index: number): { old: Node; next: Node } {
  const old = parseMarkdown(markdown)!.firstChild!;
  const items: Node[] = [];
  old.forEach((item, _offset, i) =>
    items.push(i === index ? item.type.create({ ...item.attrs, checked: !item.attrs.checked }, item.content) : item),
  );
  return { old, next: old.type.create(old.attrs, Fragment.fromArray(items)) };
}

const noWriter = {
  content: () => {
    throw new Error("a toggled box writes no content");
  },
  fresh: () => {
    throw new Error("a toggled box writes no content");
  },
};

// A list whose changed item the item writer cannot lay out (lazy lines, a tab
// after the marker) was left to the merge with the list's whole source, which
// gives up past its longest region and writes the list afresh: a click in a
// list over a megabyte rewrote every item. A toggled box needs no merge.
describe("a toggled task box, written item by item", () => {
  it.each([
    ["lazy continuation lines", "- [ ] a \\. b\nlazy \\- one\n- [ ] c\nlazy two\n", 1, "- [ ] a \\. b\nlazy \\- one\n- [x] c\nlazy two\n"],
    ["a tab after the marker", "-\t[X] a\n-\t[X] b \\. c\n", 1, "-\t[X] a\n-\t[ ] b \\. c\n"],
    ["an upper-case box set among upper-case ones", "1) [X] a\nlazy\n2) [ ] b\nlazy\n", 1, "1) [X] a\nlazy\n2) [X] b\nlazy\n"],
    ["CRLF and lazy lines", "* [x] a\r\nlazy\r\n* [x] b\r\n", 0, "* [ ] a\r\nlazy\r\n* [x] b\r\n"],
  ])("%s", (_name, markdown, index, expected) => {
    const { old, next } = listAndToggled(markdown, index);
    const text = markdown.replace(/(?:\r\n|\n)$/, "");
    expect(writeListByItems(old, next, text, undefined, noWriter)).toBe(expected.replace(/(?:\r\n|\n)$/, ""));
  });

  it("leaves an item whose text changed too to the item writer", () => {
    const old = parseMarkdown("- [ ] a\nlazy\n- [ ] b\n")!.firstChild!;
    const items: Node[] = [];
    old.forEach((item, _offset, i) =>
      items.push(
        i === 0
          ? item.type.create({ ...item.attrs, checked: true }, item.type.schema.nodes.paragraph!.create(null, item.type.schema.text("z")))
          : item,
      ),
    );
    const next = old.type.create(old.attrs, Fragment.fromArray(items));
    // Lazy lines: the list goes to its writer and the merge, as before.
    expect(writeListByItems(old, next, "- [ ] a\nlazy\n- [ ] b", undefined, noWriter)).toBeNull();
  });
});
