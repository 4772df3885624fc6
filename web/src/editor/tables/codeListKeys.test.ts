import { beforeAll, describe, expect, it } from "vitest";
import type { EditorView } from "@milkdown/kit/prose/view";
import { editorsForTests, posOf, select, stubLayout } from "../../test/editors";
import { indentUnit } from "./codeListKeys";

const make = editorsForTests();

beforeAll(() => stubLayout());

function press(view: EditorView, key: string, shift = false): boolean {
  const event = new KeyboardEvent("keydown", { key, shiftKey: shift, bubbles: true, cancelable: true });
  view.dom.dispatchEvent(event);
  return event.defaultPrevented;
}

describe("the indent unit of a code block", () => {
  it.each([
    ["4-space steps with 8-space lines", "a\n    b\n        c\n    d", "    "],
    ["3-space steps", "a\n   b\n      c", "   "],
    ["2-space steps", "a\n  b\n    c", "  "],
    ["odd widths clamp to 2", "a\n b\n   c", "  "],
    ["wide steps clamp to 4", "a\n        b", "    "],
    ["a tab anywhere", "a\n    b\n\tc", "\t"],
    ["nothing indented", "a\nb", "\t"],
    ["blank indented lines ignored", "a\n   \n    b", "    "],
  ])("%s", (_name, text, unit) => {
    expect(indentUnit(text)).toBe(unit);
  });
});

const fence = (body: string) => "```\n" + body + "\n```\n";

describe("keys in a code block", () => {
  it.each([
    ["Tab inserts 4 spaces in a 4-space block", "x\n    y\n        z", "x", false, "    x\n    y\n        z"],
    ["Tab inserts 3 spaces in a 3-space block", "x\n   y", "x", false, "   x\n   y"],
    ["Shift-Tab removes one unit of spaces", "x\n   a\n      y", "y", true, "x\n   a\n   y"],
    ["Shift-Tab removes one tab", "x\n\t\ty", "y", true, "x\n\ty"],
  ])("%s", async (_name, body, at, shift, expected) => {
    const { editor, view } = await make(fence(body));
    // The caret at the start of the line holding `at`'s first character.
    select(view, 1 + view.state.doc.firstChild!.textContent.indexOf(at));
    expect(press(view, "Tab", shift)).toBe(true);
    expect(editor.getMarkdown()).toBe(fence(expected));
  });

  it("Tab over several lines indents each line it touches", async () => {
    const { editor, view } = await make(fence("a\n  b\nc"));
    select(view, 2, 7);
    press(view, "Tab");
    expect(editor.getMarkdown()).toBe(fence("  a\n    b\n  c"));
  });

  it("Enter keeps the line's indentation", async () => {
    const { editor, view } = await make(fence("x\n    y"));
    select(view, view.state.doc.firstChild!.nodeSize - 1);
    expect(press(view, "Enter")).toBe(true);
    view.dispatch(view.state.tr.insertText("z"));
    expect(editor.getMarkdown()).toBe(fence("x\n    y\n    z"));
  });
});

describe("Tab in a list item", () => {
  it("stays in the editor when the item cannot be indented", async () => {
    const { view } = await make("- one\n- two\n");
    select(view, posOf(view, "one") + 1);
    expect(press(view, "Tab")).toBe(true);
  });

  it("indents an item that can be indented, and Shift-Tab outdents it", async () => {
    const { view } = await make("- one\n- two\n");
    select(view, posOf(view, "two") + 1);
    expect(press(view, "Tab")).toBe(true);
    expect(view.state.doc.toString()).toBe('doc(bullet_list(list_item(paragraph("one"), bullet_list(list_item(paragraph("two"))))))');
    expect(press(view, "Tab", true)).toBe(true);
    expect(view.state.doc.toString()).toBe('doc(bullet_list(list_item(paragraph("one")), list_item(paragraph("two"))))');
  });

  it("is left to the page outside lists, tables and code", async () => {
    const { view } = await make("plain\n");
    select(view, 2);
    expect(press(view, "Tab")).toBe(false);
  });
});
