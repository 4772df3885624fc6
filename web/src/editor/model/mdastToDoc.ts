// mdast → editor document. The schema's `parseMarkdown` runners do the work,
// driven through the same calls Milkdown's parser state offers; this driver
// looks runners up by mdast type instead of asking every node and mark type
// in turn for every mdast node, which matters for large documents. Marks work
// as a stack: closing an inner mark restores the outer ones, also one of the
// same type, and an inline node closed inside a mark keeps that mark.
//
// Large documents make hundreds of thousands of nodes, so the converter saves
// ProseMirror work that cannot change the result: attributes that only repeat
// the defaults share the type's default attributes, marks with the same
// attributes are one shared mark, and content already valid for its node is
// not run through the filling search.

import type { Attrs, MarkType, NodeType, Schema } from "@milkdown/kit/prose/model";
import { Fragment, Mark, Node } from "@milkdown/kit/prose/model";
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

interface AttrInfo {
  names: string[];
  defaults: unknown[];
  /** Every attribute has a default. */
  defaulted: boolean;
}

const attrInfoCache = new WeakMap<NodeType | MarkType, AttrInfo>();

function attrInfo(type: NodeType | MarkType): AttrInfo {
  let info = attrInfoCache.get(type);
  if (info) return info;
  const specs = type.spec.attrs ?? {};
  const names = Object.keys(specs);
  info = {
    names,
    defaults: names.map((name) => specs[name]!.default),
    defaulted: names.every((name) => "default" in specs[name]!),
  };
  attrInfoCache.set(type, info);
  return info;
}

/** `attrs`, or undefined when they only repeat the type's defaults (the type then gives its shared default attributes). */
function ownAttrs(type: NodeType | MarkType, attrs: Attrs | undefined): Attrs | undefined {
  if (!attrs) return attrs;
  const info = attrInfo(type);
  if (!info.defaulted) return attrs;
  const { names, defaults } = info;
  for (let i = 0; i < names.length; i++) {
    const given = attrs[names[i]!];
    if (given !== undefined && given !== defaults[i]) return attrs;
  }
  return undefined;
}

/** Values kept by the attribute values they were made for: one map level per attribute, in the type's order. */
type ValueTrie = Map<unknown, unknown>;

/** Where the trie keeps the value itself, in the map of the last attribute. */
const VALUE = Symbol("value");

/**
 * The map holding the value made for the attributes `attrs` give a node or
 * mark of `type` (the defaults filled in), or null when a value is not a
 * plain string, number, boolean or null (or is -0, which a map key would
 * take for 0).
 */
function attrsSlot(root: ValueTrie, type: NodeType | MarkType, attrs: Attrs): ValueTrie | null {
  const { names, defaults } = attrInfo(type);
  let map = root;
  for (let i = 0; i < names.length; i++) {
    let value = attrs[names[i]!];
    if (value === undefined) value = defaults[i];
    const kind = typeof value;
    if (value !== null && kind !== "string" && kind !== "boolean" && (kind !== "number" || Object.is(value, -0))) return null;
    let next = map.get(value) as ValueTrie | undefined;
    if (!next) map.set(value, (next = new Map()));
    map = next;
  }
  return map;
}

function trieOf<K>(tries: Map<K, ValueTrie>, key: K): ValueTrie {
  let trie = tries.get(key);
  if (!trie) tries.set(key, (trie = new Map()));
  return trie;
}

// Nodes as `NodeType.create` makes them, given attributes already computed.
const NodeClass = Node as unknown as new (type: NodeType, attrs: Attrs, content: Fragment, marks: readonly Mark[]) => Node;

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
  /** Open marks in the order opened; each frame has its own (the outer one is kept in the frame). */
  private markStack: Mark[] = [];
  /** Marks of equal type and attributes, made once. */
  private readonly markCache = new Map<MarkType, ValueTrie>();
  /** Attributes of nodes, computed once for equal type and values (nodes never change their attributes). */
  private readonly attrsCache = new Map<NodeType, ValueTrie>();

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
    const node = this.makeNode(frame.type, frame.attrs, frame.content, frame.type.isInline ? this.marks : Mark.none);
    if (!node) throw new Error(`[Quelnor] mdast conversion: invalid content for ${frame.type.name}`);
    return node;
  }

  closeNode(): this {
    const node = this.closeFrame();
    this.top().content.push(node);
    return this;
  }

  addNode(type: NodeType, attrs?: Attrs, content?: Node[]): this {
    const node = this.makeNode(type, attrs, content, type.isInline ? this.marks : Mark.none);
    if (!node) throw new Error(`[Quelnor] mdast conversion: invalid content for ${type.name}`);
    this.top().content.push(node);
    return this;
  }

  /** A node of `type`: the one `createAndFill` gives, without its search when the content fits as it is. */
  protected makeNode(type: NodeType, attrs: Attrs | undefined, content: Node[] | undefined, marks: readonly Mark[]): Node | null {
    const own = ownAttrs(type, attrs);
    const fragment = Fragment.from(content);
    if (!type.contentMatch.matchFragment(fragment)?.validEnd) return type.createAndFill(own, fragment, marks);
    const slot = own ? attrsSlot(trieOf(this.attrsCache, type), type, own) : null;
    if (!slot) return type.create(own, fragment, marks);
    const known = slot.get(VALUE) as Attrs | undefined;
    if (known) return new NodeClass(type, known, fragment, Mark.setFrom(marks));
    const node = type.create(own, fragment, marks);
    slot.set(VALUE, node.attrs);
    return node;
  }

  protected mark(type: MarkType, attrs?: Attrs): Mark {
    const own = ownAttrs(type, attrs);
    if (!own) return type.create();
    const slot = attrsSlot(trieOf(this.markCache, type), type, own);
    if (!slot) return type.create(own);
    let mark = slot.get(VALUE) as Mark | undefined;
    if (!mark) slot.set(VALUE, (mark = type.create(own)));
    return mark;
  }

  openMark(type: MarkType, attrs?: Attrs): this {
    const mark = this.mark(type, attrs);
    // The stack array is this frame's own: frames keep only the outer ones.
    this.markStack.push(mark);
    this.marks = mark.addToSet(this.marks);
    return this;
  }

  closeMark(type: MarkType): this {
    const stack = this.markStack;
    for (let i = stack.length - 1; i >= 0; i--) {
      if (stack[i]!.type === type) {
        stack.splice(i, 1);
        let marks: readonly Mark[] = Mark.none;
        for (const mark of stack) marks = mark.addToSet(marks);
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
    if (!Array.isArray(nodes)) this.run(nodes);
    else for (let i = 0; i < nodes.length; i++) this.run(nodes[i]!);
    return this;
  }

  private run(node: MdastNode): void {
    const candidates = this.dispatch.get(node.type);
    if (candidates) {
      for (let i = 0; i < candidates.length; i++) {
        const candidate = candidates[i]!;
        if (candidate.match(node)) {
          candidate.run(this, node);
          return;
        }
      }
    }
    throw new Error(`[Quelnor] mdast conversion: no node or mark for "${node.type}"`);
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
