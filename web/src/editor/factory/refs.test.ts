import { describe, expect, it } from "vitest";
import { EditorState } from "@milkdown/kit/prose/state";
import { history, undoDepth } from "@milkdown/kit/prose/history";
import { parseMarkdown } from "../markdown/parseMarkdown";
import { listRefs, rewriteRefs } from "./refs";

const markdown = [
  '![a](img/a.png) and ![b](img/b.png "t")',
  "",
  "[link **bold** run](docs/x.md) then [other](docs/y.md)",
  "",
  '<p align="center"><img src="img/a.png" width="40"> <img src=\'img/c&amp;d.png\'></p>',
  "",
  "```",
  "![not](img/code.png)",
  "```",
].join("\n");

function state(): EditorState {
  return EditorState.create({ doc: parseMarkdown(markdown)!, plugins: [history()] });
}

describe("references", () => {
  it("lists each image, HTML-image and link target once, not looking into code", () => {
    expect(listRefs(state().doc).sort()).toEqual(["docs/x.md", "docs/y.md", "img/a.png", "img/b.png", "img/c&d.png"]);
  });

  it("rewrites the mapped ones in one step outside the undo history, keeping the HTML quoting", () => {
    const before = state();
    const map = new Map([
      ["img/a.png", "assets/a.png"],
      ["img/c&d.png", "assets/c&d.png"],
      ["docs/x.md", "notes/x.md"],
      ["docs/y.md", "docs/y.md"],
    ]);
    const rewrite = rewriteRefs(before, map)!;
    // one image, one link run (across the bold part), two HTML-image sources
    expect(rewrite.count).toBe(4);
    const after = before.apply(rewrite.tr);
    expect(undoDepth(after)).toBe(0);
    expect(listRefs(after.doc).sort()).toEqual(["assets/a.png", "assets/c&d.png", "docs/y.md", "img/b.png", "notes/x.md"]);
    const html: string[] = [];
    after.doc.descendants((n) => {
      if (n.type.name === "html") html.push(n.attrs.value as string);
    });
    expect(html).toContain('<p align="center"><img src="assets/a.png" width="40"> <img src=\'assets/c&amp;d.png\'></p>');
    expect(after.doc.child(1).textContent).toBe("link bold run then other");
    expect(rewriteRefs(after, map)).toBeNull();
  });
});
