// Node views handed to the block window: the window draws their top-level
// blocks through them, and nested ones are theirs as they are.
import { describe, expect, it } from "vitest";
import { Schema } from "@milkdown/kit/prose/model";
import type { Node } from "@milkdown/kit/prose/model";
import { EditorState } from "@milkdown/kit/prose/state";
import { EditorView } from "@milkdown/kit/prose/view";
import { BlockWindow, windowedNodeViews } from "./blockWindow";
import type { WindowedNodeView } from "./blockWindow";

const schema = new Schema({
  nodes: {
    doc: { content: "block+" },
    paragraph: { group: "block", content: "text*", toDOM: () => ["p", 0] },
    quote: { group: "block", content: "block+", toDOM: () => ["blockquote", 0] },
    code: { group: "block", content: "text*", attrs: { language: { default: "" } }, code: true, toDOM: () => ["pre", ["code", 0]] },
    text: {},
  },
});

function codeView(log: string[]) {
  return (node: Node): WindowedNodeView => {
    const dom = document.createElement("div");
    dom.className = "own-code";
    const contentDOM = document.createElement("code");
    dom.append(contentDOM);
    log.push(`create ${node.attrs.language as string}`);
    return {
      dom,
      contentDOM,
      update: (next) => {
        if (next.type !== node.type) return false;
        log.push(`update ${next.attrs.language as string}`);
        return true;
      },
      shown: () => log.push("shown"),
      destroy: () => log.push("destroy"),
    };
  };
}

describe("windowed node views", () => {
  it("draw top-level and nested blocks of their type, keep their view through an attribute change, and are destroyed with it", () => {
    const log: string[] = [];
    const code = (language: string, text: string) => schema.nodes.code!.create({ language }, schema.text(text));
    const doc = schema.nodes.doc!.create(null, [
      code("js", "let a"),
      schema.nodes.quote!.create(null, [code("py", "x = 1")]),
      schema.nodes.paragraph!.create(null, schema.text("end")),
    ]);
    const state = EditorState.create({ doc, plugins: [windowedNodeViews({ code: codeView(log) }), new BlockWindow().plugin(schema)] });
    const place = document.body.appendChild(document.createElement("div"));
    const view = new EditorView(place, { state });
    try {
      expect(view.dom.querySelectorAll(".own-code")).toHaveLength(2);
      expect(view.dom.querySelector("blockquote .own-code code")?.textContent).toBe("x = 1");
      expect(log).toEqual(["create js", "shown", "create py", "shown"]);
      log.length = 0;

      const first = view.dom.querySelector(".own-code");
      view.dispatch(view.state.tr.setNodeMarkup(0, undefined, { language: "ts" }));
      expect(view.dom.querySelector(".own-code")).toBe(first);
      expect(log).toEqual(["update ts"]);

      log.length = 0;
      view.dispatch(view.state.tr.delete(0, view.state.doc.child(0).nodeSize));
      expect(log).toContain("destroy");
      expect(view.dom.querySelectorAll(".own-code")).toHaveLength(1);
    } finally {
      view.destroy();
      place.remove();
    }
  });
});
