import { describe, expect, it, vi } from "vitest";
import { createClipboardCommands, type ClipboardEditor } from "./clipboardCommands";

function fakeEditor(selection = { markdown: "**b**", text: "b" }) {
  return {
    composing: false as boolean,
    isComposing() {
      return this.composing;
    },
    selectionMarkdown: vi.fn(() => selection.markdown),
    selectionText: vi.fn(() => selection.text),
    pastePlainText: vi.fn(() => true),
    focus: vi.fn(),
  } satisfies ClipboardEditor & { composing: boolean };
}

function setup(editor: ClipboardEditor | null = fakeEditor()) {
  let active = editor;
  let blocked = false;
  const deps = {
    activeEditor: () => active,
    clipboard: { writeText: vi.fn(async (_text: string) => {}), readText: vi.fn(async () => "pasted") },
    isBlocked: () => blocked,
    notifyError: vi.fn(),
  };
  return {
    deps,
    commands: createClipboardCommands(deps),
    setActive: (next: ClipboardEditor | null) => (active = next),
    block: () => (blocked = true),
  };
}

describe("the clipboard commands", () => {
  it.each([
    ["copyMarkdown", "**b**"],
    ["copyPlain", "b"],
  ] as const)("%s writes the selection to the clipboard", async (op, written) => {
    const { deps, commands } = setup();
    await commands.run(op);
    expect(deps.clipboard.writeText.mock.calls).toEqual([[written]]);
  });

  it("writes nothing for an empty selection, and reports a failing write", async () => {
    const empty = setup(fakeEditor({ markdown: "", text: "" }));
    await empty.commands.run("copyMarkdown");
    expect(empty.deps.clipboard.writeText).not.toHaveBeenCalled();

    const failing = setup();
    const failure = { code: "clipboard-failed" };
    failing.deps.clipboard.writeText.mockRejectedValueOnce(failure);
    await failing.commands.run("copyPlain");
    expect(failing.deps.notifyError).toHaveBeenCalledWith(failure);
  });

  it("pastes the clipboard's text as plain text into the editor and focuses it", async () => {
    const editor = fakeEditor();
    const { commands } = setup(editor);
    await commands.run("pastePlain");
    expect(editor.pastePlainText).toHaveBeenCalledWith("pasted");
    expect(editor.focus).toHaveBeenCalled();
  });

  it.each<[string, (s: ReturnType<typeof setup>, editor: ReturnType<typeof fakeEditor>) => void]>([
    ["another document became active", (s) => s.setActive(fakeEditor())],
    ["an overlay opened", (s) => s.block()],
    ["the editor began composing", (_s, editor) => (editor.composing = true)],
  ])("pastes nothing when, while the clipboard was read, %s", async (_name, meanwhile) => {
    const editor = fakeEditor();
    const s = setup(editor);
    s.deps.clipboard.readText.mockImplementationOnce(async () => {
      meanwhile(s, editor);
      return "late";
    });
    await s.commands.run("pastePlain");
    expect(editor.pastePlainText).not.toHaveBeenCalled();
  });

  it("does nothing without an editor or while it composes, and pastes nothing from an unreadable clipboard", async () => {
    const none = setup(null);
    await none.commands.run("pastePlain");
    expect(none.deps.clipboard.readText).not.toHaveBeenCalled();

    const composing = fakeEditor();
    composing.composing = true;
    const busy = setup(composing);
    await busy.commands.run("copyMarkdown");
    expect(composing.selectionMarkdown).not.toHaveBeenCalled();

    const editor = fakeEditor();
    const unreadable = setup(editor);
    unreadable.deps.clipboard.readText.mockRejectedValueOnce(new Error("no clipboard"));
    await unreadable.commands.run("pastePlain");
    expect(editor.pastePlainText).not.toHaveBeenCalled();
    expect(unreadable.deps.notifyError).not.toHaveBeenCalled();
  });
});
