import { beforeAll, describe, expect, it } from "vitest";
import { TextSelection } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { editorsForTests, firstNodePos, stubLayout } from "../../test/editors";
import { setLocale } from "../../i18n/translate";
import { placePreview } from "./mathPreview";

const make = editorsForTests();

beforeAll(() => {
  stubLayout();
  setLocale("en");
});

const preview = () => document.querySelector<HTMLElement>(".math-preview");
const showing = () => preview() !== null && !preview()!.hidden;

function caretIn(view: EditorView, offset: number): void {
  const pos = firstNodePos(view, "math_inline");
  view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, pos + 1 + offset)));
}

function caretAt(view: EditorView, pos: number): void {
  view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, pos)));
}

function escape(view: EditorView): boolean {
  const event = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
  view.dom.dispatchEvent(event);
  return event.defaultPrevented;
}

describe("placing the preview", () => {
  const area = { top: 0, bottom: 600, left: 0, right: 800 };
  it.each([
    ["below when it fits there", { top: 100, bottom: 120, left: 50, right: 90 }, { top: 126, left: 50, side: "below" }],
    [
      "above when it does not fit below and there is more room above",
      { top: 560, bottom: 580, left: 50, right: 90 },
      { top: 514, left: 50, side: "above" },
    ],
    ["kept inside the right edge", { top: 100, bottom: 120, left: 780, right: 790 }, { top: 126, left: 600, side: "below" }],
    ["not at all when the formula is out of view", { top: 700, bottom: 720, left: 50, right: 90 }, null],
  ])("%s", (_name, node, expected) => {
    expect(placePreview(node, area, 200, 40)).toEqual(expected);
  });
});

describe("the inline-math preview", () => {
  it("shows the formula rendered while the caret is in it and the editor has the focus", async () => {
    const { view } = await make("Area $x^2$ here\n");
    caretIn(view, 1);
    expect(showing()).toBe(false);
    view.focus();
    caretIn(view, 2);
    expect(showing()).toBe(true);
    expect(preview()!.getAttribute("aria-hidden")).toBe("true");
    expect(preview()!.querySelector(".katex")).not.toBeNull();
    expect(preview()!.style.fontSize).toBe("16px");
    caretAt(view, 2);
    expect(showing()).toBe(false);
  });

  it("renders a changed source after a moment, and shows the placeholder for a blank one", async () => {
    const { view } = await make("Area $x$ here\n");
    view.focus();
    caretIn(view, 1);
    const start = firstNodePos(view, "math_inline") + 1;
    view.dispatch(view.state.tr.delete(start, start + 1).insertText(" ", start));
    await new Promise((resolve) => setTimeout(resolve, 150));
    expect(preview()!.classList.contains("empty")).toBe(true);
    expect(preview()!.textContent).toBe("Math");
  });

  it("hides on Escape until the caret leaves the formula and comes back", async () => {
    const { view } = await make("Area $x^2$ here\n");
    view.focus();
    caretIn(view, 1);
    expect(escape(view)).toBe(true);
    expect(showing()).toBe(false);
    caretIn(view, 2);
    expect(showing()).toBe(false);
    caretAt(view, 2);
    caretIn(view, 1);
    expect(showing()).toBe(true);
  });
});
