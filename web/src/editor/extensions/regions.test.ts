import { describe, expect, it } from "vitest";
import type { Node } from "@milkdown/kit/prose/model";
import { Fragment, Slice } from "@milkdown/kit/prose/model";
import type { Plugin, Transaction } from "@milkdown/kit/prose/state";
import { EditorState } from "@milkdown/kit/prose/state";
import { ReplaceStep } from "@milkdown/kit/prose/transform";
import type { DecorationSet } from "@milkdown/kit/prose/view";
import { parseMarkdown } from "../markdown/parseMarkdown";
import { rng } from "../../test/fixtures/sampleMarkdown";
import { replaceAll } from "../search/replace";
import { searchAll, searchKey, searchPlugin, searchState } from "../search/searchPlugin";
import { calloutsKey, calloutsPlugin } from "./callouts";
import { footnoteNumbering, footnoteNumberingPlugin } from "./footnotes";
import { changedBlocks } from "./regions";
import { taskCheckboxKey, taskCheckboxPlugin } from "./taskItems";
import { wikiLinksKey, wikiLinksPlugin } from "./wikiLinks";

const BLOCKS = [
  "A [[note]] and the fox",
  "> [!TIP] the fox here\n> more [[x|y]]",
  "- [ ] the task\n- [x] done [[z]]",
  "Plain the text",
  "> just a quote with the word",
  "## The heading [[h]]",
  "1. one\n2. the two",
  "```\nthe code [[no]]\n```",
  "A note[^a] and the fox",
  "[^a]: the note text",
  "Another[^b] and the rest",
  "Notes[^c] and[^d]",
  "[^c]: the third",
];

function sample(r: () => number, blocks: number): string {
  const out: string[] = [];
  for (let i = 0; i < blocks; i++) out.push(BLOCKS[Math.floor(r() * BLOCKS.length)]!);
  return out.join("\n\n") + "\n";
}

const plugins = (): Plugin[] => [wikiLinksPlugin(), taskCheckboxPlugin(), calloutsPlugin(), searchPlugin(), footnoteNumberingPlugin()];

/** The footnote numbering as comparable text. */
function numberingOf(state: EditorState): string {
  const { numbers, defined } = footnoteNumbering(state);
  return JSON.stringify([[...numbers], [...defined].sort()]);
}
const keys = [
  ["wiki links", wikiLinksKey],
  ["tasks", taskCheckboxKey],
  ["callouts", calloutsKey],
] as const;

/** The decorations of a set as comparable text: place, attributes and spec. */
function describeSet(set: DecorationSet): string[] {
  return set
    .find()
    .map((d) => {
      const { type } = d as unknown as { type: { attrs?: object; side?: number } };
      return `${d.from}-${d.to} ${JSON.stringify(type.attrs ?? null)} ${JSON.stringify(d.spec)}`;
    })
    .sort();
}

/** One step over the top-level blocks `first`…`last` of `doc`, putting `nodes` in their place. */
function replaceBlocks(state: EditorState, first: number, last: number, nodes: Node[]): Transaction {
  const { doc } = state;
  let from = 0;
  for (let i = 0; i < first; i++) from += doc.child(i).nodeSize;
  let to = from;
  for (let i = first; i <= last; i++) to += doc.child(i).nodeSize;
  return state.tr.step(new ReplaceStep(from, to, new Slice(Fragment.fromArray(nodes), 0, 0)));
}

/** A random change over many blocks: some rebuilt, some dropped or added, or a replace-all, or typing. */
function randomChange(state: EditorState, r: () => number, pool: Node): Transaction | null {
  const { doc } = state;
  const count = doc.childCount;
  const pick = r();
  if (pick < 0.25) {
    const found = searchAll(doc, r() < 0.5 ? "the" : "[[", true, 0, 0);
    return replaceAll(state, found.matches, ["THE", "", "the [[w]] the", "[!NOTE]"][Math.floor(r() * 4)]!)?.tr ?? null;
  }
  if (pick < 0.7) {
    // The same blocks, a random share of them swapped for others.
    const first = Math.floor(r() * count);
    const last = Math.min(count - 1, first + Math.floor(r() * 90));
    const nodes: Node[] = [];
    for (let i = first; i <= last; i++) {
      const roll = r();
      if (roll < 0.2) continue;
      if (roll < 0.5) nodes.push(pool.child(Math.floor(r() * pool.childCount)));
      else nodes.push(doc.child(i));
      if (roll > 0.9) nodes.push(pool.child(Math.floor(r() * pool.childCount)));
    }
    if (nodes.length === 0) nodes.push(pool.child(0));
    return replaceBlocks(state, first, last, nodes);
  }
  // Typing somewhere inside a text block.
  let pos = -1;
  const target = Math.floor(r() * doc.content.size);
  doc.descendants((node, at) => {
    if (pos < 0 && node.isTextblock && !node.type.spec.code && at + node.nodeSize > target)
      pos = at + 1 + Math.floor(r() * node.content.size);
    return pos < 0;
  });
  return pos < 0 ? null : state.tr.insertText(["the", "[[", "]]", "x"][Math.floor(r() * 4)]!, pos);
}

describe("decorations and matches kept over changes of many blocks", () => {
  it.each([1, 2, 3, 4])("equal those made afresh after random changes (seed %i)", (seed) => {
    const r = rng(seed);
    const pool = parseMarkdown(sample(r, 40))!;
    let state = EditorState.create({ doc: parseMarkdown(sample(r, 150))!, plugins: plugins() });
    const query = searchAll(state.doc, "the", false, 0, 0);
    state = state.apply(state.tr.setMeta(searchKey, query));
    for (let round = 0; round < 25; round++) {
      const tr = randomChange(state, r, pool);
      if (!tr) continue;
      state = state.apply(tr);
      const fresh = EditorState.create({ doc: state.doc, plugins: plugins() });
      for (const [name, key] of keys)
        expect(describeSet(key.getState(state)!), `${name}, round ${round}`).toEqual(describeSet(key.getState(fresh)!));
      expect(numberingOf(state), `footnotes, round ${round}`).toBe(numberingOf(fresh));
      expect([...searchState(state).matches], `matches round ${round}`).toEqual([...searchAll(state.doc, "the", false, 0, 0).matches]);
    }
  });
});

describe("changedBlocks", () => {
  const doc = parseMarkdown("a\n\nb\n\nc\n\nd\n")!;
  const blocks = [0, 1, 2, 3].map((i) => doc.child(i));
  const other = parseMarkdown("x\n\nyy\n")!;
  const [x, y] = [other.child(0), other.child(1)];
  it.each([
    ["nothing", blocks, []],
    ["one in the middle", [blocks[0]!, x, blocks[2]!, blocks[3]!], [[1, 1, 3, 1, 1, 3]]],
    [
      "two apart",
      [x, blocks[1]!, blocks[2]!, y],
      [
        [0, 1, 0, 0, 1, 0],
        [3, 1, 9, 3, 1, 9],
      ],
    ],
    ["one dropped", [blocks[0]!, blocks[2]!, blocks[3]!], [[1, 1, 3, 1, 0, 3]]],
    ["one added", [blocks[0]!, x, blocks[1]!, blocks[2]!, blocks[3]!], [[1, 0, 3, 1, 1, 3]]],
    ["a longer one in place of one", [blocks[0]!, y, blocks[2]!, blocks[3]!], [[1, 1, 3, 1, 1, 3]]],
  ] as [string, Node[], number[][]][])("%s", (_name, nodes, expected) => {
    const after = doc.copy(Fragment.fromArray(nodes));
    const runs = changedBlocks(doc, after).map((run) => [run.oldIndex, run.oldCount, run.oldFrom, run.newIndex, run.newCount, run.newFrom]);
    expect(runs).toEqual(expected);
  });
});

describe("a keystroke in a task item", () => {
  it.each([
    ["at the start of its text", 0],
    ["in its text", 2],
  ])("keeps its checkbox, typed %s", (_name, offset) => {
    let state = EditorState.create({ doc: parseMarkdown("- [ ] abc\n- [x] def\n")!, plugins: [taskCheckboxPlugin()] });
    let pos = -1;
    state.doc.descendants((node, at) => {
      if (node.isText && pos < 0) pos = at + offset;
      return pos < 0;
    });
    state = state.apply(state.tr.insertText("x", pos));
    expect(
      taskCheckboxKey
        .getState(state)!
        .find()
        .map((d) => d.from),
    ).toEqual([2, 10]);
  });
});
