import { describe, expect, it } from "vitest";
import examplesText from "commonmark-spec/spec.txt?raw";
import type { Attrs, Mark, MarkType, Node, NodeType } from "@milkdown/kit/prose/model";
import { generateMarkdown } from "../../test/fixtures/sampleMarkdown";
import { markdownToMdast } from "../markdown/pipeline";
import { MdastToDoc } from "./mdastToDoc";
import type { MdastNode } from "./schema";
import { editorSchema } from "./schema";

/** The converter with ProseMirror's plain calls: every node filled by `createAndFill`, every mark made anew. */
class PlainMdastToDoc extends MdastToDoc {
  protected override makeNode(type: NodeType, attrs: Attrs | undefined, content: Node[] | undefined, marks: readonly Mark[]): Node | null {
    return type.createAndFill(attrs, content, marks);
  }

  protected override mark(type: MarkType, attrs?: Attrs): Mark {
    return type.create(attrs);
  }
}

function examples(): string[] {
  const text = examplesText.replace(/\r\n?/g, "\n").replace(/^<!-- END TESTS -->(.|[\n])*/m, "");
  return [...text.matchAll(/^`{32} example\n([\s\S]*?)^\.\n/gm)].map((m) => m[1]!.replace(/→/g, "\t"));
}

function expectSameDocument(text: string): void {
  const tree = markdownToMdast(text) as unknown as MdastNode;
  const fast = new MdastToDoc(editorSchema).build(tree);
  const plain = new PlainMdastToDoc(editorSchema).build(tree);
  expect(fast.eq(plain)).toBe(true);
  expect(fast.toJSON()).toEqual(plain.toJSON());
}

describe("mdast → document gives what ProseMirror's plain calls give", () => {
  it("over the CommonMark examples", () => {
    for (const text of examples()) expectSameDocument(text);
  });

  it.each([1, 2])("over a generated document (seed %i)", (seed) => {
    expectSameDocument(generateMarkdown(64 * 1024, seed));
  });

  it("with marks nested in marks of the same type, headings, task items and aligned cells", () => {
    expectSameDocument(
      '# *a **b** <strong>c **d**</strong>*\n\n- [x] [l](/u) [l](/u "t") <u>x<u>y</u></u>\n\n| a | b |\n|:-|-:|\n| *c* | <mark>d</mark> |',
    );
  });
});
