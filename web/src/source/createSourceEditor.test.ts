import { describe, expect, test } from "vitest";
import { sourceEditorsForTests } from "../test/sourceEditors";

const open = sourceEditorsForTests();

describe("smoke", () => {
  test("opens", () => {
    const editor = open("# Title\r\n\r\nSome *text*.\r\n");
    expect(editor.getText()).toBe("# Title\r\n\r\nSome *text*.\r\n");
    expect(editor.getHeadings()).toEqual([{ level: 1, text: "Title", pos: 0 }]);
    expect(editor.textStats().doc.words).toBe(3);
  });
});
