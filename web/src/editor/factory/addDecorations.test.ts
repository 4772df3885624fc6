import { describe, expect, it } from "vitest";
import type { Node } from "@milkdown/kit/prose/model";
import { Decoration, DecorationSet } from "@milkdown/kit/prose/view";
import { editorSchema as schema } from "../model/schema";
import { rng } from "../../test/fixtures/sampleMarkdown";
import { addDecorations } from "./addDecorations";

function paragraph(text: string): Node {
  return schema.nodes.paragraph!.create(null, text ? schema.text(text) : null);
}

const DOC = schema.topNodeType.create(null, [
  schema.nodes.heading!.create({ level: 1 }, schema.text("Title")),
  ...Array.from({ length: 40 }, (_, i) => paragraph(`Paragraph number ${i}`)),
  schema.nodes.blockquote!.create(null, [paragraph("Quoted one"), paragraph("Quoted two")]),
  schema.nodes.hr!.create(),
  paragraph(""),
  paragraph("Last"),
]);

/** Every decoration of `set` with what it stands for, in order. */
function listOf(set: DecorationSet): string[] {
  return set
    .find()
    .map((d) => `${d.from}-${d.to} ${JSON.stringify((d as unknown as { type: { attrs?: unknown } }).type.attrs ?? "widget")}`)
    .sort();
}

/** The decorations of what the view hands a block (a set, or a group of sets). */
function listOfSource(source: unknown): string[] {
  const out: string[] = [];
  (source as { forEachSet(f: (set: DecorationSet) => void): void }).forEachSet((set) => out.push(...listOf(set)));
  return out.sort();
}

/** Inline decorations inside and across blocks, node decorations on top-level and nested blocks, widgets anywhere. */
function randomDecorations(doc: Node, seed: number, count: number): Decoration[] {
  const r = rng(seed);
  const nodes: { pos: number; size: number }[] = [];
  doc.descendants((node, pos) => {
    if (!node.isText) nodes.push({ pos, size: node.nodeSize });
  });
  const out: Decoration[] = [];
  for (let i = 0; i < count; i++) {
    const kind = Math.floor(r() * 3);
    if (kind === 0) {
      const node = nodes[Math.floor(r() * nodes.length)]!;
      out.push(Decoration.node(node.pos, node.pos + node.size, { class: `n${i}` }));
    } else if (kind === 1) {
      const pos = Math.floor(r() * (doc.content.size + 1));
      out.push(Decoration.widget(pos, () => document.createElement("span"), { key: `w${i}` }));
    } else {
      const from = Math.floor(r() * doc.content.size);
      const to = Math.min(doc.content.size, from + 1 + Math.floor(r() * (r() < 0.2 ? 200 : 8)));
      out.push(Decoration.inline(from, to, { class: `i${i}` }));
    }
  }
  return out;
}

describe("addDecorations", () => {
  it.each([
    ["to an empty set", 1, 0],
    ["to a set with decorations of its own", 2, 150],
    ["few, to a set with decorations", 3, 40],
  ])("gives the set the library's add gives, %s", (_name, seed, existing) => {
    const base = DecorationSet.create(DOC, randomDecorations(DOC, seed + 100, existing));
    for (const count of [10, 70, 400]) {
      const added = randomDecorations(DOC, seed * 7 + count, count);
      const mine = addDecorations(base, DOC, added);
      const theirs = base.add(DOC, [...added]);
      expect(listOf(mine)).toEqual(listOf(theirs));
      // As the view reads them: block by block.
      DOC.forEach((child, offset) => {
        expect(listOfSource(mine.forChild(offset, child))).toEqual(listOfSource(theirs.forChild(offset, child)));
      });
    }
  });

  it("keeps the sets of the blocks it adds nothing to", () => {
    const base = DecorationSet.create(DOC, [Decoration.inline(3, 5, { class: "a" }), Decoration.inline(30, 33, { class: "b" })]);
    const added = Array.from({ length: 100 }, (_, i) =>
      Decoration.widget(200 + (i % 5), () => document.createElement("i"), { key: `k${i}` }),
    );
    const next = addDecorations(base, DOC, added);
    DOC.forEach((child, offset) => {
      if (offset + child.nodeSize < 200) expect(next.forChild(offset, child)).toBe(base.forChild(offset, child));
    });
  });
});
