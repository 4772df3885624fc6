// mdast → editor document. The schema's `parseMarkdown` runners do the work,
// driven through the same calls Milkdown's parser state offers; this driver
// looks runners up by mdast type instead of asking every node and mark type
// in turn for every mdast node, which matters for large documents. Marks work
// as a stack: closing an inner mark restores the outer ones, also one of the
// same type, and an inline node closed inside a mark keeps that mark.

import type { Attrs, MarkType, Node, NodeType, Schema } from "@milkdown/kit/prose/model";
import { Mark } from "@milkdown/kit/prose/model";
import type { EditorMarkSpec, EditorNodeSpec, MdastNode, MdastReader } from "./schema";

interface Frame {
  type: NodeType;
  attrs: Attrs | undefined;
  content: Node[];
  /** Marks active outside this node. */
  outerMarks: readonly Mark[];
  outerStack: Mark[];
}

type Runner = (state: MdastReader, node: MdastNode) => void;

interface Candidate {
  match: (node: MdastNode) => boolean;
  run: Runner;
}

const dispatchCache = new WeakMap<Schema, Map<string, Candidate[]>>();

function dispatchFor(schema: Schema): Map<string, Candidate[]> {
  let table = dispatchCache.get(schema);
  if (table) return table;
  table = new Map();
  const add = (types: readonly string[], candidate: Candidate) => {
    for (const type of types) {
      let list = table!.get(type);
      if (!list) table!.set(type, (list = []));
      list.push(candidate);
    }
  };
  for (const type of Object.values(schema.nodes)) {
    const spec = type.spec as EditorNodeSpec;
    const parse = spec.parseMarkdown;
    if (parse) add(parse.types, { match: parse.match, run: (state, node) => parse.runner(state, node, type) });
  }
  for (const type of Object.values(schema.marks)) {
    const spec = type.spec as EditorMarkSpec;
    const parse = spec.parseMarkdown;
    if (parse) add(parse.types, { match: parse.match, run: (state, node) => parse.runner(state, node, type) });
  }
  dispatchCache.set(schema, table);
  return table;
}

export class MdastToDoc implements MdastReader {
  readonly schema: Schema;
  private readonly dispatch: Map<string, Candidate[]>;
  private readonly frames: Frame[] = [];
  private marks: readonly Mark[] = Mark.none;
  private markStack: Mark[] = [];

  constructor(schema: Schema) {
    this.schema = schema;
    this.dispatch = dispatchFor(schema);
  }

  private top(): Frame {
    const frame = this.frames[this.frames.length - 1];
    if (!frame) throw new Error("[Quelnor] mdast conversion: no open node");
    return frame;
  }

  openNode(type: NodeType, attrs?: Attrs): this {
    this.frames.push({ type, attrs, content: [], outerMarks: this.marks, outerStack: this.markStack });
    this.marks = Mark.none;
    this.markStack = [];
    return this;
  }

  private closeFrame(): Node {
    const frame = this.frames.pop()!;
    this.marks = frame.outerMarks;
    this.markStack = frame.outerStack;
    const node = frame.type.createAndFill(frame.attrs, frame.content, frame.type.isInline ? this.marks : Mark.none);
    if (!node) throw new Error(`[Quelnor] mdast conversion: invalid content for ${frame.type.name}`);
    return node;
  }

  closeNode(): this {
    const node = this.closeFrame();
    this.top().content.push(node);
    return this;
  }

  addNode(type: NodeType, attrs?: Attrs, content?: Node[]): this {
    const node = type.createAndFill(attrs, content, type.isInline ? this.marks : Mark.none);
    if (!node) throw new Error(`[Quelnor] mdast conversion: invalid content for ${type.name}`);
    this.top().content.push(node);
    return this;
  }

  openMark(type: MarkType, attrs?: Attrs): this {
    const mark = type.create(attrs);
    this.markStack = [...this.markStack, mark];
    this.marks = mark.addToSet(this.marks);
    return this;
  }

  closeMark(type: MarkType): this {
    const stack = this.markStack;
    for (let i = stack.length - 1; i >= 0; i--) {
      if (stack[i]!.type === type) {
        this.markStack = [...stack.slice(0, i), ...stack.slice(i + 1)];
        let marks: readonly Mark[] = Mark.none;
        for (const mark of this.markStack) marks = mark.addToSet(marks);
        this.marks = marks;
        break;
      }
    }
    return this;
  }

  addText(text: string): this {
    if (text) this.top().content.push(this.schema.text(text, this.marks));
    return this;
  }

  next(nodes: MdastNode | MdastNode[] = []): this {
    const list = Array.isArray(nodes) ? nodes : [nodes];
    for (const node of list) {
      const candidates = this.dispatch.get(node.type);
      const candidate = candidates?.find((c) => c.match(node));
      if (!candidate) throw new Error(`[Quelnor] mdast conversion: no node or mark for "${node.type}"`);
      candidate.run(this, node);
    }
    return this;
  }

  /** Runs the root and closes everything still open; returns the document. */
  build(root: MdastNode): Node {
    this.next(root);
    let doc: Node | undefined;
    while (this.frames.length > 0) {
      doc = this.closeFrame();
      if (this.frames.length > 0) this.top().content.push(doc);
    }
    if (!doc) throw new Error("[Quelnor] mdast conversion: empty result");
    return doc;
  }
}

export function mdastToDoc(schema: Schema, root: MdastNode): Node {
  return new MdastToDoc(schema).build(root);
}
