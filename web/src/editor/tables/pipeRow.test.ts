import { beforeAll, describe, expect, it } from "vitest";
import { editorsForTests, select, stubLayout } from "../../test/editors";
import { pipeRowToTable } from "./pipeRow";

const make = editorsForTests();

beforeAll(() => stubLayout());

/** The caret at the end of the document's last text block. */
async function atEnd(markdown: string) {
  const opened = await make(markdown);
  let end = 0;
  opened.view.state.doc.descendants((node, pos) => {
    if (node.isTextblock) end = pos + 1 + node.content.size;
    return true;
  });
  select(opened.view, end);
  return opened;
}

describe("a typed pipe row and Enter", () => {
  it.each<[string, string, string]>([
    ["two words framed by bars", "| a | b |", "| a | b |\n| - | - |\n|   |   |\n"],
    [
      "inline formatting kept",
      "Intro.\n\n|**bold**|`code`|",
      "Intro.\n\n| **bold** | `code` |\n| -------- | ------ |\n|          |        |\n",
    ],
    ["in a blockquote", "> | x | y | z |", "> | x | y | z |\n> | - | - | - |\n> |   |   |   |\n"],
    ["one empty piece among others", "| | b |", "|   | b |\n| - | - |\n|   |   |\n"],
  ])("%s becomes a table, the caret in the first body cell", async (_name, markdown, expected) => {
    const { editor, view } = await atEnd(markdown);
    expect(pipeRowToTable(view.state, view.dispatch)).toBe(true);
    expect(editor.getMarkdown()).toBe(expected);
    const $head = view.state.selection.$head;
    expect($head.node($head.depth - 1).type.name).toBe("table_cell");
    expect($head.index($head.depth - 2)).toBe(0);
    expect($head.index($head.depth - 3)).toBe(1);
  });

  it.each([
    ["an escaped bar", "| a \\\\| b |"],
    ["a line break", "| a |  \n| b |"],
    ["only empty pieces", "|  |  |"],
    ["a single bar", "| a"],
    ["a list item", "- | a | b |"],
    ["an aligned paragraph", '<div align="center">\n\n| a | b |\n\n</div>'],
    ["a heading", "# | a | b |"],
  ])("%s stays as it is", async (_name, markdown) => {
    const { view } = await atEnd(markdown);
    const before = view.state.doc;
    expect(pipeRowToTable(view.state, view.dispatch)).toBe(false);
    expect(view.state.doc).toBe(before);
  });

  it("needs the caret at the very end", async () => {
    const { view } = await make("| a | b |");
    select(view, 3);
    expect(pipeRowToTable(view.state, view.dispatch)).toBe(false);
  });
});
