// The editor and source context menus as the shell mounts them: a right click
// goes through the pane's handler to the store, the menu shows at the
// pointer, and a picked entry reaches the same dispatcher and edit actions as
// the menu bar.
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { createStore } from "zustand/vanilla";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFormatDispatcher } from "../app/formatDispatcher";
import type { FormatCommand } from "../editor/commands/formatCommand";
import { setLocale } from "../i18n";
import { EditorContextMenu } from "./EditorContextMenu";
import { SourceContextMenu } from "./SourceContextMenu";
import { closeEditorMenu, closeMenusOnDocumentChange, editorMenuStore, handleEditorRightClick, showEditorMenu } from "./editorMenu";
import type { ContextActiveState, EditorContext } from "./editorEntries";
import { catalogueView, createContextServices, type ContextServicesDeps } from "./services";
import { closeSourceMenu, handleSourceRightClick, sourceMenuStore, type SourceMenuServices } from "./sourceMenu";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const plain: ContextActiveState = {
  marks: { bold: false, italic: false, underline: false, strike: false, inlineCode: false, highlight: null },
  blockKind: "paragraph",
  list: null,
  blockquote: false,
  codeBlock: false,
  math: false,
  frontmatter: false,
  table: null,
};

let container: HTMLElement;
let root: Root;

beforeEach(() => {
  setLocale("en");
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  closeEditorMenu();
  closeSourceMenu();
});

function rightClick(target: Element, x = 120, y = 80): MouseEvent {
  const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: x, clientY: y, button: 2 });
  act(() => void target.dispatchEvent(event));
  return event;
}

const menus = () => [...document.querySelectorAll<HTMLElement>(".ctx-menu")];
const row = (label: string) =>
  [...document.querySelectorAll<HTMLElement>(".ctx-item")].find((el) => el.querySelector(".ctx-label")?.textContent === label);
const labels = (level = 0) =>
  [...document.querySelectorAll<HTMLElement>(`.ctx-menu[data-level="${level}"] .ctx-label`)].map((el) => el.textContent);

/** The composition root's wiring of the editor menu over a fake editor and a fake native edit action. */
function editorMenuWorld(context: EditorContext | null) {
  const runs: FormatCommand[] = [];
  const calls: string[] = [];
  const editor = {
    run: (command: FormatCommand) => (runs.push(command), true),
    focus: () => calls.push("focus"),
    isComposing: () => false,
  };
  const dispatcher = createFormatDispatcher({
    activeId: () => "doc",
    commandEditor: () => editor,
    isPlainText: () => false,
    isBlocked: () => false,
    clipboard: async (op) => void calls.push(`clipboard ${op}`),
    openLinkPanel: () => calls.push("link panel"),
    insertImage: async () => {},
    notifyError: (e) => calls.push(`error ${String(e)}`),
    focused: () => null,
  });
  const deps: ContextServicesDeps = {
    activeId: () => "doc",
    focusActive: () => calls.push("focus"),
    selectAll: () => calls.push("select all"),
    editAction: async (action) => void calls.push(`edit ${action}`),
    dispatch: (id) => dispatcher.dispatch(id),
    openLinkPanel: () => calls.push("link panel"),
    runOnEditor: (id, command) => (calls.push(`${id} run ${JSON.stringify(command)}`), true),
    openLink: async (id, href) => void calls.push(`${id} open ${href}`),
    writeText: async (text) => void calls.push(`write ${text}`),
    reveal: async (path) => void calls.push(`reveal ${path}`),
    notifyError: (e) => calls.push(`error ${String(e)}`),
  };
  const services = createContextServices(deps);
  act(() => root.render(<EditorContextMenu catalogue={catalogueView} services={services} />));
  const pane = document.createElement("div");
  container.append(pane);
  let blocked = false;
  pane.addEventListener("contextmenu", (event) =>
    handleEditorRightClick(event, {
      tableMenu: () => false,
      isBlocked: () => blocked,
      contextAt: () => context,
      show: showEditorMenu,
    }),
  );
  return { pane, runs, calls, block: () => (blocked = true) };
}

describe("the editor's context menu, mounted", () => {
  const onWord: EditorContext = { active: plain, hasSelection: true, link: null, image: null };

  it("opens at the pointer with its groups, without the AI entries the program lacks", () => {
    const { pane } = editorMenuWorld(onWord);
    const event = rightClick(pane, 130, 90);
    expect(event.defaultPrevented).toBe(true);
    const [menu] = menus();
    expect(menu?.getAttribute("aria-label")).toBe("Edit");
    expect(menu?.style.left).toBe("130px");
    expect(menu?.style.top).toBe("90px");
    expect(labels()).toEqual([
      "Cut",
      "Copy",
      "Paste",
      expect.any(String), // paste-plain, the catalogue's label
      expect.any(String), // copy-markdown
      "Format",
      "Link…",
      "Paragraph",
      "Insert",
      "Select All",
    ]);
    expect(row("Ask AI")).toBeUndefined();
  });

  it("Format › Bold runs the catalogue's bold on the editor, as the menu bar does, and closes", async () => {
    const { pane, runs } = editorMenuWorld(onWord);
    rightClick(pane);
    act(() => row("Format")!.click());
    expect(labels(1)).toContain("Bold");
    await act(async () => row("Bold")!.click());
    expect(runs).toEqual([{ type: "bold" }]);
    expect(menus()).toEqual([]);
  });

  it("Copy Link Address writes the clicked link's address; Remove Link runs an empty link on the active document", async () => {
    const { pane, calls } = editorMenuWorld({ ...onWord, link: { href: "https://example.org/a" } });
    rightClick(pane);
    await act(async () => row("Copy Link Address")!.click());
    rightClick(pane);
    await act(async () => row("Remove Link")!.click());
    expect(calls).toEqual(["focus", "write https://example.org/a", "focus", 'doc run {"type":"link","href":""}']);
  });

  it("leaves a click the editor does not claim to the system, and swallows one while the viewer is open", () => {
    const none = editorMenuWorld(null);
    expect(rightClick(none.pane).defaultPrevented).toBe(false);
    expect(menus()).toEqual([]);
    const blocked = editorMenuWorld(onWord);
    blocked.block();
    expect(rightClick(blocked.pane).defaultPrevented).toBe(true);
    expect(menus()).toEqual([]);
  });
});

describe("the source editor's context menu", () => {
  function sourceWorld(selection: { anchor: number; head: number }, composing = false) {
    const calls: string[] = [];
    const services: SourceMenuServices = {
      focus: (id) => calls.push(`focus ${id}`),
      runEditAction: async (action) => void calls.push(`edit ${action}`),
      selectAll: () => calls.push("select all"),
      reportError: (e) => calls.push(`error ${String(e)}`),
    };
    act(() => root.render(<SourceContextMenu services={services} glyphs={catalogueView.glyphs} />));
    const pane = document.createElement("div");
    pane.innerHTML = '<div class="cm-content"></div><input class="cm-textfield" />';
    container.append(pane);
    let blocked = false;
    pane.addEventListener("contextmenu", (event) =>
      handleSourceRightClick(event, {
        docId: "doc",
        isBlocked: () => blocked,
        editor: () => ({ isComposing: () => composing, getSelection: () => selection }),
      }),
    );
    return { pane, calls, block: () => (blocked = true) };
  }

  it("offers the text entries, with Cut and Copy off without a selection, and pastes into the focused editor", async () => {
    const { pane, calls } = sourceWorld({ anchor: 3, head: 3 });
    expect(rightClick(pane.querySelector(".cm-content")!).defaultPrevented).toBe(true);
    expect(labels()).toEqual(["Cut", "Copy", "Paste", "Select All"]);
    expect(row("Cut")?.getAttribute("aria-disabled")).toBe("true");
    expect(row("Copy")?.getAttribute("aria-disabled")).toBe("true");
    await act(async () => row("Paste")!.click());
    expect(calls).toEqual(["focus doc", "edit paste"]);
    expect(sourceMenuStore.getState().menu).toBeNull();
  });

  it("copies a selection and selects all through the Edit menu's select-all", async () => {
    const { pane, calls } = sourceWorld({ anchor: 1, head: 5 });
    rightClick(pane.querySelector(".cm-content")!);
    await act(async () => row("Copy")!.click());
    rightClick(pane.querySelector(".cm-content")!);
    await act(async () => row("Select All")!.click());
    expect(calls).toEqual(["focus doc", "edit copy", "focus doc", "select all"]);
  });

  it.each([
    ["in a text field inside the editor the system's text menu stays", "input", false, false, false],
    ["while composing the click is swallowed", ".cm-content", true, false, true],
    ["while the viewer is open the click is swallowed", ".cm-content", false, true, true],
  ])("%s", (_name, where, composing, blocked, prevented) => {
    const world = sourceWorld({ anchor: 0, head: 0 }, composing);
    if (blocked) world.block();
    expect(rightClick(world.pane.querySelector(where)!).defaultPrevented).toBe(prevented);
    expect(menus()).toEqual([]);
  });
});

describe("closeMenusOnDocumentChange", () => {
  it("closes the menus when the active document or its mode changes, not for other edits", () => {
    const docs = createStore(() => ({
      activeId: "a" as string | null,
      docs: [
        { id: "a", mode: "wysiwyg", title: "a" },
        { id: "b", mode: "wysiwyg", title: "b" },
      ],
    }));
    const close = vi.fn();
    const stop = closeMenusOnDocumentChange(docs, [close]);
    docs.setState((s) => ({ docs: s.docs.map((d) => (d.id === "b" ? { ...d, mode: "source" } : { ...d, title: "A" })) }));
    expect(close).not.toHaveBeenCalled();
    docs.setState((s) => ({ docs: s.docs.map((d) => (d.id === "a" ? { ...d, mode: "source" } : d)) }));
    expect(close).toHaveBeenCalledTimes(1);
    docs.setState({ activeId: "b" });
    expect(close).toHaveBeenCalledTimes(2);
    stop();
    docs.setState({ activeId: "a" });
    expect(close).toHaveBeenCalledTimes(2);
    expect(editorMenuStore.getState().menu).toBeNull();
  });
});
