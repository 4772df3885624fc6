import { afterEach, describe, expect, it, vi } from "vitest";
import { noteKeyRun } from "../commands/catalogue";
import { createFormatDispatcher, isTextFieldOutsideEditor, type FormatDispatcherDeps, type FormatEditor } from "./formatDispatcher";
import { createSelectAll } from "./selectAll";

function editableDiv(): HTMLElement {
  const div = document.createElement("div");
  div.setAttribute("contenteditable", "true");
  return div;
}

afterEach(() => {
  document.body.replaceChildren();
});

function editor() {
  return { run: vi.fn<FormatEditor["run"]>(() => true), focus: vi.fn<() => void>(), isComposing: vi.fn(() => false) };
}

let epoch = 0;

function setup(over: Partial<FormatDispatcherDeps> = {}) {
  const ed = editor();
  // The key-run record is the page's: each test starts far from the last one's runs.
  let clock = (epoch += 100_000);
  const notifyError = vi.fn<(error: unknown) => void>();
  const deps = {
    activeId: vi.fn<() => string | null>(() => "d1"),
    commandEditor: vi.fn<(id: string) => FormatEditor | null>(() => ed),
    isPlainText: vi.fn<(id: string) => boolean>(() => false),
    isBlocked: vi.fn(() => false),
    clipboard: vi.fn(async () => {}),
    openLinkPanel: vi.fn(),
    insertImage: vi.fn(async () => {}),
    notifyError,
    focused: vi.fn<() => Element | null>(() => null),
    now: () => clock,
    ...over,
  };
  const dispatcher = createFormatDispatcher(deps);
  return { ed, deps, notifyError, dispatcher, advance: (ms: number) => void (clock += ms), at: () => clock };
}

describe("formatDispatcher", () => {
  it("runs an entry's editor command and focuses the editor; link, image and clipboard entries go their own ways", async () => {
    const { ed, deps, dispatcher } = setup();
    await dispatcher.dispatch("bold");
    expect(ed.run).toHaveBeenCalledWith({ type: "bold" });
    expect(ed.focus).toHaveBeenCalledTimes(1);

    await dispatcher.dispatch("link");
    await dispatcher.dispatch("image");
    await dispatcher.dispatch("paste-plain");
    expect(deps.openLinkPanel).toHaveBeenCalledTimes(1);
    expect(deps.insertImage).toHaveBeenCalledWith("d1");
    expect(deps.clipboard).toHaveBeenCalledWith("pastePlain");
    expect(ed.run).toHaveBeenCalledTimes(1);
    // The image picker took the focus; the editor gets it back.
    expect(ed.focus).toHaveBeenCalledTimes(2);
  });

  it("drops the menu's echo of an entry the editor's keys ran within 300 ms, and only of that entry", async () => {
    const { ed, dispatcher, advance, at } = setup();
    noteKeyRun("bold", at());
    advance(120);
    await dispatcher.dispatch("bold");
    await dispatcher.dispatch("italic");
    expect(ed.run.mock.calls).toEqual([[{ type: "italic" }]]);
    advance(300);
    await dispatcher.dispatch("bold");
    expect(ed.run).toHaveBeenCalledTimes(2);
  });

  it("runs a key once when the page's key handler and the accelerator both deliver it", async () => {
    const { ed, dispatcher, advance } = setup();
    await dispatcher.dispatchKey("clear-format");
    advance(40);
    await dispatcher.dispatch("clear-format");
    expect(ed.run).toHaveBeenCalledTimes(1);
    // A held key repeats through the key path.
    await dispatcher.dispatchKey("clear-format");
    expect(ed.run).toHaveBeenCalledTimes(2);
  });

  it.each([
    ["an overlay is open", { isBlocked: () => true }],
    ["no document is active", { activeId: () => null }],
    ["the document has no editor", { commandEditor: () => null }],
    ["the editor composes text", { commandEditor: () => ({ ...editor(), isComposing: () => true }) }],
  ] satisfies [string, Partial<FormatDispatcherDeps>][])("does nothing when %s", async (_, over) => {
    const { ed, deps, dispatcher } = setup(over);
    for (const id of ["bold", "link", "image", "copy-markdown"]) await dispatcher.dispatch(id);
    expect(ed.run).not.toHaveBeenCalled();
    expect(deps.openLinkPanel).not.toHaveBeenCalled();
    expect(deps.insertImage).not.toHaveBeenCalled();
    expect(deps.clipboard).not.toHaveBeenCalled();
  });

  it("leaves links and images out in a plain-text document, but moves its lines", async () => {
    const { ed, deps, dispatcher } = setup({ isPlainText: () => true });
    await dispatcher.dispatch("link");
    await dispatcher.dispatch("image");
    await dispatcher.dispatch("move-up");
    expect(deps.openLinkPanel).not.toHaveBeenCalled();
    expect(deps.insertImage).not.toHaveBeenCalled();
    expect(ed.run).toHaveBeenCalledWith({ type: "moveBlock", direction: "up" });
  });

  it("leaves text fields of the page alone, but not the documents' editors", async () => {
    const input = document.createElement("input");
    const outside = editableDiv();
    const root = Object.assign(document.createElement("div"), { className: "editor-root" });
    const inEditor = editableDiv();
    root.append(inEditor);
    const source = Object.assign(document.createElement("div"), { className: "source-root" });
    const inSource = editableDiv();
    source.append(inSource);
    document.body.append(input, outside, root, source);

    const cases: [Element, boolean][] = [
      [input, true],
      [document.createElement("textarea"), true],
      [document.createElement("select"), true],
      [outside, true],
      [inEditor, false],
      [inSource, false],
      [document.body, false],
    ];
    expect(cases.map(([el]) => isTextFieldOutsideEditor(el))).toEqual(cases.map(([, field]) => field));

    let focus: Element = input;
    const { ed, dispatcher } = setup({ focused: () => focus });
    await dispatcher.dispatch("bold");
    expect(ed.run).not.toHaveBeenCalled();
    focus = inEditor;
    await dispatcher.dispatch("bold");
    expect(ed.run).toHaveBeenCalledTimes(1);
  });

  it("reports a failing image insertion and an unknown id instead of throwing", async () => {
    const { notifyError, dispatcher } = setup({ insertImage: () => Promise.reject(new Error("no picker")) });
    await dispatcher.dispatch("image");
    await dispatcher.dispatch("heading-7");
    expect(notifyError.mock.calls.map(([e]) => (e as Error).message)).toEqual(["no picker", "Unknown format entry: heading-7"]);
  });
});

describe("selectAllShortcut", () => {
  function selectAllSetup(focus: Element | null, mode: "source" | "wysiwyg") {
    const source = { getText: () => "hello", setSelection: vi.fn(), focus: vi.fn() };
    const wysiwyg = { selectAll: vi.fn(), focus: vi.fn() };
    const selectEditable = vi.fn();
    const selectAll = createSelectAll({
      activeId: () => "d1",
      sourceEditor: () => (mode === "source" ? source : null),
      wysiwygEditor: () => wysiwyg,
      focused: () => focus,
      selectEditable,
    });
    selectAll();
    return { source, wysiwyg, selectEditable };
  }

  it("selects within a text field of the page, and nowhere else", () => {
    const input = Object.assign(document.createElement("input"), { value: "query" });
    document.body.append(input);
    input.focus();
    const { source, wysiwyg, selectEditable } = selectAllSetup(input, "source");
    expect([input.selectionStart, input.selectionEnd]).toEqual([0, 5]);
    expect(source.setSelection).not.toHaveBeenCalled();
    expect(wysiwyg.selectAll).not.toHaveBeenCalled();
    expect(selectEditable).not.toHaveBeenCalled();

    const editable = editableDiv();
    document.body.append(editable);
    expect(selectAllSetup(editable, "wysiwyg").selectEditable).toHaveBeenCalledTimes(1);
    const list = selectAllSetup(document.createElement("select"), "wysiwyg");
    expect([list.selectEditable, list.wysiwyg.selectAll].map((f) => f.mock.calls.length)).toEqual([0, 0]);
  });

  it("selects the whole text of the active document in the editor that shows it", () => {
    const inSource = selectAllSetup(document.body, "source");
    expect(inSource.source.setSelection).toHaveBeenCalledWith(0, 5);
    expect(inSource.source.focus).toHaveBeenCalled();
    expect(inSource.wysiwyg.selectAll).not.toHaveBeenCalled();
    const inWysiwyg = selectAllSetup(null, "wysiwyg");
    expect(inWysiwyg.wysiwyg.selectAll).toHaveBeenCalledTimes(1);
  });
});
