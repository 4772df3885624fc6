import { afterEach, expect, it, vi } from "vitest";
import { sourceHistoryListener } from "./sourceHistory";

afterEach(() => document.body.replaceChildren());

/** A pane of document `id` holding a WYSIWYG editor root and a source root, each with an editable child. */
function pane(id: string) {
  const element = Object.assign(document.createElement("div"), { className: "editor-pane" });
  element.dataset.docId = id;
  const wysiwyg = Object.assign(document.createElement("div"), { className: "editor-root" });
  const wysiwygText = wysiwyg.appendChild(document.createElement("p"));
  const source = Object.assign(document.createElement("div"), { className: "source-root" });
  const sourceText = source.appendChild(document.createElement("p"));
  element.append(wysiwyg, source);
  document.body.append(element);
  return { wysiwygText, sourceText };
}

function setup(active: string) {
  const editors = new Map([
    ["a", { undo: vi.fn(() => true), redo: vi.fn(() => true) }],
    ["b", { undo: vi.fn(() => true), redo: vi.fn(() => true) }],
  ]);
  const listener = sourceHistoryListener({
    inSourceMode: (id) => id !== "c",
    activeId: () => active,
    sourceEditor: (id) => editors.get(id) ?? null,
  });
  window.addEventListener("beforeinput", listener as EventListener, true);
  const send = (target: Element, inputType: string) => {
    const event = new InputEvent("beforeinput", { inputType, bubbles: true, cancelable: true });
    target.dispatchEvent(event);
    return event.defaultPrevented;
  };
  return { editors, send, off: () => window.removeEventListener("beforeinput", listener as EventListener, true) };
}

it("turns the hidden WYSIWYG editor's undo and redo into the active source editor's", () => {
  const a = pane("a");
  const b = pane("b");
  const c = pane("c");
  const { editors, send, off } = setup("a");
  const cases: [Element, string, boolean][] = [
    [a.wysiwygText, "historyUndo", true],
    [a.wysiwygText, "historyRedo", true],
    // The source editor's own events and other input stay as they are.
    [a.sourceText, "historyUndo", false],
    [a.wysiwygText, "insertText", false],
    // A document not in source mode keeps its own history.
    [c.wysiwygText, "historyUndo", false],
    // The other pane's hidden editor is kept from acting, and its source editor is not the active one.
    [b.wysiwygText, "historyUndo", true],
  ];
  expect(cases.map(([target, type]) => send(target, type))).toEqual(cases.map(([, , cancelled]) => cancelled));
  expect(editors.get("a")?.undo).toHaveBeenCalledTimes(1);
  expect(editors.get("a")?.redo).toHaveBeenCalledTimes(1);
  expect(editors.get("b")?.undo).not.toHaveBeenCalled();
  off();
});
