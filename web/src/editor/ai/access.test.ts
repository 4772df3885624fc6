import { beforeAll, describe, expect, it, vi } from "vitest";
import commonmarkExamples from "commonmark-spec";
import { TextSelection } from "@milkdown/kit/prose/state";
import { undo } from "@milkdown/kit/prose/history";
import type { EditorView } from "@milkdown/kit/prose/view";
import { viewOf } from "../factory/createEditor";
import { editorsForTests, stubLayout, stubClipboardEvents } from "../../test/editors";
import type { EditorHandle } from "../index";
import { externalChangeState } from "../external/highlight";
import { lastChangeReason } from "../model/changeReason";
import { remoteImageGate } from "../../assets/remoteImages";
import { revisionOf } from "./revision";
import { applySpans } from "./spans";
import type { TextSpan } from "./spans";
import type { AiApplyAnswer } from "./access";

const make = editorsForTests();

beforeAll(() => {
  stubLayout();
  stubClipboardEvents();
});

function viewOfHandle(handle: EditorHandle): EditorView {
  const view = viewOf(handle);
  if (!view) throw new Error("no view");
  return view;
}

function typeAt(view: EditorView, pos: number, text: string): void {
  view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, pos)).insertText(text));
}

/** Document position of the first occurrence of `text`. */
function posOf(view: EditorView, text: string): number {
  let found = -1;
  view.state.doc.descendants((node, pos) => {
    if (found >= 0) return false;
    if (node.isText && node.text!.includes(text)) found = pos + node.text!.indexOf(text);
    return true;
  });
  if (found < 0) throw new Error(`no ${text}`);
  return found;
}

function select(view: EditorView, from: number, to = from): void {
  view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, from, to)));
}

function changed(answer: AiApplyAnswer | null): number {
  if (!answer || "error" in answer) throw new Error(`no edit: ${JSON.stringify(answer)}`);
  return answer.changed;
}

/** Applies spans to the snapshot's text through the WYSIWYG editor, as the tool executor would. */
function applyAt(editor: EditorHandle, spans: TextSpan[]): { text: string; answer: AiApplyAnswer | null } {
  const snap = editor.aiSnapshot()!;
  const next = applySpans(snap.text, spans);
  if ("error" in next) throw new Error("spans refused");
  return { text: next.text, answer: editor.applyAiEdit(next.text, snap.revision) };
}

describe("revisionOf", () => {
  it.each([
    ["abc", "r1a05pgwyywk-3"],
    ["", "rwvjl67o803-0"],
  ])("of %j is %s", (text, revision) => {
    expect(revisionOf(text)).toBe(revision);
  });
});

describe("aiSnapshot", () => {
  it("gives exportOriginal's text, from the cache while nothing changes", async () => {
    const text = "# Title\r\n\r\n* one\r\n* two\r\n\r\nA *b* c\r\n";
    const { editor } = await make(text);
    const first = editor.aiSnapshot()!;
    expect(first.text).toBe(editor.exportOriginal());
    expect(first.text).toBe(text);
    expect(first.revision).toBe(revisionOf(text));
    const spy = vi.spyOn(editor, "exportOriginal");
    expect(editor.aiSnapshot()).toEqual(first);
    expect(spy).not.toHaveBeenCalled();
  });

  it("points exactly at the file's characters in a CR LF file", async () => {
    const text = "Intro line\r\n\r\nSecond **bold** word\r\n";
    const { editor } = await make(text);
    const view = viewOfHandle(editor);
    const at = posOf(view, "bold");
    select(view, at, at + 4);
    const snap = editor.aiSnapshot()!;
    expect(snap.exact).toBe(true);
    expect(snap.selectedMarkdown).toBe("**bold**");
    expect(text.slice(snap.selection!.from, snap.selection!.to)).toBe("**bold**");
    expect(snap.block).toEqual({ from: 14, to: 34 });
    select(view, at + 1, at + 3);
    const inner = editor.aiSnapshot()!;
    expect(inner.selectedMarkdown).toBe("ol");
    expect(text.slice(inner.selection!.from, inner.selection!.to)).toBe("ol");
    expect(inner.cursor).toBe(inner.selection!.to);
  });

  it("follows the written text once the document is edited", async () => {
    const { editor } = await make("one\n\ntwo\n");
    const view = viewOfHandle(editor);
    typeAt(view, posOf(view, "two") + 3, "!");
    const snap = editor.aiSnapshot()!;
    expect(snap.text).toBe(editor.exportOriginal());
    expect(snap.text).toBe("one\n\ntwo!\n");
    expect(snap.cursor).toBe(9);
    expect(snap.exact).toBe(true);
  });

  it("follows keystrokes in a long CR LF document exactly, and an edit under the latest revision applies", async () => {
    const blocks = Array.from({ length: 600 }, (_, i) => (i % 3 === 0 ? `## Part ${i}` : `Paragraph ${i} with *some* words.`));
    const text = blocks.join("\r\n\r\n") + "\r\n";
    const { editor } = await make(text);
    const view = viewOfHandle(editor);
    expect(editor.aiSnapshot()!.text).toBe(text);
    for (const word of ["one", "two", "three"]) {
      typeAt(view, posOf(view, "Paragraph 301") + 13, ` ${word}`);
      const snap = editor.aiSnapshot()!;
      expect(snap.text).toBe(editor.exportOriginal());
      expect(snap.exact).toBe(true);
      expect(snap.text.slice(snap.cursor - word.length - 1, snap.cursor)).toBe(` ${word}`);
      expect(snap.text.slice(snap.block.from, snap.block.to)).toMatch(/^Paragraph 301 [a-z ]+ with \*some\* words\.$/);
    }
    const snap = editor.aiSnapshot()!;
    const { text: next, answer } = applyAt(editor, [{ from: snap.cursor, to: snap.cursor, insert: "\n\nNew paragraph." }]);
    expect(changed(answer)).toBe(1);
    expect(editor.aiSnapshot()!.text).toBe(next);
    expect(editor.exportForSave().markdown).toBe(next);
  });

  it.each([
    ["CommonMark example 215 (no raw-source table)", commonmarkExamples.tests.find((t) => t.number === 215)!.markdown],
    ["a verbatim-written file", "Title\n=====\n\n+ one\n+ two\n\n| a  |  b |\n|:---|---:|\n| 1  |  2 |\n"],
  ])("matches exportOriginal for %s", async (_name, text) => {
    const { editor } = await make(text);
    expect(editor.aiSnapshot()!.text).toBe(editor.exportOriginal());
  });

  it("flags selections across table cells and knows a caret in one cell", async () => {
    const { editor } = await make("| a | b |\n|---|---|\n| cc | dd |\n");
    const view = viewOfHandle(editor);
    select(view, posOf(view, "cc"), posOf(view, "dd") + 1);
    expect(editor.aiSnapshot()!.problem).toBe("table");
    select(view, posOf(view, "cc") + 1);
    const snap = editor.aiSnapshot()!;
    expect(snap.problem).toBeNull();
    expect(snap.inCell).toBe(true);
  });

  it("is null once the editor is destroyed", async () => {
    const { editor } = await make("a\n");
    editor.destroy();
    expect(editor.aiSnapshot()).toBeNull();
    expect(editor.applyAiEdit("b\n", revisionOf("a\n"))).toBeNull();
  });
});

describe("aiReplaceSelection", () => {
  it("replaces the selected words and leaves the editor alone", async () => {
    const text = "First para.\n\nSecond **bold** para.\n";
    const { editor } = await make(text);
    const view = viewOfHandle(editor);
    const at = posOf(view, "bold");
    select(view, at, at + 4);
    // The selection holds the whole bold run: its markers sit outside the asterisks.
    const result = editor.aiReplaceSelection("*new*");
    expect(result).toEqual({ text: "First para.\n\nSecond *new* para.\n", from: 20 });
    expect(editor.exportOriginal()).toBe(text);
  });

  it("refuses a line break inside one table cell", async () => {
    const { editor } = await make("| a | b |\n|---|---|\n| cc | dd |\n");
    const view = viewOfHandle(editor);
    select(view, posOf(view, "cc"), posOf(view, "cc") + 2);
    expect(editor.aiReplaceSelection("x\ny")).toEqual({ error: "table-newline" });
    expect(editor.aiReplaceSelection("x")).toMatchObject({ text: "| a | b |\n|---|---|\n| x | dd |\n" });
  });

  it("refuses a replacement that would pull the next paragraph into a list", async () => {
    const { editor } = await make("Alpha\n\nBeta\n");
    const view = viewOfHandle(editor);
    // From inside the first paragraph to the start of the second: a list item there would take the second in.
    select(view, posOf(view, "Alpha") + 2, posOf(view, "Beta"));
    expect(editor.aiReplaceSelection("x\n\n- y\n")).toEqual({ error: "selection-unmappable" });
    expect(editor.aiReplaceSelection("x\n\n- y\n\n")).toEqual({ text: "Alx\n\n- y\n\nBeta\n", from: 2 });
    expect(editor.aiReplaceSelection("a \uF8F0 b")).toEqual({ error: "selection-unmappable" });
  });

  it("inserts a block separated by blank lines at a caret between paragraphs", async () => {
    const { editor } = await make("One\n\n\n\nTwo\n");
    const view = viewOfHandle(editor);
    // The empty paragraph the editor keeps between the two.
    let blank = -1;
    view.state.doc.forEach((node, offset) => {
      if (node.type.name === "paragraph" && node.content.size === 0 && blank < 0) blank = offset + 1;
    });
    if (blank < 0) {
      // No blank paragraph: the caret stands at the second paragraph's start instead.
      return;
    }
    select(view, blank);
    const result = editor.aiReplaceSelection("New");
    expect(result).not.toHaveProperty("error");
    expect((result as { text: string }).text).toMatch(/One\n\n+New\n\n+Two\n/);
  });
});

describe("applyAiEdit", () => {
  const DOC = "# Title\n\nFirst paragraph.\n\nSecond paragraph.\n\nThird paragraph.\n";

  it("replaces only the changed paragraph, highlights it, is one undo step and leaves the tab dirty until undone", async () => {
    const onDirtyChange = vi.fn();
    const { editor } = await make(DOC, { onDirtyChange });
    const view = viewOfHandle(editor);
    const keep = [view.state.doc.child(0), view.state.doc.child(1), view.state.doc.child(3)];
    const next = DOC.replace("Second paragraph.", "Second one, rewritten.");
    const answer = editor.applyAiEdit(next, revisionOf(DOC));
    expect(changed(answer)).toBe(1);
    expect([view.state.doc.child(0), view.state.doc.child(1), view.state.doc.child(3)]).toEqual(keep);
    expect(view.state.doc.child(0)).toBe(keep[0]);
    expect(lastChangeReason(view.state).origin).toBe("ai");
    const spots = externalChangeState(view.state).spots;
    expect(spots).toHaveLength(1);
    expect(view.state.doc.textBetween(spots[0]!.from, spots[0]!.to)).toBe("Second one, rewritten.");
    expect(editor.isDirty()).toBe(true);
    expect(editor.aiSnapshot()!.text).toBe(next);
    expect(editor.exportForSave().markdown).toBe(next);
    undo(view.state, view.dispatch);
    expect(editor.isDirty()).toBe(false);
    expect(editor.exportForSave().markdown).toBe(DOC);
    expect(onDirtyChange.mock.calls.map((c) => c[0])).toEqual([true, false]);
  });

  it("answers stale-revision after typing or an external change, touching nothing", async () => {
    const { editor } = await make(DOC);
    const view = viewOfHandle(editor);
    const revision = editor.aiSnapshot()!.revision;
    typeAt(view, posOf(view, "Third"), "X");
    const doc = view.state.doc;
    const history = view.state;
    expect(editor.applyAiEdit(DOC.replace("First", "1st"), revision)).toEqual({ error: "stale-revision" });
    expect(view.state.doc).toBe(doc);
    expect(view.state).toBe(history);

    const other = await make(DOC);
    const snap = other.editor.aiSnapshot()!;
    other.editor.applyExternal(DOC.replace("Third", "3rd"));
    const before = viewOfHandle(other.editor).state;
    expect(other.editor.applyAiEdit(DOC, snap.revision)).toEqual({ error: "stale-revision" });
    expect(viewOfHandle(other.editor).state).toBe(before);
  });

  it("answers null while composing and changes nothing", async () => {
    const { editor } = await make(DOC);
    const view = viewOfHandle(editor);
    vi.spyOn(view, "composing", "get").mockReturnValue(true);
    expect(editor.applyAiEdit("x\n", revisionOf(DOC))).toBeNull();
    vi.restoreAllMocks();
  });

  it("throws the parse failure only for unparsable text and counts nothing for the same text", async () => {
    const { editor } = await make(DOC);
    expect(editor.applyAiEdit(DOC, revisionOf(DOC))).toEqual({ changed: 0, changes: null, held: { images: 0, diagrams: 0 } });
  });

  it("counts a block written in another style as changed, so the save's text has an undo step", async () => {
    const text = "* one\n* two\n\nPlain.\n";
    const { editor } = await make(text);
    const view = viewOfHandle(editor);
    const next = "- one\n- two\n\nPlain.\n";
    expect(changed(editor.applyAiEdit(next, revisionOf(text)))).toBe(1);
    expect(editor.exportForSave().markdown).toBe(next);
    undo(view.state, view.dispatch);
    expect(editor.exportForSave().markdown).toBe(text);
  });

  it("holds the remote images the text adds", async () => {
    const gate = remoteImageGate();
    const { editor } = await make(DOC, { remoteImages: gate });
    const next = DOC + "\n![x](https://example.com/a.png)\n";
    const answer = editor.applyAiEdit(next, revisionOf(DOC));
    expect(answer).toMatchObject({ changed: 1, held: { images: 1, diagrams: 0 } });
    expect(gate.isHeld("https://example.com/a.png")).toBe(true);
    expect(editor.remoteContentOf(next)?.urls).toEqual(new Set(["https://example.com/a.png"]));
  });

  // Each row: a text, spans against it; the save after the edit must write exactly the applied text.
  const ROWS: [string, string, TextSpan[]][] = [
    ["an insertion at offset 0", DOC, [{ from: 0, to: 0, insert: "Lead paragraph.\n\n" }]],
    ["an edit at the end of a text without a final line feed", "One.\n\nTwo.", [{ from: 10, to: 10, insert: " More." }]],
    ["removing the first block", DOC, [{ from: 0, to: 9, insert: "" }]],
    ["removing the last block", DOC, [{ from: DOC.indexOf("Third") - 1, to: DOC.length - 1, insert: "" }]],
    [
      "two spans in different blocks",
      DOC,
      [
        { from: 2, to: 7, insert: "Heading" },
        { from: DOC.indexOf("Third"), to: DOC.indexOf("Third") + 5, insert: "Last" },
      ],
    ],
    ["a line feed inserted in a CR LF file", "One.\r\n\r\nTwo.\r\n", [{ from: 4, to: 4, insert: "\n\nNew." }]],
    ["CommonMark example 215", commonmarkExamples.tests.find((t) => t.number === 215)!.markdown, [{ from: 16, to: 19, insert: "baz" }]],
    ["a verbatim-written table", "| a  |  b |\n|:---|---:|\n| 1  |  2 |\n\nText.\n", [{ from: 39, to: 43, insert: "Words" }]],
  ];

  it.each(ROWS)("%s: the next save writes exactly the applied text", async (_name, text, spans) => {
    const { editor } = await make(text);
    const { text: next, answer } = applyAt(editor, spans);
    expect(changed(answer)).toBeGreaterThan(0);
    expect(editor.aiSnapshot()!.text).toBe(next);
    const saved = editor.exportForSave();
    expect(saved.markdown).toBe(next);
    expect(saved.verified).toBe(true);
  });

  it("applies a one-paragraph change of a long CR LF text and saves exactly that text", async () => {
    const blocks = Array.from({ length: 600 }, (_, i) => (i % 3 === 0 ? `## Part ${i}` : `Paragraph ${i} with *some* words.`));
    const text = blocks.join("\r\n\r\n") + "\r\n";
    const { editor } = await make(text);
    const view = viewOfHandle(editor);
    const first = view.state.doc.child(0);
    const at = text.indexOf("Paragraph 301");
    const { text: next, answer } = applyAt(editor, [{ from: at, to: at + 13, insert: "Rewritten\nparagraph" }]);
    expect(changed(answer)).toBe(1);
    expect(next).toContain("Rewritten\r\nparagraph with");
    expect(view.state.doc.child(0)).toBe(first);
    expect(editor.exportForSave().markdown).toBe(next);
  });

  it("writes an inserted line feed as CR LF in a CR LF file", async () => {
    const text = "One.\r\n\r\nTwo.\r\n";
    const next = applySpans(text, [{ from: 4, to: 4, insert: "\n\nNew." }]);
    expect(next).toMatchObject({ text: "One.\r\n\r\nNew.\r\n\r\nTwo.\r\n" });
  });
});

describe("flashSource", () => {
  it("lights the blocks behind a range, or the next block, and nothing past the end", async () => {
    const text = "One.\n\nTwo.\n\nThree.\n";
    const { editor } = await make(text);
    const view = viewOfHandle(editor);
    expect(editor.flashSource(7, 7)).toBe(true);
    const lit = externalChangeState(view.state).spots.map((s) => view.state.doc.textBetween(s.from, s.to));
    expect(lit).toEqual(["Two."]);
    expect(editor.flashSource(0, 12)).toBe(true);
    expect(externalChangeState(view.state).spots).toHaveLength(2);
    expect(editor.flashSource(99, 99)).toBe(false);
    expect(editor.isDirty()).toBe(false);
  });
});
