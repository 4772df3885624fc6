import { describe, expect, it, vi } from "vitest";
import type { Node } from "@milkdown/kit/prose/model";
import { EditorState, Plugin } from "@milkdown/kit/prose/state";
import { EditorView } from "@milkdown/kit/prose/view";
import { editorSchema } from "../model/schema";
import { lastChangePlugin, lastChangeReason, reasonOf, withReason } from "../model/changeReason";
import { DirtyTracker, sameDocument } from "./dirtyTracker";

const schema = editorSchema;

function paragraph(text: string): Node {
  return schema.nodes.paragraph!.create(null, text ? schema.text(text) : null);
}

function setup(extra: Plugin[] = []) {
  const onChange = vi.fn();
  const tracker = new DirtyTracker(onChange);
  const state = EditorState.create({
    doc: schema.topNodeType.create(null, [paragraph("One")]),
    plugins: [...extra, tracker.plugin(), lastChangePlugin()],
  });
  const view = new EditorView(document.createElement("div"), { state });
  return { view, tracker, onChange };
}

describe("change reasons", () => {
  it("are typing unless set, and transactions appended by plugins inherit the reason of the one they answer", () => {
    const seen: string[] = [];
    const answer = new Plugin({
      appendTransaction: (trs, _old, state) => (trs.some((tr) => tr.docChanged) ? state.tr.insertText("!", 1) : null),
    });
    const record = new Plugin({
      appendTransaction: (trs) => {
        for (const tr of trs) seen.push(reasonOf(tr).origin);
        return null;
      },
    });
    const { view } = setup([answer, record]);
    expect(reasonOf(view.state.tr).origin).toBe("typing");
    view.dispatch(withReason(view.state.tr.insertText("x", 1), { origin: "external" }));
    expect(seen).toEqual(["external", "external"]);
    expect(lastChangeReason(view.state).origin).toBe("external");
    expect(view.state.doc.textContent).toBe("!xOne");
    view.dispatch(view.state.tr.insertText("y", 1));
    expect(lastChangeReason(view.state).origin).toBe("typing");
    view.destroy();
  });
});

describe("the dirty tracker", () => {
  it("follows edits, and takes load steps and rebases as what is on disk", () => {
    const { view, tracker, onChange } = setup();
    const end = () => view.state.doc.content.size;
    const loaded = [paragraph("Two")];
    view.dispatch(withReason(view.state.tr.insert(end(), loaded), { origin: "load", loadStep: loaded }));
    expect(tracker.isDirty(view.state)).toBe(false);
    view.dispatch(view.state.tr.insertText("x", 1));
    expect(tracker.isDirty(view.state)).toBe(true);
    // Removing the edit brings back the loaded document, appended block included.
    view.dispatch(view.state.tr.delete(1, 2));
    expect(tracker.isDirty(view.state)).toBe(false);
    view.dispatch(view.state.tr.insertText("y", 1));
    view.dispatch(withReason(view.state.tr.insertText("z", 1), { origin: "external", rebase: true }));
    expect(tracker.isDirty(view.state)).toBe(false);
    expect(onChange.mock.calls).toEqual([[true], [false], [true], [false]]);
    view.destroy();
  });

  it("takes a save's document as the baseline outside any transaction", () => {
    const { view, tracker, onChange } = setup();
    view.dispatch(view.state.tr.insertText("x", 1));
    const saved = view.state.doc;
    tracker.commit(view.state, saved);
    expect(tracker.isDirty(view.state)).toBe(false);
    view.dispatch(view.state.tr.insertText("y", 1));
    expect(tracker.isDirty(view.state)).toBe(true);
    tracker.stop();
    view.dispatch(view.state.tr.delete(1, 2));
    expect(onChange.mock.calls).toEqual([[true], [false], [true]]);
    view.destroy();
  });
});

describe("the dirty tracker after many edits", () => {
  it("says what a whole comparison with the baseline says, edit after edit", () => {
    const tracker = new DirtyTracker(() => {});
    const blocks = Array.from({ length: 12 }, (_, i) => paragraph(`Block ${i}`));
    let state = EditorState.create({ doc: schema.topNodeType.create(null, blocks), plugins: [tracker.plugin()] });
    const baseline = state.doc;
    const seen = new Set<boolean>();
    let seed = 11;
    const random = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    const starts = () => {
      const out: number[] = [];
      state.doc.forEach((child, offset) => {
        if (child.isTextblock) out.push(offset);
      });
      return out;
    };
    for (let step = 0; step < 300; step++) {
      const list = starts();
      const start = list[random(list.length)]!;
      const block = state.doc.resolve(start).nodeAfter!;
      const tr = state.tr;
      switch (random(5)) {
        case 0:
          tr.insertText("x", start + 1);
          break;
        case 1:
          if (block.content.size > 0) tr.delete(start + 1, start + 2);
          break;
        case 2:
          tr.insert(start, paragraph(""));
          break;
        case 3:
          if (state.doc.childCount > 1) tr.delete(start, start + block.nodeSize);
          break;
        default:
          // Back to the baseline, as an undo of everything would.
          tr.replaceWith(0, state.doc.content.size, baseline.content);
      }
      state = state.apply(tr);
      expect(tracker.isDirty(state)).toBe(!sameDocument(baseline, state.doc));
      seen.add(tracker.isDirty(state));
    }
    expect(seen).toEqual(new Set([true, false]));
  });
});
