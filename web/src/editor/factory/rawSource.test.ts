import { describe, expect, it } from "vitest";
import type { Node } from "@milkdown/kit/prose/model";
import { parseMdast } from "../markdown/pipeline";
import { parseMarkdown } from "../markdown/parseMarkdown";
import type { RawSourceCapture } from "../markdown/plugins/rawSourceCapture";
import { buildRawSourceTable, fillBlockStarts } from "./rawSource";
import { writeBackVerbatim } from "./writeBack";

function read(markdown: string): { capture: RawSourceCapture; doc: Node } {
  const capture = parseMdast(markdown, { captureRawSource: true }).capture!;
  return { capture, doc: parseMarkdown(markdown)! };
}

describe("buildRawSourceTable", () => {
  it("maps each block to its source range, with head and tail", () => {
    const text = '\n\n# H\n\npara\n\n<div align="center">\n\nmid\n\n</div>\n\n- a\n\n\n';
    const { capture, doc } = read(text);
    const table = buildRawSourceTable(capture, doc)!;
    expect(table.head).toBe("\n\n");
    expect(table.tail).toBe("\n\n\n");
    expect(table.entries.map((e) => text.slice(e.from, e.to))).toEqual(["# H", "para", "mid", "- a"]);
    expect(table.entries.map((e) => e.group)).toEqual([null, null, 0, null]);
    expect(text.slice(table.groups[0]!.from, table.groups[0]!.to)).toBe('<div align="center">\n\nmid\n\n</div>');
    expect(table.entries.map((e) => e.node)).toEqual([0, 1, 2, 3].map((i) => doc.child(i)));
    expect(table.crlf).toBe(false);
  });

  it("accepts an empty text only for one empty paragraph", () => {
    const { capture, doc } = read("\n\n");
    const table = buildRawSourceTable(capture, doc)!;
    expect(table).toMatchObject({ head: "\n\n", tail: "", entries: [] });
    expect(writeBackVerbatim(table, doc, new Map())?.markdown).toBe("\n\n");
  });

  it.each<[string, (c: RawSourceCapture) => void]>([
    ["a block count that differs", (c) => c.blocks.pop()],
    ["a block type that differs", (c) => (c.blocks[0]!.type = "code")],
    ["an unknown range", (c) => (c.blocks[1]!.from = null)],
    ["blocks out of order", (c) => (c.blocks[1]!.from = 0)],
    ["a range past the text", (c) => (c.blocks[1]!.to = 1_000)],
  ])("refuses %s", (_name, spoil) => {
    const { capture, doc } = read("# H\n\npara\n\n- a\n");
    expect(buildRawSourceTable(capture, doc)).not.toBeNull();
    spoil(capture);
    expect(buildRawSourceTable(capture, doc)).toBeNull();
  });
});

describe("fillBlockStarts", () => {
  it.each<[(number | null)[], number, number[]]>([
    [[0, 5, 9], 12, [0, 5, 9]],
    [[0, null, 9], 12, [0, 9, 9]],
    [[0, null, null], 12, [0, 12, 12]],
    [[null], 3, [3]],
  ])("%j in a text of %i", (starts, length, expected) => {
    expect(fillBlockStarts(starts, length)).toEqual(expected);
  });
});
