import { describe, expect, it } from "vitest";
import { Schema } from "@milkdown/kit/prose/model";
import type { Node } from "@milkdown/kit/prose/model";
import { EditorState, PluginKey } from "@milkdown/kit/prose/state";
import type { Transaction } from "@milkdown/kit/prose/state";
import { Decoration } from "@milkdown/kit/prose/view";
import type { DecorationSet } from "@milkdown/kit/prose/view";
import { blockDecorator, REBUILD } from "./blockDecorator";

const schema = new Schema({
  nodes: {
    doc: { content: "block+" },
    paragraph: { group: "block", content: "text*" },
    quote: { group: "block", content: "block+" },
    text: {},
  },
});

const p = (text: string) => schema.nodes.paragraph!.create(null, text ? schema.text(text) : null);
const quote = (...children: Node[]) => schema.nodes.quote!.create(null, children);

/** A decorator that marks every top-level block's first character and logs which blocks it visits. */
function setup(...blocks: Node[]) {
  const key = new PluginKey<DecorationSet>("test-decorator");
  const visited: string[] = [];
  const plugin = blockDecorator({
    key,
    visit: (block, pos, sink) => {
      visited.push(block.textContent);
      if (block.textContent.length > 0) {
        const start = block.type.name === "quote" ? pos + 2 : pos + 1;
        sink.add(Decoration.inline(start, start + 1, { class: block.textContent }));
      }
    },
  });
  let state = EditorState.create({ doc: schema.nodes.doc!.create(null, blocks), plugins: [plugin] });
  return {
    visited,
    apply(make: (state: EditorState) => Transaction) {
      visited.length = 0;
      state = state.apply(make(state));
      return state;
    },
    classes: () =>
      key
        .getState(state)!
        .find()
        .map((d) => (d as unknown as { type: { attrs: { class: string } } }).type.attrs.class)
        .sort(),
  };
}

describe("blockDecorator", () => {
  it("visits the whole document at creation", () => {
    const d = setup(p("one"), p("two"), quote(p("three")));
    expect(d.visited).toEqual(["one", "two", "three"]);
    expect(d.classes()).toEqual(["one", "three", "two"]);
  });

  it.each<[string, (state: EditorState) => Transaction, string[]]>([
    ["typing in a paragraph", (s) => s.tr.insertText("X", 7), ["tXwo"]],
    ["typing in a nested block", (s) => s.tr.insertText("X", 13), ["tXhree"]],
    ["joining two blocks", (s) => s.tr.delete(4, 6), ["onetwo"]],
    ["a meta without a change", (s) => s.tr.setMeta("x", 1), []],
  ])("%s visits only the top-level blocks it touched", (_what, make, expected) => {
    const d = setup(p("one"), p("two"), quote(p("three")), p("four"));
    d.apply(make);
    expect(d.visited).toEqual(expected);
  });

  it("replaces the decorations of the visited blocks and keeps the others'", () => {
    const d = setup(p("one"), p("two"), p("three"));
    d.apply((s) => s.tr.insertText("X", 7));
    expect(d.classes()).toEqual(["one", "tXwo", "three"]);
    d.apply((s) => s.tr.delete(0, 5));
    // At most the block beside the deletion (where the content comparison sees a difference).
    expect(d.visited.length).toBeLessThanOrEqual(1);
    expect(d.classes()).toEqual(["tXwo", "three"]);
  });

  it("visits everything again for the rebuild meta", () => {
    const key = new PluginKey<DecorationSet>("rebuilt");
    const visited: string[] = [];
    const plugin = blockDecorator({ key, visit: (block) => visited.push(block.textContent) });
    const state = EditorState.create({ doc: schema.nodes.doc!.create(null, [p("a"), p("b")]), plugins: [plugin] });
    visited.length = 0;
    state.apply(state.tr.setMeta(key, REBUILD));
    expect(visited).toEqual(["a", "b"]);
  });
});
