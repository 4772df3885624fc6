import { describe, expect, it } from "vitest";
import { Editor, defaultValueCtx, editorViewCtx, rootCtx } from "@milkdown/kit/core";
import { parseMarkdown } from "../markdown/parseMarkdown";
import { editorSchema } from "./schema";
import { documentModel } from "./milkdown";

describe("the document model in a Milkdown editor", () => {
  it("holds a parsed document with every node and mark type", async () => {
    const markdown = [
      "---",
      "a: 1",
      "---",
      "",
      "# Title",
      "",
      "[TOC]",
      "",
      'Text *e* **s** `c` [l](/x) ~~d~~ <u>u</u> <sup>p</sup> <sub>b</sub> ==h== <span style="color: #f00">r</span> <kbd>k</kbd> $m$ ![i](i.png) x[^1] <br>',
      "soft",
      "",
      "> quote",
      "",
      "- [ ] task",
      "",
      "1. one",
      "",
      "| a |",
      "|---|",
      "| b |",
      "",
      "```js",
      "code",
      "```",
      "",
      "$$",
      "E",
      "$$",
      "",
      "***",
      "",
      "[^1]: Note.",
    ].join("\n");
    const doc = parseMarkdown(markdown)!;
    const root = document.createElement("div");
    const editor = await Editor.make()
      .config((ctx) => {
        ctx.set(rootCtx, root);
        ctx.set(defaultValueCtx, { type: "json", value: doc.toJSON() });
      })
      .use(documentModel)
      .create();
    const state = editor.action((ctx) => ctx.get(editorViewCtx).state);
    expect(state.doc.toJSON()).toEqual(doc.toJSON());
    expect(Object.keys(state.schema.nodes)).toEqual(Object.keys(editorSchema.nodes));
    expect(Object.keys(state.schema.marks)).toEqual(Object.keys(editorSchema.marks));
    await editor.destroy();
  });
});
