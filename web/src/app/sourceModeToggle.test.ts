import { describe, expect, it, vi } from "vitest";
import { sourceAdapter } from "./sourceAdapter";
import { createSourceModeToggle, isSourceModeKey } from "./sourceModeToggle";

describe("the source-mode toggle", () => {
  function setup() {
    let inSource = false;
    let clock = 0;
    let blocked = false;
    const toggle = vi.fn(() => (inSource = !inSource));
    const onEntered = vi.fn();
    const router = createSourceModeToggle({
      controller: { toggle, inSourceMode: () => inSource },
      activeId: () => "doc-1",
      isBlocked: () => blocked,
      onEntered,
      now: () => clock,
    });
    return {
      router,
      toggle,
      onEntered,
      at: (ms: number) => void (clock = ms),
      block: (flag: boolean) => void (blocked = flag),
    };
  }

  it("runs one key press once although the menu's accelerator reports it too", () => {
    const t = setup();
    t.router.fromKey();
    t.at(120);
    expect(t.router.fromMenu()).toBe(true);
    expect(t.toggle).toHaveBeenCalledTimes(1);
    expect(t.onEntered).toHaveBeenCalledWith("doc-1");
    // The guard is used up: the next menu call toggles.
    t.at(200);
    expect(t.router.fromMenu()).toBe(false);
    expect(t.toggle).toHaveBeenCalledTimes(2);
  });

  it("runs repeated requests from one source, and one from the other source after 300 ms", () => {
    const t = setup();
    t.router.fromKey();
    t.at(50);
    t.router.fromKey();
    t.at(400);
    t.router.fromMenu();
    expect(t.toggle).toHaveBeenCalledTimes(3);
  });

  it("does nothing while an overlay is open, and answers the current mode", () => {
    const t = setup();
    t.block(true);
    expect(t.router.fromMenu()).toBe(false);
    expect(t.toggle).not.toHaveBeenCalled();
  });

  it.each([
    ["Ctrl+/", { code: "Slash", ctrlKey: true }, true],
    ["Ctrl+Shift+/", { code: "Slash", ctrlKey: true, shiftKey: true }, false],
    ["Ctrl+Alt+/", { code: "Slash", ctrlKey: true, altKey: true }, false],
    ["/ alone", { code: "Slash" }, false],
    ["held down", { code: "Slash", ctrlKey: true, repeat: true }, false],
    ["Ctrl+7", { code: "Digit7", key: "/", ctrlKey: true }, false],
  ])("%s is the key: %s", (_name, init, expected) => {
    expect(isSourceModeKey(new KeyboardEvent("keydown", init))).toBe(expected);
  });
});

describe("the source editor as a command editor", () => {
  const source = () => ({
    plain: false,
    moveLines: vi.fn(() => true),
    focus: vi.fn(),
    isComposing: () => false,
    selectedText: () => "a\r\nb",
    insertText: vi.fn(() => true),
  });

  it("moves lines for moveBlock only, copies the selected text both ways, and pastes by inserting", () => {
    const editor = source();
    const adapter = sourceAdapter(editor);
    expect(sourceAdapter(editor)).toBe(adapter);
    expect(adapter.run({ type: "moveBlock", direction: "up" })).toBe(true);
    expect(editor.moveLines).toHaveBeenCalledWith("up");
    expect(adapter.run({ type: "undo" })).toBe(false);
    expect(adapter.selectionMarkdown()).toBe("a\r\nb");
    expect(adapter.selectionText()).toBe("a\r\nb");
    adapter.pastePlainText("x");
    expect(editor.insertText).toHaveBeenCalledWith("x");
    expect(adapter.plainText).toBe(false);
  });
});
