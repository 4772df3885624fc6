import { afterEach, describe, expect, it, vi } from "vitest";
import { automationAccess, exposeAiAccessForAutomation } from "./automation";
import { revisionOf } from "./revision";
import { sourceEditorsForTests } from "../../test/sourceEditors";

const open = sourceEditorsForTests();

afterEach(() => {
  vi.unstubAllGlobals();
  delete window.__quelnorAi;
});

describe("the AI access for automation", () => {
  it("is put on the window only when the page is driven by WebDriver", () => {
    vi.stubGlobal("navigator", { ...navigator, webdriver: false });
    expect(exposeAiAccessForAutomation(() => null)).toBe(false);
    expect(window.__quelnorAi).toBeUndefined();
    vi.stubGlobal("navigator", { ...navigator, webdriver: true });
    expect(exposeAiAccessForAutomation(() => null)).toBe(true);
    expect(window.__quelnorAi?.kind()).toBeNull();
  });

  it("answers plain data for the active source editor", () => {
    const editor = open("one\ntwo\n");
    const access = automationAccess(() => ({ kind: "source", editor, ai: editor }));
    expect(access.snapshot()).toEqual({ text: "one\ntwo\n", from: 0, to: 0, head: 0 });
    const answer = access.applyAiEdit([{ from: 0, to: 3, insert: "1" }], revisionOf("one\ntwo\n"));
    expect(answer).toMatchObject({ changed: 1, spots: expect.any(Array) });
    expect(access.applyAiEdit("whole text", revisionOf(editor.getText()))).toBeNull();
  });
});
