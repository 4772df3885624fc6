import { afterEach, describe, expect, it, vi } from "vitest";
import type { Node } from "@milkdown/kit/prose/model";
import { EditorState, TextSelection } from "@milkdown/kit/prose/state";
import { history, undo } from "@milkdown/kit/prose/history";
import { EditorView } from "@milkdown/kit/prose/view";
import { parseMarkdown } from "../markdown/parseMarkdown";
import { applyBlockDiff, dispatchBlockDiff } from "./blockDiff";
import { externalChangeKey, externalChangePlugin, externalChangeState, scheduleHighlightFade } from "./highlight";
import { structurallyEqual } from "./structurallyEqual";

function doc(markdown: string): Node {
  const parsed = parseMarkdown(markdown);
  if (!parsed) throw new Error("unreadable");
  return parsed;
}

const views: EditorView[] = [];

function viewOf(markdown: string, caret?: number): EditorView {
  const d = doc(markdown);
  let state = EditorState.create({ doc: d, plugins: [history(), externalChangePlugin()] });
  if (caret !== undefined) state = state.apply(state.tr.setSelection(TextSelection.create(d, caret)));
  const view = new EditorView(document.body.appendChild(document.createElement("div")), { state });
  views.push(view);
  return view;
}

function setHidden(hidden: boolean): void {
  Object.defineProperty(document, "visibilityState", { value: hidden ? "hidden" : "visible", configurable: true });
}

afterEach(() => {
  for (const view of views.splice(0)) view.destroy();
  setHidden(false);
  vi.useRealTimers();
});

describe("structurallyEqual", () => {
  const heading = (id: string) => doc("# Title\n").firstChild!.type.create({ level: 1, id }, doc("# Title\n").firstChild!.content);
  it.each<[string, () => [Node, Node], boolean]>([
    ["headings differing only in id", () => [heading("a"), heading("b")], true],
    ["tight and loose lists", () => [doc("- a\n- b\n").firstChild!, doc("- a\n\n- b\n").firstChild!], true],
    ["bullet and ordered lists", () => [doc("- a\n").firstChild!, doc("1. a\n").firstChild!], false],
    ["task states", () => [doc("- [ ] a\n").firstChild!, doc("- [x] a\n").firstChild!], false],
    ["link targets", () => [doc("[a](x)\n").firstChild!, doc("[a](y)\n").firstChild!], false],
    ["emphasis markers", () => [doc("*a*\n").firstChild!, doc("_a_\n").firstChild!], false],
    ["code languages", () => [doc("```js\nx\n```\n").firstChild!, doc("```ts\nx\n```\n").firstChild!], false],
    ["texts", () => [doc("abc\n").firstChild!, doc("abd\n").firstChild!], false],
  ])("%s", (_name, pair, equal) => {
    const [a, b] = pair();
    expect(structurallyEqual(a, b)).toBe(equal);
  });
});

describe("applyBlockDiff", () => {
  it("gives no transaction when nothing changed", () => {
    const view = viewOf("# A\n\nB\n\n- c\n");
    const { tr, result } = applyBlockDiff(view.state, doc("# A\n\nB\n\n- c\n"));
    expect(tr).toBeNull();
    expect(result.changed).toBeNull();
    expect(result.doc).toBe(view.state.doc);
  });

  it("appends a paragraph: only it is highlighted, the caret stays, undo removes exactly it", () => {
    const view = viewOf("One.\n\nTwo.\n", 3);
    const [one, two] = [view.state.doc.child(0), view.state.doc.child(1)];
    const { tr, result } = applyBlockDiff(view.state, doc("One.\n\nTwo.\n\nThree.\n"));
    dispatchBlockDiff(view, tr!, result);
    expect(view.state.doc.child(0)).toBe(one);
    expect(view.state.doc.child(1)).toBe(two);
    expect(view.state.selection.head).toBe(3);
    const state = externalChangeState(view.state);
    expect(state.spots).toEqual([{ from: one.nodeSize + two.nodeSize, to: view.state.doc.content.size }]);
    expect([...view.dom.querySelectorAll(".external-change")].map((el) => el.textContent)).toEqual(["Three."]);
    undo(view.state, view.dispatch);
    expect(view.state.doc.childCount).toBe(2);
    expect(view.state.doc.child(1)).toBe(two);
  });

  it("moves a caret inside a replaced block to the same index and offset, clamped to the new block", () => {
    const view = viewOf("Keep.\n\nA long paragraph.\n\nEnd.\n", 7 + 15);
    const { tr } = applyBlockDiff(view.state, doc("Keep.\n\nShort.\n\nEnd.\n"));
    view.dispatch(tr!);
    const { $head } = view.state.selection;
    expect($head.index(0)).toBe(1);
    expect($head.parentOffset).toBe("Short.".length);
  });

  it("reports a deletion as an empty change with nothing to highlight", () => {
    const view = viewOf("A.\n\nB.\n\nC.\n", 5);
    const { tr, result } = applyBlockDiff(view.state, doc("A.\n\nC.\n"));
    expect(result.start).toBe(1);
    expect(result.oldEnd).toBe(2);
    expect(result.changed).toEqual({ from: 4, to: 4 });
    view.dispatch(tr!);
    expect(view.state.doc.textContent).toBe("A.C.");
    expect(view.state.selection.$head.index(0)).toBe(1);
    expect(externalChangeState(view.state).spots).toEqual([]);
  });
});

describe("the external-change highlight", () => {
  it("holds a change made while hidden and lights it when shown, then fades it", () => {
    vi.useFakeTimers();
    setHidden(true);
    const view = viewOf("A.\n");
    const { tr, result } = applyBlockDiff(view.state, doc("A.\n\nB.\n"));
    dispatchBlockDiff(view, tr!, result);
    scheduleHighlightFade(view, () => true);
    expect(externalChangeState(view.state).held).toBe(true);
    expect(view.dom.querySelector(".external-change")).toBeNull();
    vi.advanceTimersByTime(5_000);
    expect(view.dom.querySelector(".external-change")).toBeNull();

    setHidden(false);
    document.dispatchEvent(new Event("visibilitychange"));
    expect(view.dom.querySelector(".external-change")?.textContent).toBe("B.");
    vi.advanceTimersByTime(1_499);
    expect(view.dom.querySelector(".external-change")).not.toBeNull();
    vi.advanceTimersByTime(1);
    expect(view.dom.querySelector(".external-change")).toBeNull();
    expect(externalChangeState(view.state).spots).toHaveLength(1);
    undo(view.state, view.dispatch);
    expect(view.state.doc.childCount).toBe(1);
  });

  it("lets a later change keep its full lifetime", () => {
    vi.useFakeTimers();
    const view = viewOf("A.\n");
    const apply = (text: string) => {
      const { tr, result } = applyBlockDiff(view.state, doc(text));
      dispatchBlockDiff(view, tr!, result);
      scheduleHighlightFade(view, () => true);
    };
    apply("A.\n\nB.\n");
    vi.advanceTimersByTime(1_000);
    apply("A.\n\nB.\n\nC.\n");
    vi.advanceTimersByTime(1_000);
    expect(view.dom.querySelector(".external-change")?.textContent).toBe("C.");
    vi.advanceTimersByTime(500);
    expect(view.dom.querySelector(".external-change")).toBeNull();
  });

  it.each([
    ["shown", false],
    ["hidden", true],
  ])("does nothing more once cancelled, the window %s", (_name, hidden) => {
    vi.useFakeTimers();
    setHidden(hidden);
    const view = viewOf("A.\n");
    const { tr, result } = applyBlockDiff(view.state, doc("A.\n\nB.\n"));
    dispatchBlockDiff(view, tr!, result);
    const cancel = scheduleHighlightFade(view, () => true);
    const state = view.state;
    cancel();
    setHidden(false);
    document.dispatchEvent(new Event("visibilitychange"));
    vi.advanceTimersByTime(5_000);
    expect(view.state).toBe(state);
  });

  it("adds held ranges to held spots in order and drops spots that collapse", () => {
    const view = viewOf("A.\n\nB.\n\nC.\n");
    const send = (meta: unknown) => view.dispatch(view.state.tr.setMeta(externalChangeKey, meta));
    send({ mark: [{ from: 8, to: 12 }], hold: true });
    send({ mark: [{ from: 0, to: 4 }], hold: true });
    expect(externalChangeState(view.state).spots).toEqual([
      { from: 0, to: 4 },
      { from: 8, to: 12 },
    ]);
    view.dispatch(view.state.tr.delete(0, 4));
    expect(externalChangeState(view.state).spots).toEqual([{ from: 4, to: 8 }]);
    send({ reveal: true });
    expect([...view.dom.querySelectorAll(".external-change")].map((el) => el.textContent)).toEqual(["C."]);
  });
});
