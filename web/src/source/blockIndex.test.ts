// The block index of a long text works in steps of bounded size between
// events, and shows its last complete figures until it has caught up.
import { describe, expect, it, vi } from "vitest";
import { EditorState, Text } from "@codemirror/state";
import type { ChangeSet } from "@codemirror/state";
import type { SyntaxNode } from "@lezer/common";
import { BlockIndex, CHUNK_BLOCKS, UPDATE_CHARS } from "./blockIndex";
import { headingsOf } from "./headings";
import { sourceParser } from "./language";
import { generateMarkdown, rng } from "../test/fixtures/sampleMarkdown";

/** The characters of every block counted, in order. */
const counted = vi.hoisted(() => [] as number[]);

vi.mock("./textStats", async (importOriginal) => {
  const actual = await importOriginal<typeof import("./textStats")>();
  return {
    ...actual,
    countNode: (...args: Parameters<typeof actual.countNode>) => {
      const node: SyntaxNode = args[1];
      counted.push(node.to - node.from);
      return actual.countNode(...args);
    },
  };
});

const SLICE = 8 * 1024;
const parse = (doc: Text) => sourceParser.parse(doc.sliceString(0));

/** An index whose steps run only when the test says, recording the blocks counted in each step. */
function steppedIndex() {
  const queued: (() => void)[] = [];
  let caughtUp = 0;
  const index = new BlockIndex({ onCaughtUp: () => caughtUp++, scheduler: { later: (work) => queued.push(work) }, sliceChars: SLICE });
  const steps: number[][] = [];
  /** Runs `work` as one step (an update or one queued slice) and records its blocks. */
  const asStep = (work: () => void) => {
    counted.length = 0;
    work();
    if (counted.length > 0) steps.push([...counted]);
  };
  return {
    index,
    steps,
    caughtUp: () => caughtUp,
    pending: () => queued.length > 0,
    update: (doc: Text, changes: ChangeSet | null) => asStep(() => index.update(doc, parse(doc), changes)),
    runOne: () => asStep(queued.shift()!),
    drain() {
      for (let i = 0; i < 10_000 && queued.length > 0; i++) this.runOne();
    },
  };
}

function fresh(doc: Text): BlockIndex {
  const index = new BlockIndex({ sliceChars: Infinity });
  index.update(doc, parse(doc), null);
  return index;
}

/** Every step stopped counting once it had counted a slice's worth: only its last block may reach past the slice. */
function expectBoundedSteps(steps: number[][]): void {
  for (const [i, blocks] of steps.entries()) {
    const beforeLast = blocks.slice(0, -1).reduce((a, b) => a + b, 0);
    expect(beforeLast, `step ${i}`).toBeLessThan(SLICE);
  }
}

describe("the block index of a long text", () => {
  it("is built in bounded steps, shows the last complete figures meanwhile, and tells once it has caught up", () => {
    let state = EditorState.create({ doc: generateMarkdown(300 * 1024, 5) });
    const stepped = steppedIndex();
    stepped.update(state.doc, null);
    expect(stepped.pending()).toBe(true);
    expect(stepped.index.caughtUp()).toBe(false);
    expect(stepped.index.counts()).toEqual(fresh(Text.of([""])).counts());
    // With nothing complete yet, the headings are still there at once.
    expect(stepped.index.headings()).toEqual(headingsOf(state.doc, parse(state.doc)));
    stepped.drain();
    expect(stepped.caughtUp()).toBe(1);
    expect(stepped.steps.length).toBeGreaterThan((300 * 1024) / SLICE / 2);
    expectBoundedSteps(stepped.steps);
    const first = fresh(state.doc);
    expect(stepped.index.counts()).toEqual(first.counts());
    expect(stepped.index.headings()).toEqual(first.headings());

    // A large paste in the middle: the old figures stand, the headings move with the text, until the pasted stretch is counted.
    stepped.steps.length = 0;
    const at = state.doc.lineAt(state.doc.length >> 1).from;
    const tr = state.update({ changes: { from: at, insert: `\n${generateMarkdown(100 * 1024, 9)}\n` } });
    state = tr.state;
    stepped.update(state.doc, tr.changes);
    expect(stepped.pending()).toBe(true);
    expect(stepped.index.counts()).toEqual(first.counts());
    expect(stepped.index.headings()).toEqual(first.headings().map((h) => ({ ...h, pos: tr.changes.mapPos(h.pos) })));
    stepped.drain();
    expect(stepped.caughtUp()).toBe(2);
    expectBoundedSteps(stepped.steps);
    // Only the pasted stretch (and its neighbours) was counted again.
    expect(stepped.steps.flat().reduce((a, b) => a + b, 0)).toBeLessThan(150 * 1024);
    const second = fresh(state.doc);
    expect(stepped.index.counts()).toEqual(second.counts());
    expect(stepped.index.headings()).toEqual(second.headings());
  });

  it("typing while it is built goes on from where it was, without starting over", () => {
    let state = EditorState.create({ doc: generateMarkdown(200 * 1024, 8) });
    const stepped = steppedIndex();
    stepped.update(state.doc, null);
    const pick = rng(4);
    // The typist writes at one place, now and then starting a new section.
    let caret = state.doc.lineAt(state.doc.length >> 1).to;
    for (let i = 0; i < 30 && stepped.pending(); i++) {
      stepped.runOne();
      const insert = pick() < 0.2 ? "\n\n# typed\n\n" : "word ";
      const tr = state.update({ changes: { from: caret, insert } });
      caret += insert.length;
      state = tr.state;
      stepped.update(state.doc, tr.changes);
      // Meanwhile the headings shown move along with the typing.
      for (const h of stepped.index.headings()) expect(state.doc.lineAt(h.pos).text).toContain(h.text);
    }
    stepped.drain();
    expect(stepped.caughtUp()).toBe(1);
    expectBoundedSteps(stepped.steps);
    // The whole text once, and the typed stretch again: far from a recount per keystroke.
    expect(stepped.steps.flat().reduce((a, b) => a + b, 0)).toBeLessThan(state.doc.length + 20 * 1024);
    const reference = fresh(state.doc);
    expect(stepped.index.counts()).toEqual(reference.counts());
    expect(stepped.index.headings()).toEqual(reference.headings());
  });

  it("a short edit is counted within the update itself", () => {
    let state = EditorState.create({ doc: generateMarkdown(100 * 1024, 2) });
    const stepped = steppedIndex();
    stepped.update(state.doc, null);
    stepped.drain();
    const tr = state.update({ changes: { from: state.doc.lineAt(5000).to, insert: " two words" } });
    state = tr.state;
    stepped.update(state.doc, tr.changes);
    expect(stepped.pending()).toBe(false);
    expect(stepped.index.caughtUp()).toBe(true);
    expect(stepped.index.counts()).toEqual(fresh(state.doc).counts());
  });

  it("a splice copies only the blocks of the chunks it touches, however long the list", () => {
    let state = EditorState.create({ doc: generateMarkdown(200 * 1024, 11) });
    const index = new BlockIndex({ sliceChars: Infinity });
    index.update(state.doc, parse(state.doc), null);
    const pick = rng(7);
    const edits: ((doc: Text) => { from: number; to?: number; insert: string })[] = [
      (doc) => ({ from: doc.lineAt(Math.floor(pick() * doc.length)).to, insert: "x" }),
      (doc) => ({ from: doc.lineAt(Math.floor(pick() * doc.length)).to, insert: "\n\n## new part\n\nmore words\n" }),
      (doc) => {
        const from = Math.floor(pick() * (doc.length - 3000));
        return { from, to: from + 1 + Math.floor(pick() * 3000), insert: "" };
      },
      () => ({ from: 0, insert: "# top\n\n" }),
      (doc) => ({ from: doc.length, insert: "\n\nlast words" }),
    ];
    for (let i = 0; i < 15; i++) {
      const tr = state.update({ changes: edits[i % edits.length]!(state.doc) });
      state = tr.state;
      index.update(state.doc, parse(state.doc), tr.changes);
      expect(index.caughtUp()).toBe(true);
      // At most the two chunks at the ends of the stretch are copied; the others are kept or moved whole.
      expect(index.lastSplice.copied, `edit ${i}`).toBeLessThanOrEqual(2 * CHUNK_BLOCKS);
      const reference = fresh(state.doc);
      expect(index.counts(), `edit ${i}`).toEqual(reference.counts());
      expect(index.headings(), `edit ${i}`).toEqual(reference.headings());
    }
    // The list is long enough for that to matter.
    expect(index.lastSplice.chunks).toBeGreaterThan(4);
  }, 30_000);

  it("the caller waiting on an update of a whole long text waits for one short step only", () => {
    const doc = EditorState.create({ doc: generateMarkdown(300 * 1024, 6) }).doc;
    const queued: (() => void)[] = [];
    const index = new BlockIndex({ scheduler: { later: (work) => queued.push(work) } });
    const tree = parse(doc);
    counted.length = 0;
    index.update(doc, tree, null);
    expect(counted.slice(0, -1).reduce((a, b) => a + b, 0)).toBeLessThan(UPDATE_CHARS);
    expect(queued.length).toBe(1);
  });
});
