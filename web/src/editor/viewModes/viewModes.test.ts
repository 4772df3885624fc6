import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import type { Node } from "@milkdown/kit/prose/model";
import { AllSelection, EditorState, NodeSelection, TextSelection } from "@milkdown/kit/prose/state";
import type { Selection } from "@milkdown/kit/prose/state";
import { EditorView } from "@milkdown/kit/prose/view";
import { undoDepth } from "@milkdown/kit/prose/history";
import { parseMarkdown } from "../markdown/parseMarkdown";
import { editorsForTests, posOf, select, stubLayout } from "../../test/editors";
import { blocksWithMatches, focusBlock, focusModeKey } from "./focusMode";
import type { Box, CaretIntent } from "./caretRules";
import { caretPlace, chooseSide, keyIntent, sameLine } from "./caretRules";
import { centredScrollTop, typewriterKey, typewriterPlugin } from "./typewriter";
import { endClickAction, placeAtEnd } from "./endClick";
import { viewModeKey } from "./modeSwitch";

const make = editorsForTests();

beforeAll(() => stubLayout());

function doc(markdown: string): Node {
  const parsed = parseMarkdown(markdown);
  if (!parsed) throw new Error("unreadable");
  return parsed;
}

function textPos(d: Node, text: string): number {
  let found = -1;
  d.descendants((node, pos) => {
    if (found >= 0) return false;
    const at = node.isText ? node.text!.indexOf(text) : -1;
    if (at >= 0) found = pos + at;
    return true;
  });
  return found;
}

function childStart(d: Node, index: number): number {
  let pos = 0;
  for (let i = 0; i < index; i++) pos += d.child(i).nodeSize;
  return pos;
}

describe("focus mode: the focus block", () => {
  const d = doc("First one.\n\nSecond one.\n\n---\n\n- item a\n- item b\n\nLast ![pic](p.png) here.\n");
  const block = (index: number) => ({ from: childStart(d, index), to: childStart(d, index) + d.child(index).nodeSize });
  const cases: [string, () => Selection, ReturnType<typeof block> | null][] = [
    ["a caret in a paragraph", () => TextSelection.create(d, textPos(d, "one") + 1), block(0)],
    ["a selection inside one paragraph", () => TextSelection.create(d, textPos(d, "Second"), textPos(d, "Second") + 6), block(1)],
    ["a selection across two paragraphs", () => TextSelection.create(d, textPos(d, "one"), textPos(d, "Second") + 3), null],
    ["a select-all", () => new AllSelection(d), null],
    ["a selected top-level rule", () => NodeSelection.create(d, childStart(d, 2)), block(2)],
    ["a selection across two items of one list", () => TextSelection.create(d, textPos(d, "item a"), textPos(d, "item b") + 3), block(3)],
    ["a selected picture inside a paragraph", () => NodeSelection.create(d, textPos(d, " here") - 1), block(4)],
  ];
  it.each(cases)("%s", (_name, selection, expected) => {
    expect(focusBlock(d, selection())).toEqual(expected);
  });

  it("finds the blocks holding matches, each once", () => {
    const m = doc("alpha beta alpha\n\nnone here\n\nbeta\n\ngamma\n\nbeta beta\n");
    const at = (text: string, from = 0) => {
      let pos = -1;
      m.descendants((node, p) => {
        if (pos >= 0) return false;
        if (node.isText) {
          const i = node.text!.indexOf(text);
          if (i >= 0 && p + i >= from) pos = p + i;
        }
        return true;
      });
      return pos;
    };
    const b1 = at("beta");
    const b2 = at("beta", b1 + 1);
    const b3 = at("beta", b2 + 1);
    const b4 = at("beta", b3 + 1);
    const matches = Int32Array.from([b1, b1 + 4, b2, b2 + 4, b3, b3 + 4, b4, b4 + 4]);
    const span = (i: number) => ({ from: childStart(m, i), to: childStart(m, i) + m.child(i).nodeSize });
    expect(blocksWithMatches(m, matches)).toEqual([span(0), span(2), span(4)]);
    expect(blocksWithMatches(m, new Int32Array(0))).toEqual([]);
  });
});

describe("focus mode in the editor", () => {
  const classesOf = (root: HTMLElement) =>
    [...root.querySelectorAll(".ProseMirror > *")].map((el) => el.className.match(/focus-\w+/)?.[0] ?? "");

  it("marks the block being edited and those with matches, only while on and focused", async () => {
    const { editor, view, root } = await make("One apple.\n\nTwo pears.\n\nThree apples.\n\nFour.\n", {
      viewModes: { focusMode: true, typewriter: false },
    });
    select(view, posOf(view, "pears"));
    // Not focused yet: nothing is dimmed.
    expect(view.dom.classList.contains("focus-mode")).toBe(false);
    view.dispatch(view.state.tr.setMeta(focusModeKey, { focused: true }));
    expect(view.dom.classList.contains("focus-mode")).toBe(true);
    expect(classesOf(root)).toEqual(["", "focus-current", "", ""]);

    editor.search.setQuery("apple", false, { pickCurrent: false });
    expect(classesOf(root)).toEqual(["focus-match", "focus-current", "focus-match", ""]);

    // Across two blocks no block is the current one.
    select(view, posOf(view, "pears"), posOf(view, "Three") + 2);
    expect(classesOf(root)).toEqual(["focus-match", "", "focus-match", ""]);

    // Typing keeps the decorations in step; the same state reuses them.
    select(view, posOf(view, "Four"));
    view.dispatch(view.state.tr.insertText("apple "));
    expect(classesOf(root)).toEqual(["focus-match", "", "focus-match", "focus-current"]);
    const before = focusModeKey.getState(view.state)!.decorations;
    view.dispatch(view.state.tr.setMeta("noop", true));
    expect(focusModeKey.getState(view.state)!.decorations).toBe(before);

    const depth = undoDepth(view.state);
    editor.setViewModes({ focusMode: false, typewriter: false });
    expect(view.dom.classList.contains("focus-mode")).toBe(false);
    expect(classesOf(root)).toEqual(["", "", "", ""]);
    expect(undoDepth(view.state)).toBe(depth);
  });

  it("follows the editor's focus, dropping it only after the current turn", async () => {
    vi.useFakeTimers();
    try {
      const { view } = await make("One.\n\nTwo.\n", { viewModes: { focusMode: true, typewriter: false } });
      view.dom.dispatchEvent(new FocusEvent("focusin"));
      expect(focusModeKey.getState(view.state)!.focused).toBe(true);
      view.dom.dispatchEvent(new FocusEvent("focusout"));
      expect(focusModeKey.getState(view.state)!.focused).toBe(true);
      vi.runAllTimers();
      expect(focusModeKey.getState(view.state)!.focused).toBe(view.hasFocus());
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("drawn caret: key intents", () => {
  const key = (k: string, mods: Partial<Record<"shiftKey" | "ctrlKey" | "altKey" | "metaKey", boolean>> = {}) => ({
    key: k,
    shiftKey: false,
    ctrlKey: false,
    altKey: false,
    metaKey: false,
    ...mods,
  });
  const cases: [string, ReturnType<typeof key>, CaretIntent | undefined][] = [
    ["Up", key("ArrowUp"), { pointer: false, side: null }],
    ["Down", key("ArrowDown"), { pointer: false, side: null }],
    ["Page Up", key("PageUp"), { pointer: false, side: null }],
    ["Page Down", key("PageDown"), { pointer: false, side: null }],
    ["Ctrl+Left", key("ArrowLeft", { ctrlKey: true }), { pointer: false, side: null }],
    ["Alt+Right", key("ArrowRight", { altKey: true }), { pointer: false, side: null }],
    ["End", key("End"), { pointer: false, side: -1 }],
    ["Shift+End", key("End", { shiftKey: true }), { pointer: false, side: 1 }],
    ["Home", key("Home"), { pointer: false, side: 1 }],
    ["Right", key("ArrowRight"), { pointer: false, side: 1 }],
    ["a letter", key("a"), { pointer: false, side: 1 }],
    ["Ctrl+N", key("n", { ctrlKey: true }), { pointer: false, side: 1 }],
    ["Shift alone", key("Shift", { shiftKey: true }), undefined],
    ["Control alone", key("Control", { ctrlKey: true }), undefined],
  ];
  it.each(cases)("%s", (_name, event, expected) => {
    expect(keyIntent(event)).toEqual(expected);
  });
});

describe("drawn caret: side and place", () => {
  const box = (left: number, top: number, right = left + 8, bottom = top + 20): Box => ({ left, right, top, bottom });
  // A wrap: "before" ends the upper line, "after" starts the lower one.
  const upper = box(400, 40);
  const lower = box(10, 60);
  const sameRow = box(408, 40);

  const sides: [string, Box | null, Box | null, CaretIntent | null, -1 | 1 | null][] = [
    ["only a character before", upper, null, null, -1],
    ["only a character after", null, lower, null, 1],
    ["both on one line", upper, sameRow, { pointer: false, side: 1 }, -1],
    ["a wrap without intent", upper, lower, null, 1],
    ["a wrap after End", upper, lower, { pointer: false, side: -1 }, -1],
    ["a wrap after a letter", upper, lower, { pointer: false, side: 1 }, 1],
    ["a wrap after Up", upper, lower, { pointer: false, side: null }, null],
    ["a wrap, pressed on the lower line", upper, lower, { pointer: true, y: 68 }, 1],
    ["a wrap, pressed on the upper line", upper, lower, { pointer: true, y: 45 }, -1],
    ["a wrap, pressed halfway (tie)", upper, lower, { pointer: true, y: 60 }, -1],
  ];
  it.each(sides)("%s", (_name, before, after, intent, expected) => {
    expect(chooseSide(before, after, intent)).toBe(expected);
  });

  it("takes lines as one when they overlap by more than half the smaller height", () => {
    expect(sameLine(box(0, 0), box(0, 9))).toBe(true);
    expect(sameLine(box(0, 0), box(0, 10))).toBe(false);
  });

  const first = box(10, 0);
  const places: [string, Parameters<typeof caretPlace>, ReturnType<typeof caretPlace>][] = [
    ["after the character before, one pixel in", [upper, -1, first, null], { left: 407, top: 40, height: 20 }],
    ["before the character after", [lower, 1, first, null], { left: 10, top: 60, height: 20 }],
    ["not on the block's first line", [box(50, 2), 1, first, null], null],
    ["not without the block's first character", [lower, 1, null, null], null],
    ["not for a box without height", [box(10, 60, 18, 60), 1, first, null], null],
    ["not outside the clip", [upper, -1, first, box(0, 0, 300, 500)], null],
    ["inside the clip", [lower, 1, first, box(0, 0, 300, 500)], { left: 10, top: 60, height: 20 }],
  ];
  it.each(places)("places the caret %s", (_name, args, expected) => {
    expect(caretPlace(...args)).toEqual(expected);
  });
});

describe("typewriter mode", () => {
  afterEach(() => {
    document.body.innerHTML = "";
  });

  it("centres the caret within the scrollable range, rounded", () => {
    expect(centredScrollTop(100, 500, 50, 400, 2000)).toBe(350);
    expect(centredScrollTop(0, 100, 0, 400, 2000)).toBe(0);
    expect(centredScrollTop(1500, 900, 0, 400, 2000)).toBe(1600);
    expect(centredScrollTop(10, 210.6, 0, 400, 2000)).toBe(21);
  });

  /** A bare view with the plugin in a scroller 400 px high over 2000 px, the caret at `caretTop`. */
  function setup(on: boolean, reducedMotion = true) {
    const jobs: (() => void)[] = [];
    const scroller = document.createElement("div");
    scroller.style.overflowY = "auto";
    document.body.appendChild(scroller);
    Object.defineProperty(scroller, "clientHeight", { value: 400 });
    Object.defineProperty(scroller, "scrollHeight", { value: 2000 });
    scroller.getBoundingClientRect = () => new DOMRect(0, 0, 600, 400);
    const scrollTo = vi.fn();
    scroller.scrollTo = scrollTo as unknown as typeof scroller.scrollTo;
    const state = EditorState.create({
      doc: doc("One line.\n\nAnother line.\n"),
      plugins: [typewriterPlugin(on, { schedule: (run) => jobs.push(run), reducedMotion: () => reducedMotion })],
    });
    const view = new EditorView(scroller, { state });
    view.coordsAtPos = () => ({ left: 0, right: 0, top: 690, bottom: 710 });
    const flush = () => {
      for (const job of jobs.splice(0)) job();
    };
    const suppressed = () => view.someProp("handleScrollToSelection", (f) => f(view)) ?? false;
    return { view, scrollTo, flush, jobs, suppressed };
  }

  it("centres at once when switched on, and marks the editor", () => {
    const { view, scrollTo, flush } = setup(false);
    expect(view.dom.classList.contains("typewriter-mode")).toBe(false);
    view.dispatch(view.state.tr.setMeta(typewriterKey, { enabled: true }));
    expect(view.dom.classList.contains("typewriter-mode")).toBe(true);
    flush();
    expect(scrollTo).toHaveBeenCalledWith({ top: 500, behavior: "auto" });
    view.destroy();
  });

  it("centres after typing, with the editor's own scrolling held back meanwhile", () => {
    const { view, scrollTo, flush, jobs, suppressed } = setup(true);
    flush();
    scrollTo.mockClear();
    view.dom.dispatchEvent(new KeyboardEvent("keydown", { key: "x" }));
    view.dispatch(view.state.tr.insertText("x", 3));
    expect(jobs).toHaveLength(1);
    expect(suppressed()).toBe(true);
    // At most once a frame.
    view.dispatch(view.state.tr.insertText("y", 4));
    expect(jobs).toHaveLength(1);
    flush();
    expect(suppressed()).toBe(false);
    expect(scrollTo).toHaveBeenCalledTimes(1);
    view.destroy();
  });

  it("centres only the change a key press made, smoothly when near and at once when further than a view", () => {
    const { view, scrollTo, flush, jobs } = setup(true, false);
    // 500 px away: further than the 400 px view.
    flush();
    expect(scrollTo).toHaveBeenLastCalledWith({ top: 500, behavior: "auto" });
    view.dom.dispatchEvent(new KeyboardEvent("keydown", { key: "x" }));
    view.dispatch(view.state.tr.insertText("x", 3));
    flush();
    // A jump made afterwards by something else is not the typist's.
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, 8)));
    expect(jobs).toHaveLength(0);
    view.dom.dispatchEvent(new KeyboardEvent("keydown", { key: "x" }));
    view.coordsAtPos = () => ({ left: 0, right: 0, top: 490, bottom: 510 });
    view.dispatch(view.state.tr.insertText("x", 3));
    flush();
    expect(scrollTo).toHaveBeenLastCalledWith({ top: 300, behavior: "smooth" });
    view.destroy();
  });

  it("does not scroll for a selection made by pointing, nor for a difference under 2 px", () => {
    const { view, scrollTo, flush, jobs } = setup(true);
    flush();
    scrollTo.mockClear();
    view.dom.dispatchEvent(new KeyboardEvent("keydown", { key: "x" }));
    window.dispatchEvent(new MouseEvent("mousedown"));
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, 5)));
    expect(jobs).toHaveLength(0);

    view.dom.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight" }));
    view.coordsAtPos = () => ({ left: 0, right: 0, top: 191, bottom: 211 });
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, 6)));
    flush();
    expect(scrollTo).not.toHaveBeenCalled();
    view.destroy();
  });
});

describe("click below the end", () => {
  const cases: [string, string, "end" | "append"][] = [
    ["a paragraph", "Text.\n", "end"],
    ["a heading", "# Title\n", "end"],
    ["a quote", "> quoted\n", "end"],
    ["a list", "- one\n- two\n", "end"],
    ["a code block", "Text.\n\n```js\nx\n```\n", "append"],
    ["block math", "Text.\n\n$$\nx^2\n$$\n", "append"],
    ["a table", "| a | b |\n|---|---|\n| 1 | 2 |\n", "append"],
    ["a picture alone", "Text.\n\n![pic](p.png)\n", "append"],
    ["a picture with words", "Text.\n\n![pic](p.png) and words\n", "end"],
    ["a rule", "Text.\n\n---\n", "append"],
    ["a list ending in code", "- one\n\n  ```\n  x\n  ```\n", "append"],
  ];
  it.each(cases)("after %s", (_name, markdown, expected) => {
    expect(endClickAction(doc(markdown))).toBe(expected);
  });

  it("adds a paragraph after a final table without an undo step, and puts the caret in it", async () => {
    const { view } = await make("Intro.\n\n| a | b |\n|---|---|\n| 1 | 2 |\n");
    const depth = undoDepth(view.state);
    const children = view.state.doc.childCount;
    placeAtEnd(view);
    expect(view.state.doc.childCount).toBe(children + 1);
    expect(view.state.doc.lastChild!.type.name).toBe("paragraph");
    expect(view.state.selection.$head.parent).toBe(view.state.doc.lastChild);
    expect(undoDepth(view.state)).toBe(depth);
  });

  it("puts the caret at the end of a final paragraph without adding one", async () => {
    const { view } = await make("Intro.\n\nThe end.\n");
    const before = view.state.doc;
    placeAtEnd(view);
    expect(view.state.doc).toBe(before);
    expect(view.state.selection.head).toBe(before.content.size - 1);
  });

  it("answers a plain press below the last block only", async () => {
    const { view } = await make("Intro.\n\n```\ncode\n```\n");
    // Presses left to the editor ask for the place under the pointer, which jsdom cannot tell.
    view.posAtCoords = () => null;
    const press = (init: MouseEventInit) =>
      view.dom.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true, ...init }));
    // jsdom lays nothing out: every block ends at 0.
    press({ clientY: 10, ctrlKey: true });
    press({ clientY: 10, button: 2 });
    expect(view.state.doc.childCount).toBe(2);
    press({ clientY: 10 });
    expect(view.state.doc.childCount).toBe(3);
  });
});

describe("mode keys", () => {
  const ev = (code: string, extra: Partial<KeyboardEvent> = {}) =>
    ({
      code,
      ctrlKey: false,
      altKey: false,
      shiftKey: false,
      metaKey: false,
      repeat: false,
      isComposing: false,
      ...extra,
    }) as KeyboardEvent;
  it("takes F8 and F9 alone, not repeated", () => {
    expect(viewModeKey(ev("F8"))).toBe("focusMode");
    expect(viewModeKey(ev("F9"))).toBe("typewriter");
    expect(viewModeKey(ev("F9", { repeat: true }))).toBeNull();
    expect(viewModeKey(ev("F8", { ctrlKey: true }))).toBeNull();
    expect(viewModeKey(ev("F7"))).toBeNull();
  });
});
