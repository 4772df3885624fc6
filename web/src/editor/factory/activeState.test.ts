import { describe, expect, it } from "vitest";
import { EditorState, TextSelection } from "@milkdown/kit/prose/state";
import { parseMarkdown } from "../markdown/parseMarkdown";
import { activeStateOf } from "./activeState";
import type { ActiveMarks, ActiveState } from "./types";

type Expected = Partial<Omit<ActiveState, "marks">> & { marks?: Partial<ActiveMarks> };

// Selection given as [from, to] offsets of marker text found in the document.
function stateAt(markdown: string, from: string, to?: string): EditorState {
  const doc = parseMarkdown(markdown)!;
  const find = (needle: string, end: boolean) => {
    let found = -1;
    doc.descendants((node, pos) => {
      if (found < 0 && node.isText && node.text!.includes(needle)) found = pos + node.text!.indexOf(needle) + (end ? needle.length : 0);
    });
    if (found < 0) throw new Error(`no ${needle}`);
    return found;
  };
  const a = find(from, false);
  const b = to === undefined ? a : find(to, true);
  const state = EditorState.create({ doc });
  return state.apply(state.tr.setSelection(TextSelection.create(doc, a, b)));
}

describe("activeStateOf", () => {
  it.each<[string, string, string, string | undefined, Expected]>([
    ["bold and a link at the caret", "**bo[ld](u)** x", "ld", undefined, { marks: { bold: true, link: "u" }, blockKind: "paragraph" }],
    ["a link named just after it", "[ab](u)cd", "cd", undefined, { marks: { link: "u" } }],
    ["a heading level", "### Head", "Head", undefined, { headingLevel: 3, blockKind: 3 }],
    ["a task list inside a quote", "> - [ ] todo", "todo", undefined, { list: "task", blockquote: true }],
    ["an ordered list", "1. one", "one", undefined, { list: "ordered" }],
    ["centred alignment", '<div align="center">\n\nMid\n\n</div>', "Mid", undefined, { align: "center" }],
    ["a selection partly bold", "**ab** cd", "ab", "cd", { hasSelection: true, marks: { bold: false } }],
    ["a selection all coloured alike", '<mark style="background-color: #ff0">ab cd</mark>', "ab", "cd", { marks: { highlight: "#ff0" } }],
    ["a mixed selection of heading and paragraph", "# H1\n\npara", "H1", "para", { blockKind: null }],
    ["front matter", "---\na: 1\n---\n\nx", "a: 1", undefined, { frontmatter: true, blockKind: null }],
    ["a table cell", "| a |\n|---|\n| b |", "b", undefined, { blockKind: null }],
  ])("%s", (_name, markdown, from, to, expected) => {
    const state = activeStateOf(stateAt(markdown, from, to));
    const { marks, ...rest } = expected;
    expect(state).toMatchObject(rest);
    if (marks) expect(state.marks).toMatchObject(marks);
  });
});
