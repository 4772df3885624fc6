import { afterEach, describe, expect, it } from "vitest";
import type { Node } from "@milkdown/kit/prose/model";
import { EditorState, Plugin, PluginKey } from "@milkdown/kit/prose/state";
import { Decoration, DecorationSet, EditorView } from "@milkdown/kit/prose/view";
import { editorSchema as schema } from "../model/schema";
import { BlockWindow } from "../factory/blockWindow";
import { TopLevelUpdate } from "../factory/topLevelUpdate";
import { EMPTY_SEARCH, searchAll, searchKey, searchPlugin } from "./searchPlugin";

const DOC = schema.topNodeType.create(
  null,
  Array.from({ length: 100 }, (_, i) => schema.nodes.paragraph!.create(null, schema.text(i % 40 === 7 ? `Needle ${i}` : `Paragraph ${i}`))),
);

const firstKey = new PluginKey<DecorationSet>("first-character");

/** A decoration in every block, from a plugin after the search. */
function everyBlock(): Plugin<DecorationSet> {
  return new Plugin<DecorationSet>({
    key: firstKey,
    state: {
      init: (_config, state) => {
        const found: Decoration[] = [];
        state.doc.forEach((_node, offset) => found.push(Decoration.inline(offset + 1, offset + 2, { class: "first" })));
        return DecorationSet.create(state.doc, found);
      },
      apply: (tr, set) => set.map(tr.mapping, tr.doc),
    },
    props: { decorations: (state) => firstKey.getState(state) },
  });
}

const views: EditorView[] = [];
afterEach(() => {
  for (const view of views.splice(0)) view.destroy();
  document.body.innerHTML = "";
});

function open(quick: boolean): EditorView {
  const plugins = [new BlockWindow().plugin(schema), searchPlugin(), everyBlock()];
  if (quick) plugins.push(new TopLevelUpdate().plugin());
  const dom = document.body.appendChild(document.createElement("div"));
  const view = new EditorView(dom, { state: EditorState.create({ doc: DOC, plugins }) });
  views.push(view);
  return view;
}

/** Counts the view's passes over the document's top level. */
function topLevelPasses(view: EditorView): () => number {
  const docView = (view as unknown as { docView: { updateChildren: (...args: unknown[]) => void } }).docView;
  const own = (Object.getPrototypeOf(docView) as { updateChildren: (...args: unknown[]) => void }).updateChildren;
  let count = 0;
  docView.updateChildren = function (this: unknown, ...args: unknown[]) {
    count++;
    own.apply(this, args);
  };
  return () => count;
}

describe("the search's highlight coming and going", () => {
  it("redraws only the blocks with matches, as the view's own update draws them", () => {
    const plain = open(false);
    const patched = open(true);
    const passes = topLevelPasses(patched);
    const found = (current: number) => (doc: Node) => ({ ...searchAll(doc, "Needle", true, 0, 0), current });
    // Found, the next match made current, closed.
    const steps: ((doc: Node) => unknown)[] = [found(0), found(2), () => EMPTY_SEARCH];
    for (const step of steps) {
      plain.dispatch(plain.state.tr.setMeta(searchKey, step(plain.state.doc)));
      patched.dispatch(patched.state.tr.setMeta(searchKey, step(patched.state.doc)));
      expect(patched.dom.innerHTML).toBe(plain.dom.innerHTML);
    }
    expect(plain.dom.querySelectorAll(".search-match")).toHaveLength(0);
    expect(passes()).toBe(0);
  });
});
