// Footnotes: references drawn as their numbers (in the order referenced
// footnotes first appear), definitions with their label and a link back to
// the first reference, and jumps between the two. The numbering is worked
// out again only for changes that may move it; when it changes, every
// footnote view of the editor is drawn again.

import type { Node, Slice } from "@milkdown/kit/prose/model";
import type { EditorState, Transaction } from "@milkdown/kit/prose/state";
import { Plugin, PluginKey } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { ReplaceStep } from "@milkdown/kit/prose/transform";
import { translate } from "../../i18n/translate";
import { windowedNodeViews } from "../factory/blockWindow";
import type { WindowedNodeView, WindowedViewConstructor } from "../factory/blockWindow";
import { footnoteKey } from "../model/footnotes";
import { findNode, jumpTo } from "./jump";
import { changedBlocks } from "./regions";

export interface FootnoteNumbering {
  /** Number of each referenced key that has a definition. */
  numbers: ReadonlyMap<string, number>;
  /** Keys that have a definition. */
  defined: ReadonlySet<string>;
  /** Grows whenever the numbers or the defined keys change. */
  version: number;
  /** The referenced keys in document order (with repeats), for numbering text appended at the end. */
  referenced: readonly string[];
}

export const footnotesKey = new PluginKey<FootnoteNumbering>("quelnor-footnotes");

const FOOTNOTE_TYPES = new Set(["footnote_reference", "footnote_definition"]);

type Numbering = Omit<FootnoteNumbering, "version">;

/** Adds the footnote nodes of `node`'s descendants to `defined` and `referenced` (not into code). */
function collect(node: { descendants(f: (node: Node) => boolean): void }, defined: Set<string>, referenced: string[]): void {
  node.descendants((child) => {
    const name = child.type.name;
    if (name === "footnote_definition") defined.add(footnoteKey(child.attrs.label as string));
    else if (name === "footnote_reference") referenced.push(footnoteKey(child.attrs.label as string));
    return !child.type.spec.code;
  });
}

function numbered(defined: Set<string>, referenced: string[]): Numbering {
  const numbers = new Map<string, number>();
  for (const key of referenced) if (defined.has(key) && !numbers.has(key)) numbers.set(key, numbers.size + 1);
  return { numbers, defined, referenced };
}

/** The numbering of `doc` (one walk, not into code). */
export function numberFootnotes(doc: Node): Numbering {
  const defined = new Set<string>();
  const referenced: string[] = [];
  collect(doc, defined, referenced);
  return numbered(defined, referenced);
}

/** The footnote keys a top-level block defines and references, in order. */
interface BlockFootnotes {
  defined: readonly string[];
  referenced: readonly string[];
}

const NO_FOOTNOTES: BlockFootnotes = Object.freeze({ defined: [], referenced: [] });

/** Per top-level block: a change that rebuilt many blocks numbers again from those it left alone and the new ones. */
const blockFootnotes = new WeakMap<Node, BlockFootnotes>();

function footnotesOfBlock(block: Node): BlockFootnotes {
  let found = blockFootnotes.get(block);
  if (!found) {
    const defined = new Set<string>();
    const referenced: string[] = [];
    collect({ descendants: (f) => f(block) && block.descendants(f) }, defined, referenced);
    found = defined.size === 0 && referenced.length === 0 ? NO_FOOTNOTES : { defined: [...defined], referenced };
    blockFootnotes.set(block, found);
  }
  return found;
}

/** The numbering of `doc` from its top-level blocks' footnotes, remembered per block: as `numberFootnotes` gives it. */
function numberByBlocks(doc: Node): Numbering {
  const defined = new Set<string>();
  const referenced: string[] = [];
  doc.forEach((block) => {
    const found = footnotesOfBlock(block);
    if (found === NO_FOOTNOTES) return;
    for (const key of found.defined) defined.add(key);
    for (const key of found.referenced) referenced.push(key);
  });
  return numbered(defined, referenced);
}

/**
 * The numbering after `tr` when all it did was append text at the end of the
 * document (as a long document's loading does): the appended footnotes join
 * the known ones, without walking the whole document again. Null otherwise.
 */
function numberAppended(tr: Transaction, before: Numbering): Numbering | null {
  const defined = new Set(before.defined);
  const referenced = [...before.referenced];
  for (let i = 0; i < tr.steps.length; i++) {
    const step = tr.steps[i]!;
    if (!(step instanceof ReplaceStep)) return null;
    const { from, to, slice } = step as unknown as { from: number; to: number; slice: { content: Node["content"] } };
    if (from !== to || to !== tr.docs[i]!.content.size) return null;
    collect(slice.content, defined, referenced);
  }
  return numbered(defined, referenced);
}

function holdsFootnote(fragmentOwner: { descendants(f: (node: Node) => boolean): void }): boolean {
  let found = false;
  fragmentOwner.descendants((node) => {
    if (FOOTNOTE_TYPES.has(node.type.name)) found = true;
    return !found;
  });
  return found;
}

/** Whether `doc` has a footnote node wholly inside from..to. */
function footnoteBetween(doc: Node, from: number, to: number): boolean {
  if (from >= to) return false;
  const $from = doc.resolve(from);
  // Within one text block only its inline nodes need a look (the common case: text deleted).
  if ($from.parent.inlineContent && to <= $from.end()) {
    let found = false;
    $from.parent.nodesBetween($from.parentOffset, $from.parentOffset + (to - from), (node) => {
      if (node.type.name === "footnote_reference") found = true;
      return !found;
    });
    return found;
  }
  let found = false;
  doc.nodesBetween(from, to, (node, pos) => {
    if (found) return false;
    if (FOOTNOTE_TYPES.has(node.type.name) && pos >= from && pos + node.nodeSize <= to) found = true;
    return !found;
  });
  return found;
}

/** A step putting more top-level blocks than this in place is looked at by the blocks the change replaced. */
const WIDE_STEP = 64;

/** Whether a top-level block is or holds a footnote node, remembered per block. */
function holdsFootnoteBlock(block: Node): boolean {
  return footnotesOfBlock(block) !== NO_FOOTNOTES;
}

/**
 * Whether a footnote node is in a top-level block `tr` replaced, before or
 * after: the footnotes of the blocks it left the same objects keep their order.
 */
function replacedBlocksHoldFootnote(tr: Transaction): boolean {
  for (const run of changedBlocks(tr.before, tr.doc)) {
    for (let i = run.oldIndex; i < run.oldIndex + run.oldCount; i++) if (holdsFootnoteBlock(tr.before.child(i))) return true;
    for (let i = run.newIndex; i < run.newIndex + run.newCount; i++) if (holdsFootnoteBlock(tr.doc.child(i))) return true;
  }
  return false;
}

/** Whether a step of `tr` puts many top-level blocks in place (a replace-all writes runs of whole blocks, most of them the same objects). */
function isWide(tr: Transaction): boolean {
  return tr.steps.some((step) => step instanceof ReplaceStep && (step as unknown as { slice: Slice }).slice.content.childCount > WIDE_STEP);
}

/** Whether `tr` may change the numbering: a step other than a plain replace, or one that removes or adds a footnote node. */
export function mayRenumber(tr: Transaction): boolean {
  if (!tr.docChanged) return false;
  if (isWide(tr)) return replacedBlocksHoldFootnote(tr);
  for (let i = 0; i < tr.steps.length; i++) {
    const step = tr.steps[i]!;
    if (!(step instanceof ReplaceStep)) return true;
    const { from, to, slice } = step as unknown as { from: number; to: number; slice: { content: Node["content"] } };
    if (holdsFootnote(slice.content)) return true;
    if (footnoteBetween(tr.docs[i]!, from, to)) return true;
  }
  return false;
}

function sameNumbering(a: Numbering, b: Numbering): boolean {
  if (a.numbers.size !== b.numbers.size || a.defined.size !== b.defined.size) return false;
  for (const [key, n] of b.numbers) if (a.numbers.get(key) !== n) return false;
  for (const key of b.defined) if (!a.defined.has(key)) return false;
  return true;
}

export function footnoteNumbering(state: EditorState): FootnoteNumbering {
  return footnotesKey.getState(state) ?? { numbers: new Map(), defined: new Set(), version: 0, referenced: [] };
}

interface FootnoteView {
  refresh(): void;
}

const viewsOf = new WeakMap<EditorView, Set<FootnoteView>>();

function register(view: EditorView, footnoteView: FootnoteView): () => void {
  let set = viewsOf.get(view);
  if (!set) viewsOf.set(view, (set = new Set()));
  set.add(footnoteView);
  return () => set.delete(footnoteView);
}

export function footnoteNumberingPlugin(): Plugin<FootnoteNumbering> {
  return new Plugin<FootnoteNumbering>({
    key: footnotesKey,
    state: {
      init: (_config, state) => ({ ...numberByBlocks(state.doc), version: 0 }),
      apply: (tr, value) => {
        if (!mayRenumber(tr)) return value;
        const next = numberAppended(tr, value) ?? (isWide(tr) ? numberByBlocks(tr.doc) : numberFootnotes(tr.doc));
        return sameNumbering(value, next) ? { ...value, referenced: next.referenced } : { ...next, version: value.version + 1 };
      },
    },
    view: () => ({
      update: (view, previous) => {
        if (footnoteNumbering(view.state).version === footnoteNumbering(previous).version) return;
        for (const footnoteView of viewsOf.get(view) ?? []) footnoteView.refresh();
      },
    }),
  });
}

/** The text of the definition of `key`: each text block's text, blanks collapsed, one line each. */
export function definitionText(doc: Node, key: string): string {
  const found = findNode(doc, "footnote_definition", (node) => footnoteKey(node.attrs.label as string) === key);
  if (!found) return "";
  const lines: string[] = [];
  found.node.descendants((node) => {
    if (!node.isTextblock) return true;
    const text = node.textContent.replace(/\s+/g, " ").trim();
    if (text !== "") lines.push(text);
    return false;
  });
  return lines.join("\n");
}

const plainPrimary = (event: MouseEvent) => event.button === 0 && !event.ctrlKey && !event.metaKey && !event.altKey && !event.shiftKey;

const isMouse = (event: Event) => event.type.startsWith("mouse") || event.type === "click" || event.type === "dblclick";

/** A reference: its number, or "[^label]" while its label has no definition. */
class ReferenceView implements WindowedNodeView {
  readonly dom: HTMLElement;
  private readonly unregister: () => void;
  private key: string;

  constructor(
    private node: Node,
    private readonly view: EditorView,
  ) {
    const dom = document.createElement("sup");
    dom.className = "footnote-ref";
    dom.contentEditable = "false";
    dom.dataset.type = "footnote_reference";
    this.dom = dom;
    this.key = footnoteKey(node.attrs.label as string);
    this.draw();
    this.unregister = register(view, this);
    dom.addEventListener("mouseenter", () => {
      if (this.number() !== undefined) dom.title = definitionText(this.view.state.doc, this.key) || translate("editor.footnoteEmpty");
    });
    dom.addEventListener("mousedown", (event) => {
      if (this.number() === undefined || !plainPrimary(event)) return;
      event.preventDefault();
      this.jump();
    });
  }

  private number(): number | undefined {
    return footnoteNumbering(this.view.state).numbers.get(this.key);
  }

  private draw(): void {
    const label = this.node.attrs.label as string;
    const number = this.number();
    this.dom.dataset.label = label;
    this.dom.classList.toggle("footnote-ref-orphan", number === undefined);
    this.dom.textContent = number === undefined ? `[^${label}]` : String(number);
    if (number === undefined) this.dom.removeAttribute("title");
  }

  private jump(): void {
    const found = findNode(this.view.state.doc, "footnote_definition", (node) => footnoteKey(node.attrs.label as string) === this.key);
    if (found) jumpTo(this.view, found.pos + 1, found.pos);
  }

  refresh(): void {
    this.draw();
  }

  update(node: Node): boolean {
    if (node.type !== this.node.type) return false;
    this.node = node;
    this.key = footnoteKey(node.attrs.label as string);
    this.draw();
    return true;
  }

  /** Mouse events on a numbered reference are its own. */
  stopEvent(event: Event): boolean {
    return isMouse(event) && this.number() !== undefined;
  }

  ignoreMutation(): boolean {
    return true;
  }

  destroy(): void {
    this.unregister();
  }
}

/** A definition: its label, its content, and the link back to its first reference. */
class DefinitionView implements WindowedNodeView {
  readonly dom: HTMLElement;
  readonly contentDOM: HTMLElement;
  private readonly label: HTMLElement;
  private readonly back: HTMLElement;
  private readonly unregister: () => void;

  constructor(
    private node: Node,
    private readonly view: EditorView,
  ) {
    const dom = document.createElement("div");
    dom.className = "footnote-def";
    dom.dataset.type = "footnote_definition";
    this.label = document.createElement("span");
    this.label.className = "footnote-def-label";
    this.label.contentEditable = "false";
    this.contentDOM = document.createElement("div");
    this.contentDOM.className = "footnote-def-body";
    this.back = document.createElement("a");
    this.back.className = "footnote-backref";
    this.back.contentEditable = "false";
    this.back.setAttribute("role", "link");
    this.back.textContent = "\u21a9";
    const text = translate("editor.footnoteBack");
    this.back.title = text;
    this.back.setAttribute("aria-label", text);
    this.back.addEventListener("mousedown", (event) => {
      if (event.button !== 0) return;
      event.preventDefault();
      this.jumpBack();
    });
    dom.append(this.label, this.contentDOM, this.back);
    this.dom = dom;
    this.draw();
    this.unregister = register(view, this);
  }

  private key(): string {
    return footnoteKey(this.node.attrs.label as string);
  }

  private draw(): void {
    const label = this.node.attrs.label as string;
    this.dom.dataset.label = label;
    this.label.textContent = `[^${label}]:`;
    this.back.hidden = !footnoteNumbering(this.view.state).numbers.has(this.key());
  }

  private jumpBack(): void {
    const key = this.key();
    const found = findNode(this.view.state.doc, "footnote_reference", (node) => footnoteKey(node.attrs.label as string) === key);
    if (found) jumpTo(this.view, found.pos + 1, found.pos);
  }

  refresh(): void {
    this.draw();
  }

  update(node: Node): boolean {
    if (node.type !== this.node.type) return false;
    const relabelled = node.attrs.label !== this.node.attrs.label;
    this.node = node;
    if (relabelled) this.draw();
    return true;
  }

  stopEvent(event: Event): boolean {
    const target = event.target;
    return target instanceof globalThis.Node && (this.label.contains(target) || this.back.contains(target));
  }

  ignoreMutation(mutation: MutationRecord | { type: "selection"; target: globalThis.Node }): boolean {
    if (mutation.type === "selection") return false;
    return !this.contentDOM.contains(mutation.target);
  }

  destroy(): void {
    this.unregister();
  }
}

const referenceView: WindowedViewConstructor = (node, view) => new ReferenceView(node, view);
const definitionView: WindowedViewConstructor = (node, view) => new DefinitionView(node, view);

/** The views of references and definitions, drawn through the block window. */
export function footnoteViewsPlugin(): Plugin {
  return windowedNodeViews({ footnote_reference: referenceView, footnote_definition: definitionView });
}
