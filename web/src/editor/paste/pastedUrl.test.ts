import { beforeAll, describe, expect, it, vi } from "vitest";
import type { EditorView } from "@milkdown/kit/prose/view";
import { editorsForTests, select, stubLayout, stubClipboardEvents } from "../../test/editors";
import { pastedUrlOf } from "./pastedUrl";
import { after, pasteEvent as pasteOf } from "../../test/pasteEvents";

const make = editorsForTests();
/** A plain-text paste (with HTML beside it when given). */
const pasteEvent = (text: string) => pasteOf({ text });

beforeAll(() => {
  // jsdom lays nothing out and has no clipboard events.
  stubLayout();
  stubClipboardEvents();
});

describe("pastedUrlOf", () => {
  it.each<[string, string | null]>([
    ["https://example.com/a?b=c#d", "https://example.com/a?b=c#d"],
    ["  http://example.org/path \n", "http://example.org/path"],
    ["HTTPS://EXAMPLE.COM", "HTTPS://EXAMPLE.COM"],
    ["https://[::1]:8080/", "https://[::1]:8080/"],
    ["https://example.com more text", null],
    ["https://example.com\nhttps://example.org", null],
    ["see https://example.com", null],
    ["https://", null],
    ["https://exa mple.com", null],
    ["http://exa<mple.com", null],
    ["example.com", null],
    ["ftp://example.com/file", null],
    ["mailto:a@example.com", null],
    ["javascript:alert(1)", null],
    ["", null],
  ])("%j → %j", (text, url) => {
    expect(pastedUrlOf(text)).toBe(url);
  });
});

const URL = "https://example.com/article";

/** An editor with the report hooked up and the caret after `caretAfter`; the caret's screen box is made up. */
async function editorWithReport(markdown: string, caretAfter: string) {
  const onPastedUrl = vi.fn();
  const opened = await make(markdown, { onPastedUrl });
  select(opened.view, after(opened.view, caretAfter));
  vi.spyOn(opened.view, "coordsAtPos").mockReturnValue({ left: 10, right: 12, top: 30, bottom: 48 });
  return { ...opened, onPastedUrl };
}

describe("the pasted-address report", () => {
  it("pastes a lone address as usual and reports it at the caret's right and bottom", async () => {
    const { view, onPastedUrl } = await editorWithReport("Read:\n", "Read:");
    view.dom.dispatchEvent(pasteEvent(` ${URL}`));
    expect(view.state.doc.textContent).toBe(`Read: ${URL}`);
    expect(onPastedUrl).toHaveBeenCalledTimes(1);
    expect(onPastedUrl).toHaveBeenCalledWith({ url: URL, x: 12, y: 48 });
    expect(view.coordsAtPos).toHaveBeenCalledWith(view.state.selection.head);
  });

  it("reports a paste whose text came without clipboard data", async () => {
    const { view, onPastedUrl } = await editorWithReport("x\n", "x");
    view.pasteText(URL);
    expect(onPastedUrl).toHaveBeenCalledWith({ url: URL, x: 12, y: 48 });
  });

  it.each<[string, string, string, string]>([
    ["inside a code block", "```\ncode\n```\n", "code", URL],
    ["in inline code", "a `code` b\n", "cod", URL],
    ["in a table cell", "| a | b |\n| - | - |\n| cell | d |\n", "cell", URL],
    ["followed by more text", "x\n", "x", `${URL} is good`],
    ["of another scheme", "x\n", "x", "ftp://example.com/a"],
  ])("reports nothing for an address pasted %s", async (_name, markdown, caretAfter, text) => {
    const { view, onPastedUrl } = await editorWithReport(markdown, caretAfter);
    view.dom.dispatchEvent(pasteEvent(text));
    expect(view.state.doc.textContent).toContain(text);
    expect(onPastedUrl).not.toHaveBeenCalled();
  });

  it.each<[string, (view: EditorView) => void]>([
    ["typing", (view) => view.dispatch(view.state.tr.insertText("!"))],
    ["moving the caret", (view) => select(view, 1)],
    ["Escape", (view) => view.dom.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }))],
    ["losing focus", (view) => view.dom.dispatchEvent(new FocusEvent("blur"))],
  ])("withdraws the report on %s, once", async (_name, act) => {
    const { view, onPastedUrl } = await editorWithReport("x\n", "x");
    view.dom.dispatchEvent(pasteEvent(URL));
    expect(onPastedUrl).toHaveBeenCalledTimes(1);
    act(view);
    expect(onPastedUrl).toHaveBeenCalledTimes(2);
    expect(onPastedUrl).toHaveBeenLastCalledWith(null);
    view.dispatch(view.state.tr.insertText("?"));
    view.dom.dispatchEvent(new FocusEvent("blur"));
    expect(onPastedUrl).toHaveBeenCalledTimes(2);
  });

  it("keeps the report over updates that change neither text nor selection", async () => {
    const { view, onPastedUrl } = await editorWithReport("x\n", "x");
    view.dom.dispatchEvent(pasteEvent(URL));
    view.dispatch(view.state.tr.setMeta("anything", true));
    expect(onPastedUrl).toHaveBeenCalledTimes(1);
  });

  it("withdraws the report when the editor is destroyed, and reports nothing when none is showing", async () => {
    const { editor, view, onPastedUrl } = await editorWithReport("x\n", "x");
    view.dom.dispatchEvent(pasteEvent(URL));
    editor.destroy();
    expect(onPastedUrl).toHaveBeenLastCalledWith(null);
    expect(onPastedUrl).toHaveBeenCalledTimes(2);

    const quiet = await editorWithReport("y\n", "y");
    quiet.editor.destroy();
    expect(quiet.onPastedUrl).not.toHaveBeenCalled();
  });

  it("replaces the report with the next pasted address", async () => {
    const { view, onPastedUrl } = await editorWithReport("x\n", "x");
    view.dom.dispatchEvent(pasteEvent(URL));
    view.dom.dispatchEvent(pasteEvent(" https://example.org/next"));
    expect(onPastedUrl.mock.calls).toEqual([[{ url: URL, x: 12, y: 48 }], [{ url: "https://example.org/next", x: 12, y: 48 }]]);
  });

  it("withdraws the report when the next paste is no address", async () => {
    const { view, onPastedUrl } = await editorWithReport("x\n", "x");
    view.dom.dispatchEvent(pasteEvent(URL));
    view.dom.dispatchEvent(pasteEvent(" and more"));
    expect(onPastedUrl).toHaveBeenLastCalledWith(null);
  });
});
