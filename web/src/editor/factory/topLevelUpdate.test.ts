import { describe, expect, it } from "vitest";
import type { Node } from "@milkdown/kit/prose/model";
import type { Transaction } from "@milkdown/kit/prose/state";
import { EditorState, Plugin, PluginKey, TextSelection } from "@milkdown/kit/prose/state";
import { Decoration, DecorationSet, EditorView } from "@milkdown/kit/prose/view";
import { editorSchema as schema } from "../model/schema";
import { BlockWindow } from "./blockWindow";
import { TopLevelUpdate } from "./topLevelUpdate";

function paragraph(text: string): Node {
  return schema.nodes.paragraph!.create(null, text ? schema.text(text) : null);
}

const DOC = schema.topNodeType.create(null, [
  schema.nodes.heading!.create({ level: 1 }, schema.text("Title")),
  ...Array.from({ length: 10 }, (_, i) => paragraph(`Paragraph ${i}`)),
  schema.nodes.blockquote!.create(null, [paragraph("Quoted")]),
]);

/** A view with the block window's node views, with or without the quick top-level update. */
function viewOf(quick: boolean, extra: Plugin[] = []): EditorView {
  const plugins = [new BlockWindow().plugin(schema), ...extra];
  if (quick) plugins.push(new TopLevelUpdate().plugin());
  const dom = document.createElement("div");
  document.body.appendChild(dom);
  return new EditorView(dom, { state: EditorState.create({ doc: DOC, plugins }) });
}

function start(doc: Node, index: number): number {
  let pos = 0;
  for (let i = 0; i < index; i++) pos += doc.child(i).nodeSize;
  return pos;
}

/** Counts the view's passes over the document's top level. */
function topLevelPasses(view: EditorView): () => number {
  const docView = (view as unknown as { docView: { updateChildren: (...args: unknown[]) => void } }).docView;
  const proto = Object.getPrototypeOf(docView) as { updateChildren: (...args: unknown[]) => void };
  let count = 0;
  const own = proto.updateChildren;
  docView.updateChildren = function (this: unknown, ...args: unknown[]) {
    count++;
    own.apply(this, args);
  };
  return () => count;
}

const edits: [string, (state: EditorState) => Transaction, boolean][] = [
  ["typing in a paragraph", (s) => s.tr.insertText("x", start(s.doc, 5) + 3), true],
  ["typing in the first and in the last block", (s) => s.tr.insertText("a", 2).insertText("b", start(s.doc, 11) + 2), false],
  ["typing inside a quote", (s) => s.tr.insertText("x", start(s.doc, 11) + 2), true],
  ["a mark over a word", (s) => s.tr.addMark(start(s.doc, 3) + 1, start(s.doc, 3) + 5, schema.marks.strong!.create()), true],
  // The block's own view refuses other attributes: the view draws it anew.
  ["a heading's level", (s) => s.tr.setNodeAttribute(0, "level", 3), false],
  ["a paragraph split", (s) => s.tr.split(start(s.doc, 4) + 3), false],
  ["a paragraph deleted", (s) => s.tr.delete(start(s.doc, 6), start(s.doc, 7)), false],
  [
    "a paragraph turned into a heading",
    (s) => s.tr.setBlockType(start(s.doc, 2) + 1, start(s.doc, 2) + 1, schema.nodes.heading!, { level: 2 }),
    false,
  ],
  ["the selection only", (s) => s.tr.setSelection(TextSelection.create(s.doc, start(s.doc, 8) + 2)), false],
];

const moveCaret = [
  "the caret moved to another block",
  (s: EditorState) => s.tr.setSelection(TextSelection.create(s.doc, start(s.doc, s.selection.$from.index(0) === 8 ? 3 : 8) + 2)),
] as const;

/** Inline decorations on every "Paragraph", made anew for each state: other objects, the same decorations. */
function words(): Plugin {
  return new Plugin({
    props: {
      decorations: (state) => {
        const found: Decoration[] = [];
        state.doc.descendants((node, pos) => {
          const at = node.isText ? (node.text ?? "").indexOf("Paragraph") : -1;
          if (at >= 0) found.push(Decoration.inline(pos + at, pos + at + 9, { class: "word" }));
        });
        return DecorationSet.create(state.doc, found);
      },
    },
  });
}

/** Decorations kept in the plugin's state and mapped through changes, as highlighting does. */
function mapped(): Plugin {
  return new Plugin({
    state: {
      init: (_config, state) =>
        DecorationSet.create(state.doc, [
          Decoration.inline(2, 4, { class: "hl" }),
          Decoration.node(0, state.doc.child(0).nodeSize, { class: "top" }),
        ]),
      apply: (tr, set: DecorationSet) => set.map(tr.mapping, tr.doc),
    },
    props: { decorations: (state) => mapped.key.getState(state) as DecorationSet },
  });
}
mapped.key = new PluginKey("mapped");

/** The block holding the caret is marked, or its first character, as a formula being edited is. */
function caretBlock(inside: boolean): Plugin {
  return new Plugin({
    props: {
      decorations: (state) => {
        const $from = state.selection.$from;
        if ($from.depth === 0) return DecorationSet.empty;
        const mark = inside
          ? Decoration.inline($from.start(), $from.start() + 1, { class: "first" })
          : Decoration.node($from.before(1), $from.after(1), { class: "editing" });
        return DecorationSet.create(state.doc, [mark]);
      },
    },
  });
}

/** A widget between blocks, before the caret's block. */
function widgetAtCaret(): Plugin {
  return new Plugin({
    props: {
      decorations: (state) => {
        const $from = state.selection.$from;
        const at = $from.depth === 0 ? 0 : $from.before(1);
        return DecorationSet.create(state.doc, [Decoration.widget(at, () => document.createElement("hr"))]);
      },
    },
  });
}

const decorators: [string, () => Plugin, string[]][] = [
  ["decorations made anew", words, ["typing in a paragraph", "a mark over a word", "the caret moved to another block"]],
  ["mapped decorations", () => new Plugin({ ...mapped().spec, key: mapped.key }), ["typing in a paragraph", "typing inside a quote"]],
  ["a decoration on the caret's block", () => caretBlock(false), ["the caret moved to another block"]],
  ["a decoration inside the caret's block", () => caretBlock(true), ["the caret moved to another block"]],
  ["a widget that moves", widgetAtCaret, []],
];

describe("the quick top-level update", () => {
  it.each(edits)("draws %s as the view's own update does", (_name, edit, quick) => {
    const plain = viewOf(false);
    const patched = viewOf(true);
    const passes = topLevelPasses(patched);
    for (let round = 0; round < 3; round++) {
      plain.dispatch(edit(plain.state));
      patched.dispatch(edit(patched.state));
      expect(patched.dom.innerHTML).toBe(plain.dom.innerHTML);
      expect(patched.state.doc.eq(plain.state.doc)).toBe(true);
    }
    // A change of a few blocks in place needs no pass over all of them.
    if (quick) expect(passes()).toBe(0);
    plain.destroy();
    patched.destroy();
  });

  it.each(decorators)("draws edits under %s as the view's own update does", (_name, decorator, quickEdits) => {
    for (const [name, edit] of [...edits.map(([n, e]) => [n, e] as const), moveCaret]) {
      const plain = viewOf(false, [decorator()]);
      const patched = viewOf(true, [decorator()]);
      const passes = topLevelPasses(patched);
      for (let round = 0; round < 3; round++) {
        plain.dispatch(edit(plain.state));
        patched.dispatch(edit(patched.state));
        expect(patched.dom.innerHTML, name).toBe(plain.dom.innerHTML);
      }
      if (quickEdits.includes(name)) expect(passes(), name).toBe(0);
      plain.destroy();
      patched.destroy();
    }
  });

  it("draws the decorations of more blocks than it replaces at once, when only they changed", () => {
    const key = new PluginKey<number[]>("chosen");
    // Marks the start of the blocks a transaction names, as the search highlights the blocks the window renders.
    const chosen = () =>
      new Plugin<number[]>({
        key,
        state: { init: () => [], apply: (tr, value) => (tr.getMeta(key) as number[] | undefined) ?? value },
        props: {
          decorations: (state) => {
            const found: Decoration[] = [];
            const indexes = key.getState(state)!;
            state.doc.forEach((node, offset, index) => {
              if (indexes.includes(index) && node.isTextblock) found.push(Decoration.inline(offset + 1, offset + 4, { class: "chosen" }));
            });
            return DecorationSet.create(state.doc, found);
          },
        },
      });
    const plain = viewOf(false, [chosen()]);
    const patched = viewOf(true, [chosen()]);
    const passes = topLevelPasses(patched);
    for (const indexes of [[1, 2, 3, 4, 5, 6, 7, 8, 9, 10], [0, 2, 4], []]) {
      plain.dispatch(plain.state.tr.setMeta(key, indexes));
      patched.dispatch(patched.state.tr.setMeta(key, indexes));
      expect(patched.dom.innerHTML).toBe(plain.dom.innerHTML);
      expect(patched.dom.querySelectorAll(".chosen")).toHaveLength(indexes.length);
    }
    expect(passes()).toBe(0);
    plain.destroy();
    patched.destroy();
  });

  it("takes text the user typed into the page as the view does", () => {
    const patched = viewOf(true);
    const passes = topLevelPasses(patched);
    const text = patched.dom.children[3]!.firstChild as Text;
    text.appendData("!");
    (patched as unknown as { domObserver: { flush(): void } }).domObserver.flush();
    expect(patched.state.doc.child(3).textContent).toBe("Paragraph 2!");
    patched.dispatch(patched.state.tr.insertText("?", start(patched.state.doc, 3) + 1));
    expect(patched.dom.children[3]!.textContent).toBe("?Paragraph 2!");
    expect(passes()).toBe(0);
    patched.destroy();
  });
});
