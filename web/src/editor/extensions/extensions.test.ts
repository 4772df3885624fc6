import { beforeAll, describe, expect, it, vi } from "vitest";
import { EditorState } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { editorsForTests, firstNodePos, posOf, select, stubLayout } from "../../test/editors";
import { setLocale } from "../../i18n/translate";
import { wikiLinksKey, wikiLinksPlugin } from "./wikiLinks";
import { footnoteNumbering, numberFootnotes } from "./footnotes";

const make = editorsForTests();

beforeAll(() => {
  stubLayout();
  setLocale("en");
});

/** The decorated wiki-link pieces: class, text and target. */
function wikiPieces(root: HTMLElement): string[] {
  return [...root.querySelectorAll<HTMLElement>("[data-wiki]")].map((el) => `${el.className}|${el.textContent}|${el.dataset.wiki}`);
}

function press(view: EditorView, key: string): boolean {
  const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
  view.dom.dispatchEvent(event);
  return event.defaultPrevented;
}

function mouse(target: Element, type: string, init: MouseEventInit = {}): MouseEvent {
  const event = new MouseEvent(type, { bubbles: true, cancelable: true, button: 0, ...init });
  target.dispatchEvent(event);
  return event;
}

describe("wiki-link decorations", () => {
  it.each([
    ["a plain link", "See [[Note]] here\n", ["wiki-bracket|[[|Note", "wiki-link|Note|Note", "wiki-bracket|]]|Note"]],
    ["an embed", "![[x]]\n", ["wiki-bracket|![[|x", "wiki-link|x|x", "wiki-bracket|]]|x"]],
    ["a target and a label", "[[a|b]]\n", ["wiki-bracket|[[|a", "wiki-link wiki-link-target|a||a", "wiki-link|b|a", "wiki-bracket|]]|a"]],
    ["inline code", "`[[x]]` and text\n", []],
    ["a link's text", "[go [[x]] now](https://example.com)\n", []],
    ["across an image", "[[a ![i](p.png) b]]\n", []],
    ["a code block", "```\n[[x]]\n```\n", []],
    [
      "two in one paragraph",
      "[[a]] and [[b]]\n",
      ["wiki-bracket|[[|a", "wiki-link|a|a", "wiki-bracket|]]|a", "wiki-bracket|[[|b", "wiki-link|b|b", "wiki-bracket|]]|b"],
    ],
    ["a square bracket inside", "[[a[b]]\n", []],
    ["text in code inside", "[[a `b` c]]\n", []],
  ])("%s", async (_name, markdown, expected) => {
    const { root } = await make(markdown);
    expect(wikiPieces(root)).toEqual(expected);
  });

  it("follow typing: a link appears when closed, goes when broken, and blocks elsewhere keep theirs", async () => {
    const { view, root } = await make("First [[a]]\n\nSecond [[b\n");
    expect(wikiPieces(root).filter((p) => p.startsWith("wiki-link|"))).toEqual(["wiki-link|a|a"]);
    const end = posOf(view, "[[b") + 3;
    view.dispatch(view.state.tr.insertText("]]", end));
    expect(wikiPieces(root).filter((p) => p.startsWith("wiki-link|"))).toEqual(["wiki-link|a|a", "wiki-link|b|b"]);
    const open = posOf(view, "[[a");
    view.dispatch(view.state.tr.delete(open, open + 1));
    expect(wikiPieces(root).filter((p) => p.startsWith("wiki-link|"))).toEqual(["wiki-link|b|b"]);
    // The same decorations as worked out afresh for the document.
    const spans = (state: EditorState) =>
      wikiLinksKey
        .getState(state)!
        .find()
        .map((d) => `${d.from}-${d.to}`)
        .sort();
    expect(spans(view.state)).toEqual(spans(EditorState.create({ doc: view.state.doc, plugins: [wikiLinksPlugin()] })));
  });
});

describe("callouts", () => {
  it.each([
    ["a tip in capitals", "> [!TIP] Use it\n", "tip", "[!TIP]"],
    ["a name in no row is a note", "> [!Whatever]\n> body\n", "note", "[!Whatever]"],
    ["a folded warning", "> [!faq]- Why\n", "warning", "[!faq]-"],
    ["an alias of caution", "> [!bug] x\n", "caution", "[!bug]"],
    ["a first text that is a link", "> [[!TIP]](https://x.y) text\n", null, null],
    ["a plain quote", "> just a quote\n", null, null],
  ])("%s", async (_name, markdown, kind, marker) => {
    const { root } = await make(markdown);
    const quote = root.querySelector("blockquote")!;
    expect(quote.classList.contains("callout")).toBe(kind !== null);
    expect(quote.getAttribute("data-callout")).toBe(kind);
    expect(root.querySelector(".callout-marker")?.textContent ?? null).toBe(marker);
  });

  it("comes and goes as the marker is typed and removed", async () => {
    const { view, root } = await make("Intro\n\n> [!NOTE] body\n");
    expect(root.querySelector("blockquote")!.dataset.callout).toBe("note");
    const at = posOf(view, "NOTE");
    view.dispatch(view.state.tr.insertText("WARNING", at, at + 4));
    expect(root.querySelector("blockquote")!.dataset.callout).toBe("warning");
    view.dispatch(view.state.tr.delete(at - 2, at - 1));
    expect(root.querySelector("blockquote")!.classList.contains("callout")).toBe(false);
    expect(root.querySelector(".callout-marker")).toBeNull();
  });
});

describe("footnotes", () => {
  const refs = (root: HTMLElement) => [...root.querySelectorAll<HTMLElement>("sup.footnote-ref")].map((el) => el.textContent);

  it("number references in order of first use; two references to one label share its number", async () => {
    const { root } = await make("A[^x] b[^y] c[^X] d[^z]\n\n[^y]: why\n\n[^x]: ex\n\n[^z]: zed\n");
    expect(refs(root)).toEqual(["1", "2", "1", "3"]);
    expect([...root.querySelectorAll(".footnote-def-label")].map((el) => el.textContent)).toEqual(["[^y]:", "[^x]:", "[^z]:"]);
  });

  it("number text appended at the end (a long document loading) as the whole document would be", async () => {
    const { view, root } = await make("A[^y] b\n\n[^y]: why\n");
    expect(refs(root)).toEqual(["1"]);
    const more = (await make("c[^z] d[^y]\n\n[^z]: zed\n\n[^y]: again\n")).view.state.doc.content;
    view.dispatch(
      view.state.tr.insert(view.state.doc.content.size, view.state.schema.nodeFromJSON({ type: "doc", content: more.toJSON() }).content),
    );
    expect(refs(root)).toEqual(["1", "2", "1"]);
    expect(footnoteNumbering(view.state).numbers).toEqual(numberFootnotes(view.state.doc).numbers);
  });

  it("hide the back link when the only reference goes, and show a reference as orphan when its definition goes", async () => {
    const { view, root } = await make("Text[^a] more[^b]\n\n[^a]: one\n\n[^b]: two\n");
    const backs = () => [...root.querySelectorAll<HTMLElement>(".footnote-backref")].map((el) => el.hidden);
    expect(backs()).toEqual([false, false]);
    const ref = firstNodePos(view, "footnote_reference");
    view.dispatch(view.state.tr.delete(ref, ref + 1));
    expect(backs()).toEqual([true, false]);
    expect(refs(root)).toEqual(["1"]);
    let defB = -1;
    view.state.doc.forEach((node, pos) => {
      if (node.type.name === "footnote_definition" && node.attrs.label === "b") defB = pos;
    });
    view.dispatch(view.state.tr.delete(defB, defB + view.state.doc.nodeAt(defB)!.nodeSize));
    expect(refs(root)).toEqual(["[^b]"]);
  });

  it("show the definition's text on hover, and the empty text for an empty one", async () => {
    const { root } = await make("A[^a] B[^b]\n\n[^a]: First   line\n    \n    second\n\n[^b]:\n");
    const [a, b] = root.querySelectorAll<HTMLElement>("sup.footnote-ref");
    mouse(a!, "mouseenter");
    expect(a!.title).toBe("First line\nsecond");
    mouse(b!, "mouseenter");
    expect(b!.title).toBe("(Empty footnote)");
  });

  it("jump from a reference to its definition and back, the caret inside each", async () => {
    const { view, root } = await make("Start[^n] text\n\nMiddle\n\n[^n]: The note\n");
    const ref = root.querySelector<HTMLElement>("sup.footnote-ref")!;
    const down = mouse(ref, "mousedown");
    expect(down.defaultPrevented).toBe(true);
    expect(view.state.selection.$from.parent.textContent).toBe("The note");
    mouse(root.querySelector(".footnote-backref")!, "mousedown");
    expect(view.state.selection.from).toBe(firstNodePos(view, "footnote_reference") + 1);
    // With a modifier the press is not a jump.
    select(view, 1);
    mouse(ref, "mousedown", { shiftKey: true });
    expect(view.state.selection.from).toBe(1);
  });
});

describe("the table of contents", () => {
  const entries = (root: HTMLElement) =>
    [...root.querySelectorAll<HTMLElement>(".toc-entry")].map((el) => `${el.style.getPropertyValue("--toc-depth")}:${el.textContent}`);

  /** The views follow once a frame. */
  const frame = () => new Promise((resolve) => setTimeout(resolve, 50));

  it("lists the headings, follows their changes, and shows the empty message without any", async () => {
    const { view, root } = await make("[TOC]\n\n## Two\n\nBody\n\n### Three\n\n##\n");
    expect(root.querySelector("nav.toc-block")?.getAttribute("aria-label")).toBe("Table of contents");
    expect(entries(root)).toEqual(["0:Two", "1:Three", "0:(Empty heading)"]);
    const first = root.querySelector(".toc-entry");
    view.dispatch(view.state.tr.insertText("x", posOf(view, "Three")));
    await frame();
    expect(entries(root)).toEqual(["0:Two", "1:xThree", "0:(Empty heading)"]);
    // The entries still standing are kept.
    expect(root.querySelector(".toc-entry")).toBe(first);
    view.dispatch(view.state.tr.insertText("# ", posOf(view, "Body")));
    view.dispatch(view.state.tr.setBlockType(posOf(view, "Body"), posOf(view, "Body"), view.state.schema.nodes.heading!, { level: 1 }));
    await frame();
    expect(entries(root)).toEqual(["1:Two", "0:# Body", "2:xThree", "1:(Empty heading)"]);
    const start = view.state.doc.child(0).nodeSize;
    view.dispatch(view.state.tr.delete(start, view.state.doc.content.size));
    await frame();
    expect(root.querySelector(".toc-empty")?.textContent).toBe("Table of contents (no headings yet)");
  });

  it("reveals the heading of a pressed entry", async () => {
    const { view, root } = await make("[TOC]\n\nText\n\n# Far\n");
    const entry = root.querySelector(".toc-entry")!;
    expect(mouse(entry, "mousedown").defaultPrevented).toBe(true);
    expect(view.state.selection.$from.parent.textContent).toBe("Far");
  });
});

describe("task items", () => {
  it("get a checkbox that toggles the item in one transaction without moving the caret", async () => {
    const { view, root } = await make("- [ ] one\n- [x] two\n- plain\n");
    const boxes = () => [...root.querySelectorAll<HTMLInputElement>("input.task-checkbox")];
    expect(boxes().map((b) => [b.checked, b.getAttribute("aria-label"), b.tabIndex])).toEqual([
      [false, "Not completed", -1],
      [true, "Completed", -1],
    ]);
    select(view, posOf(view, "plain"));
    const caret = view.state.selection.from;
    const dispatch = vi.spyOn(view, "dispatch");
    expect(mouse(boxes()[0]!, "mousedown").defaultPrevented).toBe(true);
    boxes()[0]!.click();
    expect(dispatch.mock.calls.filter(([tr]) => tr.docChanged)).toHaveLength(1);
    expect(view.state.doc.child(0).child(0).attrs.checked).toBe(true);
    expect(view.state.selection.from).toBe(caret);
    expect(boxes()[0]!.checked).toBe(true);
  });

  it("keep the other items' boxes, elements and all, when one is ticked or Enter adds an item", async () => {
    const { view, root } = await make(Array.from({ length: 30 }, (_, i) => `- [${i % 4 ? " " : "x"}] item ${i}\n`).join(""));
    const boxes = () => [...root.querySelectorAll<HTMLInputElement>("input.task-checkbox")];
    const before = boxes();
    before[10]!.click();
    const ticked = boxes();
    expect(ticked.filter((box, i) => box !== before[i])).toEqual([ticked[10]]);
    expect(ticked.map((box) => box.checked)).toEqual(before.map((_, i) => i === 10 || i % 4 === 0));
    select(view, posOf(view, "item 20") + 7);
    press(view, "Enter");
    const after = boxes();
    expect(after).toHaveLength(31);
    expect(after.filter((box) => !ticked.includes(box))).toHaveLength(1);
  });

  it("do nothing when clicked in a read-only editor", async () => {
    const { view, root } = await make("- [ ] one\n");
    view.setProps({ editable: () => false });
    const box = root.querySelector<HTMLInputElement>("input.task-checkbox")!;
    expect(box.disabled).toBe(true);
    box.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true }));
    expect(view.state.doc.child(0).child(0).attrs.checked).toBe(false);
  });

  it.each([
    ["Enter at the end of a done task", "- [x] done\n", "done", 4, [true, false], ["done", ""]],
    ["Enter at the start of a done task", "- [x] done\n", "done", 0, [false, true], ["", "done"]],
    ["Enter in the middle of an open task", "- [ ] ab\n", "ab", 1, [false, false], ["a", "b"]],
  ])("%s", async (_name, markdown, text, offset, checked, texts) => {
    const { view } = await make(markdown);
    select(view, posOf(view, text) + offset);
    expect(press(view, "Enter")).toBe(true);
    const list = view.state.doc.child(0);
    expect(list.childCount).toBe(2);
    expect([list.child(0).attrs.checked, list.child(1).attrs.checked]).toEqual(checked);
    expect([list.child(0).textContent, list.child(1).textContent]).toEqual(texts);
  });

  it("leave Enter in an empty last paragraph to the list keys", async () => {
    const { view } = await make("- [x] done\n");
    select(view, posOf(view, "done") + 4);
    press(view, "Enter");
    expect(view.state.doc.child(0).childCount).toBe(2);
    expect(view.state.selection.$from.parent.content.size).toBe(0);
    press(view, "Enter");
    // The list keys take the empty item out of the list: no third item.
    expect(view.state.doc.child(0).childCount).toBe(1);
  });
});
