// Saving without rewriting what the user did not touch: top-level blocks that
// are still the nodes read from the file are written back as their source
// text, byte for byte, with the file's own separators; only changed blocks are
// written, in the style of their surroundings, and merged three-way with their
// old source (block by block) so that hand-made formatting the writer would
// normalise survives. The text is accepted only when it reads back to the
// document, which is checked on the stretches around the changes; otherwise
// the write-back backs off (per block first: merges, block-by-block writing,
// reused gaps, local styles off; then more blocks written) and finally gives
// up: the caller writes the whole file, or, when that does not read back
// either, takes the text whose untouched blocks read back right, unverified.
// Long documents are written on a window of blocks around the changes.

import type { Node } from "@milkdown/kit/prose/model";
import type { Nodes } from "mdast";
import { canonicalForm, definedFootnotes, isBlankParagraph, sameForm } from "../markdown/canonical";
import type { LineEnding, MarkdownStyle } from "../markdown/markdownStyle";
import { dominantLineEnding, finishSniff, sniffInSteps, sniffMarkdownStyle } from "../markdown/markdownStyle";
import type { ReadBack } from "../markdown/parseMarkdown";
import { readBack } from "../markdown/parseMarkdown";
import { parseMdast } from "../markdown/pipeline";
import { frontMatterRange } from "../markdown/frontMatter";
import { endsClean, isCutLine } from "../markdown/splitParse";
import { serializeBlocks, serializeBlocksRaw } from "../markdown/serialize";
import type { StyleKey } from "../markdown/styleScope";
import { mergeStyles, restrictStyle, styleKeysFor } from "../markdown/styleScope";
import { structurallyEqual } from "../external/structurallyEqual";
import { mergeThreeWay } from "../merge";
import type { RawSourceEntry, RawSourceTable, WriteBackResult } from "./rawSource";
import { buildRawSourceTable } from "./rawSource";
import type { ItemWriter } from "./listItems";
import { writeListByItems } from "./listItems";
import { writeQuoteByContent } from "./quoteContent";
import { writeTableByRows } from "./tableRows";
import type { OldTree } from "./textPatch";
import { patchText, readOld } from "./textPatch";
import { definedLabels, withoutReferencesTo } from "./linkReferences";

/** Text → its read-back, filled with every whole-text read-back. */
export type ParseCache = Map<string, ReadBack>;

/** Past this length a write-back allows one forcing pass, and gives up sooner. */
const LONG_SOURCE = 262_144;
/** The longest source region a changed unit is merged with. */
const MAX_MERGE_REGION = 1_048_576;
/** How many forced blocks an accepted pass tries to give back their own bytes. */
const MAX_UNFORCE_TRIES = 8;

type Kind = "raw" | "skip" | "changed";

interface RawUnit {
  kind: "raw";
  first: number;
  last: number;
  group: number | null;
  children: number[];
}

interface ChangedUnit {
  kind: "changed";
  children: number[];
  text: string;
  before: string | null;
  after: string | null;
  merged: boolean;
  styled: boolean;
  /** A reused gap that differs from what assembly writes by default. */
  oddGap: boolean;
  /** The run of changed children this unit is (part of). */
  run: string;
  /** The one source entry the unit replaces, when its run was written block by block. */
  region: [number, number] | null;
  /** Its list was written item by item. */
  itemwise: boolean;
  /** Its text is its old source with the changed words replaced. */
  patched: boolean;
}

type Unit = RawUnit | ChangedUnit;

/** A changed unit's children as a key ("first:last"). */
function unitKey(children: readonly number[]): string {
  return `${children[0]}:${children[children.length - 1]}`;
}

function changedUnit(children: number[], run: string, region: [number, number] | null): ChangedUnit {
  return {
    kind: "changed",
    children,
    text: "",
    before: null,
    after: null,
    merged: false,
    styled: false,
    oddGap: false,
    run,
    region,
    itemwise: false,
    patched: false,
  };
}

interface Writing {
  text: string;
  /** The style the unit was written in; the merge base is written in it too. */
  style: MarkdownStyle | null;
  /** The line ending the unit is written with. */
  eol: LineEnding;
  /** The writer's line feeds were turned into `eol`. */
  converted: boolean;
  /** A list given another marker than its neighbours': never merged. */
  separated: boolean;
  /** A list written item by item, its untouched items as their source: never merged. */
  itemwise: boolean;
  /** The old source with the changed words replaced: never merged. */
  patched: boolean;
}

interface Switches {
  /** A changed list (or quote) replacing one old one is written item by item (over its old content). */
  items: boolean;
  merge: boolean;
  /** Where a merge's sides collide, the new text takes whole lines (tried before merging is given up). */
  mergeLines: boolean;
  gaps: boolean;
  styles: boolean;
  /** Runs of changed blocks that replace their source block for block are written block by block. */
  split: boolean;
}

const wholeStyles = new WeakMap<RawSourceTable, MarkdownStyle>();

/** Longest slice of main-thread time the preparation below takes at once. */
const PREPARE_SLICE_MS = 8;

/**
 * Works out ahead, a short slice at a time, what the first save of `table`'s
 * text needs about the whole text (its style), so that the save itself costs
 * only what changed (`onReady` is called once it is done). Returns a
 * function that stops the preparation.
 */
export function prepareWriteBack(table: RawSourceTable, onReady?: () => void): () => void {
  if (wholeStyles.has(table)) {
    onReady?.();
    return () => undefined;
  }
  const steps = sniffInSteps(table.source);
  preparing.set(table, steps);
  let timer: ReturnType<typeof setTimeout> | null = null;
  const slice = () => {
    timer = null;
    if (wholeStyles.has(table)) return;
    const until = performance.now() + PREPARE_SLICE_MS;
    do {
      const next = steps.next();
      if (next.done) {
        wholeStyles.set(table, next.value);
        onReady?.();
        return;
      }
    } while (performance.now() < until);
    timer = setTimeout(slice, 0);
  };
  timer = setTimeout(slice, 0);
  return () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
}

/** Sniffs being prepared a slice at a time: a save before they finish takes them over where they are. */
const preparing = new WeakMap<RawSourceTable, Generator<void, MarkdownStyle>>();

function wholeStyle(table: RawSourceTable): MarkdownStyle {
  let style = wholeStyles.get(table);
  if (!style) {
    style = finishSniff(preparing.get(table) ?? sniffInSteps(table.source));
    wholeStyles.set(table, style);
  }
  return style;
}

function containsCodeOrHtml(node: Node): boolean {
  let found = false;
  node.descendants((child) => {
    if (found) return false;
    const name = child.type.name;
    if (name === "code_block" || name === "html") found = true;
    return !found;
  });
  return found || node.type.name === "code_block" || node.type.name === "html";
}

/** A code block whose text has a line feed that turning line feeds into `eol` would change. */
function hasForeignLineFeedInCode(nodes: readonly Node[], eol: LineEnding): boolean {
  const bare = eol === "\r\n" ? /(^|[^\r])\n/ : /\n/;
  let found = false;
  for (const node of nodes) {
    node.descendants((child) => {
      if (found) return false;
      if (child.type.name === "code_block" && bare.test(child.textContent)) found = true;
      return !found;
    });
    if (!found && node.type.name === "code_block" && bare.test(node.textContent)) found = true;
    if (found) return true;
  }
  return false;
}

const LIST_TYPES = new Set(["bullet_list", "ordered_list"]);

// Canonical forms of a document's blocks, kept per node object: the blocks a
// save leaves alone are the same objects at the next save, so a long
// document's forms are worked out once.
const blockFormCache = new WeakMap<Node, { footnotes: string; form: string }>();

/** The canonical forms of `doc`'s non-blank top-level blocks; equal lists mean the documents read the same. */
function blockForms(doc: Node, footnotes: ReadonlySet<string> = definedFootnotes(doc)): string[] {
  const out: string[] = [];
  doc.forEach((child) => {
    if (!isBlankParagraph(child)) out.push(canonicalForm(child, footnotes));
  });
  return out;
}

/**
 * The forms of the document being written, worked out as they are asked for:
 * a save that reads back only a few stretches compares only their blocks.
 */
class DocForms {
  /** Per child: its index among the non-blank children, or null. */
  readonly blockOf: (number | null)[];
  readonly count: number;
  private readonly children: readonly Node[];
  private readonly childOf: number[] = [];
  private readonly forms: (string | undefined)[];
  private readonly signature: string;

  constructor(
    children: readonly Node[],
    private readonly footnotes: ReadonlySet<string>,
  ) {
    this.children = children;
    this.blockOf = children.map((child, i) => {
      if (isBlankParagraph(child)) return null;
      this.childOf.push(i);
      return this.childOf.length - 1;
    });
    this.count = this.childOf.length;
    this.forms = new Array<string | undefined>(this.count);
    this.signature = [...footnotes].sort().join("\u0000");
  }

  /** The form of non-blank child number `b`. */
  at(b: number): string {
    let form = this.forms[b];
    if (form !== undefined) return form;
    const child = this.children[this.childOf[b]!]!;
    const hit = blockFormCache.get(child);
    if (hit && hit.footnotes === this.signature) form = hit.form;
    else {
      form = canonicalForm(child, this.footnotes);
      blockFormCache.set(child, { footnotes: this.signature, form });
    }
    this.forms[b] = form;
    return form;
  }

  /** The form of child `i` (which must not be blank). */
  ofChild(i: number): string {
    return this.at(this.blockOf[i]!);
  }

  all(): string[] {
    const out: string[] = [];
    for (let b = 0; b < this.count; b++) out.push(this.at(b));
    return out;
  }
}

function sameForms(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((form, i) => form === b[i]);
}

function listMarker(source: string, entry: RawSourceEntry, ordered: boolean): string | null {
  const text = source.slice(entry.from, entry.to);
  if (ordered) return /^\s*\d+([.)])/.exec(text)?.[1] ?? null;
  return /^\s*([-*+])/.exec(text)?.[1] ?? null;
}

// ---- Matching children to entries -----------------------------------------

/** How the document's children line up with the table's entries. */
interface Matching {
  /** Per child: the entry it is, or null. */
  entryOf: (number | null)[];
  /** Per child, before any forcing. */
  baseKind: Kind[];
  /** Per entry: the child that is it, or null. */
  childOfEntry: (number | null)[];
}

/**
 * Each child takes the entry of the identical object, or the next entry in
 * order when that holds the same content (undo rebuilds nodes); unmatched
 * blank paragraphs are skipped, other unmatched children changed.
 */
function matchChildren(entries: readonly RawSourceEntry[], children: readonly Node[]): Matching {
  const count = children.length;
  const entryOf: (number | null)[] = new Array(count).fill(null);
  const baseKind: Kind[] = new Array(count);
  const byNode = new Map<Node, number[]>();
  entries.forEach((entry, e) => {
    const list = byNode.get(entry.node);
    if (list) list.push(e);
    else byNode.set(entry.node, [e]);
  });
  const usedEntry = new Array<boolean>(entries.length).fill(false);
  let cursor = -1;
  for (let i = 0; i < count; i++) {
    const child = children[i]!;
    const same = byNode.get(child)?.find((e) => !usedEntry[e]);
    if (same !== undefined) {
      usedEntry[same] = true;
      entryOf[i] = same;
      cursor = same;
      baseKind[i] = "raw";
    } else if (cursor + 1 < entries.length && !usedEntry[cursor + 1] && structurallyEqual(child, entries[cursor + 1]!.node)) {
      cursor++;
      usedEntry[cursor] = true;
      entryOf[i] = cursor;
      baseKind[i] = "raw";
    } else {
      baseKind[i] = isBlankParagraph(child) ? "skip" : "changed";
    }
  }
  const childOfEntry = new Array<number | null>(entries.length).fill(null);
  entryOf.forEach((e, i) => {
    if (e !== null) childOfEntry[e] = i;
  });
  return { entryOf, baseKind, childOfEntry };
}

/** What every step of one write-back reads. */
interface Context {
  table: RawSourceTable;
  source: string;
  entries: readonly RawSourceEntry[];
  groups: readonly { from: number; to: number }[];
  children: readonly Node[];
  matching: Matching;
  /** Separators this write-back makes up are in the file's own line ending; those it reuses come from the source as they are. */
  eol: LineEnding;
  /** The whole file's style. */
  style: MarkdownStyle;
  /** The length of the whole source (the table may be a window of it). */
  sourceLength: number;
  /** The table is a window of the document's: text goes on before its first entry / after its last. */
  openStart: boolean;
  openEnd: boolean;
}

function rangeOf(ctx: Context, unit: RawUnit): { from: number; to: number } {
  return unit.group !== null ? ctx.groups[unit.group]! : { from: ctx.entries[unit.first]!.from, to: ctx.entries[unit.last]!.to };
}

/** Where entry `e` starts in its source, its align group's start when it has one (of a context or a table). */
function entryStart(ctx: Pick<Context, "entries" | "groups">, e: number): number {
  const g = ctx.entries[e]!.group;
  return g !== null ? ctx.groups[g]!.from : ctx.entries[e]!.from;
}

function entryEnd(ctx: Pick<Context, "entries" | "groups">, e: number): number {
  const g = ctx.entries[e]!.group;
  return g !== null ? ctx.groups[g]!.to : ctx.entries[e]!.to;
}

function isSolid(ctx: Context, i: number): boolean {
  return !isBlankParagraph(ctx.children[i]!);
}

// ---- Forcing ----------------------------------------------------------------

/** Entries that must be written although matched; forcing one forces its whole align group. Returns whether anything was added. */
function forceEntry(ctx: Context, forced: Set<number>, e: number): boolean {
  const group = ctx.entries[e]!.group;
  const targets = group === null ? [e] : ctx.entries.flatMap((entry, k) => (entry.group === group ? [k] : []));
  let added = false;
  for (const k of targets) {
    if (!forced.has(k)) {
      forced.add(k);
      added = true;
    }
  }
  return added;
}

function forceUnit(ctx: Context, forced: Set<number>, unit: RawUnit): boolean {
  let added = false;
  for (let e = unit.first; e <= unit.last; e++) added = forceEntry(ctx, forced, e) || added;
  return added;
}

/**
 * Each child's kind for this assembly: forced entries are changed, an align
 * group is written back whole or not at all, and a last entry with code or
 * html that something follows is written too.
 */
function forcedKinds(ctx: Context, forced: Set<number>): Kind[] {
  const { entries, matching } = ctx;
  const { entryOf, childOfEntry } = matching;
  const kind = matching.baseKind.map((k, i) => (k === "raw" && forced.has(entryOf[i]!) ? "changed" : k));
  const groupEntries = new Map<number, number[]>();
  entries.forEach((entry, e) => {
    if (entry.group !== null) {
      const list = groupEntries.get(entry.group) ?? [];
      list.push(e);
      groupEntries.set(entry.group, list);
    }
  });
  for (const [group, list] of groupEntries) {
    const childIndexes = list.map((e) => childOfEntry[e] ?? null);
    const raw = childIndexes.map((i) => i !== null && kind[i] === "raw");
    let spoil = raw.some(Boolean) && !raw.every(Boolean);
    if (!spoil && raw.every(Boolean)) {
      const idx = childIndexes as number[];
      for (let k = 1; k < idx.length && !spoil; k++) if (idx[k]! <= idx[k - 1]!) spoil = true;
      for (let i = idx[0]! + 1; i < idx[idx.length - 1]! && !spoil; i++) {
        if (kind[i] === "changed") spoil = true;
        else if (kind[i] === "raw" && entries[entryOf[i]!]!.group !== group) spoil = true;
      }
    }
    if (spoil && forceEntry(ctx, forced, list[0]!)) {
      for (const e of list) {
        const i = childOfEntry[e] ?? null;
        if (i !== null && kind[i] === "raw") kind[i] = "changed";
      }
    }
  }
  // An unterminated fence or html block at the end of the source would
  // swallow whatever is written after it.
  const last = entries.length - 1;
  const lastChild = last >= 0 ? childOfEntry[last] : null;
  if (lastChild !== null && lastChild !== undefined && kind[lastChild] === "raw" && containsCodeOrHtml(entries[last]!.node)) {
    for (let i = lastChild + 1; i < kind.length; i++) {
      if (kind[i] !== "skip") {
        forceEntry(ctx, forced, last);
        kind[lastChild] = "changed";
        break;
      }
    }
  }
  return kind;
}

// ---- Units --------------------------------------------------------------------

/** Raw children of one align group make one unit, other raw children one each; changed children with the blank ones among and after them one. */
function buildUnits(ctx: Context, kind: readonly Kind[]): Unit[] {
  const units: Unit[] = [];
  for (let i = 0; i < kind.length; i++) {
    const top = units[units.length - 1];
    if (kind[i] === "raw") {
      const e = ctx.matching.entryOf[i]!;
      const group = ctx.entries[e]!.group;
      if (top?.kind === "raw" && group !== null && top.group === group) {
        top.last = e;
        top.children.push(i);
      } else {
        units.push({ kind: "raw", first: e, last: e, group, children: [i] });
      }
    } else if (kind[i] === "changed") {
      if (top?.kind === "changed" && top.children.length > 0) top.children.push(i);
      else units.push(changedUnit([i], "", null));
    } else if (top?.kind === "changed") {
      top.children.push(i);
    }
  }
  for (const unit of units) if (unit.kind === "changed") unit.run = unitKey(unit.children);
  return units;
}

/**
 * A run of changed blocks that replaces its source region block for block,
 * each block of the same type as the one it replaces, becomes one unit per
 * block: each is written and merged with its own old source, and the
 * source's separators between them stay. One block that cannot be written so
 * then costs only itself, and a long run is merged at all.
 */
function splitRuns(ctx: Context, units: readonly Unit[], unsplit: ReadonlySet<string>): Unit[] {
  const out: Unit[] = [];
  units.forEach((unit, k) => {
    if (unit.kind !== "changed" || unsplit.has(unit.run)) {
      out.push(unit);
      return;
    }
    const [from, to] = regionOf(ctx, units, k);
    const solid = unit.children.filter((i) => isSolid(ctx, i));
    const fits =
      solid.length > 1 &&
      to - from + 1 === solid.length &&
      solid.every((i, j) => {
        const entry = ctx.entries[from + j]!;
        return entry.group === null && entry.node.type === ctx.children[i]!.type;
      });
    if (!fits) {
      out.push(unit);
      return;
    }
    // Each block takes the blank children after it (the first also those before it).
    const at = unit.children.flatMap((i, position) => (isSolid(ctx, i) ? [position] : []));
    at.forEach((position, j) => {
      const children = unit.children.slice(j === 0 ? 0 : position, at[j + 1] ?? unit.children.length);
      out.push(changedUnit(children, unit.run, [from + j, from + j]));
    });
  });
  return out;
}

/** The entries written back as their source. */
function keptRaw(units: readonly Unit[]): Set<number> {
  const set = new Set<number>();
  for (const unit of units) {
    if (unit.kind === "raw") for (let e = unit.first; e <= unit.last; e++) set.add(e);
  }
  return set;
}

/** The source entries strictly between a changed unit's raw neighbours. */
function regionOf(ctx: Context, units: readonly Unit[], k: number): [number, number] {
  const unit = units[k]!;
  if (unit.kind === "changed" && unit.region) return unit.region;
  const prev = units[k - 1];
  const next = units[k + 1];
  const from = prev?.kind === "raw" ? prev.last + 1 : 0;
  const to = next?.kind === "raw" ? next.first - 1 : ctx.entries.length - 1;
  return [from, to];
}

// ---- Text of a changed unit ---------------------------------------------------

/** What one round of the write-back allows, and the writings and merges it keeps per unit. */
interface Round {
  switches: Switches;
  /** Switches of single units, where they differ from the round's. */
  unitSwitches: Map<string, Switches>;
  raw: Set<number>;
  writings: Map<string, Writing>;
  merges: Map<string, string | null>;
  patching: Patching;
}

/** Whether changed blocks may be written as their old source with the changed words replaced. */
interface Patching {
  on: boolean;
  /** Units (by key) whose patched text read back wrong. */
  off: Set<string>;
  /** The entries single changed blocks replace in this round: those that may be patched. */
  candidates: Set<number>;
  /** Old blocks read, by entry. */
  trees: Map<number, OldTree | null>;
}

/** The longest stretch of old blocks read at once for patching. */
const MAX_PATCH_STRETCH = 65_536;

/**
 * Entry `e`'s old block read, with the candidates after it that follow it
 * in the source, in one read of their stretch: a save after Replace All
 * patches thousands of blocks, and each read has a cost of its own. A block
 * the stretch does not read as the entry it is gets read alone.
 */
function oldTree(ctx: Context, patching: Patching, e: number): OldTree | null {
  const { trees, candidates } = patching;
  if (trees.has(e)) return trees.get(e)!;
  const { entries, source } = ctx;
  const labels = ctx.table.within ?? ctx.table.labels;
  const base = entries[e]!.from;
  let last = e;
  while (
    last + 1 < entries.length &&
    candidates.has(last + 1) &&
    !trees.has(last + 1) &&
    entries[last + 1]!.group === null &&
    entries[last + 1]!.to - base <= MAX_PATCH_STRETCH
  )
    last++;
  if (last > e) {
    const tree = readOld(source.slice(base, entries[last]!.to), labels);
    const byStart = new Map<number, Nodes>();
    if (tree && "children" in tree) {
      for (const child of tree.children) {
        const start = child.position?.start;
        if (start?.offset !== undefined) byStart.set(base + start.offset - (start.column - 1), child as Nodes);
      }
    }
    for (let k = e; k <= last; k++) {
      const entry = entries[k]!;
      const child = byStart.get(entry.from);
      if (child?.position?.end.offset !== undefined && base + child.position.end.offset === entry.to)
        trees.set(k, { tree: child, shift: base });
    }
  }
  if (!trees.has(e)) {
    const entry = entries[e]!;
    const tree = readOld(source.slice(entry.from, entry.to), labels);
    trees.set(e, tree ? { tree, shift: entry.from } : null);
  }
  return trees.get(e)!;
}

/** The source text of the entries a changed unit replaces (those not kept raw elsewhere). */
function oldTexts(ctx: Context, units: readonly Unit[], k: number, raw: Set<number>): string[] {
  const [from, to] = regionOf(ctx, units, k);
  const texts: string[] = [];
  for (let e = from; e <= to; e++) if (!raw.has(e)) texts.push(ctx.source.slice(ctx.entries[e]!.from, ctx.entries[e]!.to));
  return texts;
}

/** The style the unit's nodes are written in: sniffed from the text they replace, completed by the whole file's. */
function localStyle(whole: MarkdownStyle, texts: string[], nodes: Node[]): MarkdownStyle | null {
  const keys = styleKeysFor(nodes);
  keys.delete("lineEnding");
  let style: MarkdownStyle = whole;
  if (texts.length > 0) {
    const local = sniffMarkdownStyle(texts.join("\n\n"));
    const complete = [...keys].every((key: StyleKey) => local[key] !== undefined);
    style = complete ? local : mergeStyles(local, whole);
  }
  return restrictStyle(style, keys);
}

/**
 * A list written right beside a list of the same kind and marker would read
 * back as one list: `style` with another marker, or null when no neighbour
 * is in the way (or no marker is left).
 */
function separatedListStyle(
  ctx: Context,
  units: readonly Unit[],
  k: number,
  only: Node,
  style: MarkdownStyle | null,
): MarkdownStyle | null {
  const { entries, source } = ctx;
  const ordered = only.type.name === "ordered_list";
  const neighbours: string[] = [];
  const prev = units[k - 1];
  const next = units[k + 1];
  if (prev?.kind === "raw" && entries[prev.last]!.node.type === only.type) {
    const m = listMarker(source, entries[prev.last]!, ordered);
    if (m) neighbours.push(m);
  }
  if (next?.kind === "raw" && entries[next.first]!.node.type === only.type) {
    const m = listMarker(source, entries[next.first]!, ordered);
    if (m) neighbours.push(m);
  }
  const mine = ordered ? (style?.bulletOrdered ?? ".") : (style?.bullet ?? "*");
  if (!neighbours.includes(mine)) return null;
  const candidates = ordered ? [".", ")"] : [style?.bulletOther, mine === "*" ? "-" : "*", "-", "*", "+"];
  const pick = candidates.find((c) => c !== undefined && !neighbours.includes(c));
  if (!pick) return null;
  const separated: MarkdownStyle = { ...(style ?? {}) };
  if (ordered) separated.bulletOrdered = pick as MarkdownStyle["bulletOrdered"];
  else {
    separated.bullet = pick as MarkdownStyle["bullet"];
    if (separated.bulletOther === pick) delete separated.bulletOther;
  }
  return separated;
}

const deadLabelsOf = new WeakMap<Context, ((key: string) => boolean) | null>();

/**
 * Which labels no definition of the document defines any more: those of
 * source blocks gone (unless a changed block defines them again), and, where
 * the source's labels are known, any other label no changed block defines.
 * Null when every label may be live.
 */
function deadLabels(ctx: Context): ((key: string) => boolean) | null {
  if (deadLabelsOf.has(ctx)) return deadLabelsOf.get(ctx)!;
  const { entries, matching, children } = ctx;
  const gone = entries.filter((_entry, e) => matching.childOfEntry[e] === null).map((entry) => entry.node);
  const removed = gone.length > 0 ? definedLabels(gone) : new Set<string>();
  const added = definedLabels(children.filter((_child, i) => matching.entryOf[i] === null));
  for (const key of added) removed.delete(key);
  const known = ctx.table.labels?.definitions;
  const dead =
    known || removed.size > 0 ? (key: string) => removed.has(key) || (known !== undefined && !known.has(key) && !added.has(key)) : null;
  deadLabelsOf.set(ctx, dead);
  return dead;
}

/** The changed unit's nodes as they are written: links by reference to a label no longer defined made plain links. */
function nodesToWrite(ctx: Context, unit: ChangedUnit): Node[] {
  const dead = deadLabels(ctx);
  return unit.children.map((i) => (dead ? withoutReferencesTo(ctx.children[i]!, dead) : ctx.children[i]!));
}

/** The changed unit's nodes written in their local style, with the line ending of their old lines. */
function writeUnit(ctx: Context, units: readonly Unit[], k: number, round: Round): Writing {
  const unit = units[k] as ChangedUnit;
  const nodes = nodesToWrite(ctx, unit);
  const solid = unit.children.filter((i) => isSolid(ctx, i));
  const texts = oldTexts(ctx, units, k, round.raw);
  const switches = switchesOf(round, unit);
  let separated = false;
  const only = solid.length === 1 ? nodes[unit.children.indexOf(solid[0]!)]! : null;
  if (only && mayPatch(round, unit)) {
    const text = patched(ctx, units, k, only, round);
    if (text !== null) return { text, style: null, eol: ctx.eol, converted: false, separated, itemwise: false, patched: true };
  }
  // The blocks' old lines tell their line ending; a block that had a
  // single line takes the file's.
  const unitEol = dominantLineEnding(texts.join("")) ?? ctx.eol;
  const convert = unitEol !== "\n" && !hasForeignLineFeedInCode(nodes, unitEol);
  if (only && (LIST_TYPES.has(only.type.name) || only.type.name === "blockquote") && switches.items) {
    // Sniffed only when an item is written afresh: a long list's text is long to sniff.
    let itemStyle: MarkdownStyle | null | undefined;
    const styleOf = () => (itemStyle ??= switches.styles ? localStyle(ctx.style, texts, nodes) : null);
    const text = byParts(ctx, units, k, only, styleOf, round, convert ? unitEol : "\n");
    if (text !== null)
      return { text, style: itemStyle ?? null, eol: unitEol, converted: convert, separated, itemwise: true, patched: false };
  }
  let style = switches.styles ? localStyle(ctx.style, texts, nodes) : null;
  if (only && only.type.name === "table" && switches.items) {
    const text = byRows(ctx, units, k, only, style, round);
    if (text !== null) return { text, style, eol: unitEol, converted: convert, separated, itemwise: true, patched: false };
  }
  if (only && LIST_TYPES.has(only.type.name)) {
    const other = separatedListStyle(ctx, units, k, only, style);
    if (other) {
      style = other;
      separated = true;
    }
  }
  // One block of a run written block by block is written without the
  // writer's own read-back: the write-back reads its stretch back anyway, and
  // a block that reads back wrong is then written with its whole run.
  let text = unit.region
    ? (serializeBlocksRaw(nodes, style) ?? serializeBlocks(nodes, style, ctx.table.labels).markdown)
    : serializeBlocks(nodes, style, ctx.table.labels).markdown;
  if (convert) text = text.replace(/\r?\n/g, unitEol);
  return { text, style, eol: unitEol, converted: convert, separated, itemwise: false, patched: false };
}

function mayPatch(round: Round, unit: ChangedUnit): boolean {
  return round.patching.on && unit.children.length === 1 && !round.patching.off.has(unitKey(unit.children));
}

/**
 * The unit's one block written as the source of the one old block of its
 * type it replaces, with only the words that changed replaced; null when the
 * change is not one of words alone.
 */
function patched(ctx: Context, units: readonly Unit[], k: number, block: Node, round: Round): string | null {
  const [from, to] = regionOf(ctx, units, k);
  const entry = ctx.entries[from];
  const child = (units[k] as ChangedUnit).children[0]!;
  // A block matched to its entry is written only when forced, and then by the writer.
  if (from !== to || !entry || entry.group !== null || round.raw.has(from) || ctx.matching.entryOf[child] !== null) return null;
  if (entry.node.type !== block.type) return null;
  return patchText(entry.node, block, ctx.source, entry.from, entry.to, () => oldTree(ctx, round.patching, from));
}

/**
 * The unit's one list written item by item, or its one quote over its old
 * content, over the one old list or quote it replaces; null when it replaces
 * something else or cannot be laid out so.
 */
function byParts(
  ctx: Context,
  units: readonly Unit[],
  k: number,
  list: Node,
  style: () => MarkdownStyle | null,
  round: Round,
  eol: LineEnding,
): string | null {
  const [from, to] = regionOf(ctx, units, k);
  const entry = ctx.entries[from];
  if (from !== to || !entry || entry.group !== null || round.raw.has(from) || entry.node.type !== list.type) return null;
  const labels = ctx.table.labels;
  const inEol = (text: string) => (eol === "\n" ? text : text.replace(/\r?\n/g, eol));
  const writer: ItemWriter = {
    fresh: (item) => inEol(serializeBlocks(item.content.content, style(), labels).markdown),
    content: (oldItem, newItem, source) => {
      const schema = oldItem.type.schema;
      const parsed = parseMdast(source, { captureRawSource: true, ...(labels ? { knownLabels: labels } : {}) });
      const table = parsed.capture ? buildRawSourceTable(parsed.capture, schema.topNodeType.create(null, oldItem.content)) : null;
      if (!table) return null;
      if (labels) table.within = labels;
      // The item's own habits first, the file's where it shows none.
      wholeStyles.set(table, mergeStyles(sniffMarkdownStyle(source), ctx.style));
      const result = writeBackVerbatim(table, schema.topNodeType.create(null, newItem.content), new Map());
      return result?.verified ? result.markdown : null;
    },
  };
  const text = ctx.source.slice(entry.from, entry.to);
  return list.type.name === "blockquote"
    ? writeQuoteByContent(entry.node, list, text, writer)
    : writeListByItems(entry.node, list, text, labels, writer);
}

/** The unit's one table written row by row over the one old table it replaces; null when it cannot be. */
function byRows(ctx: Context, units: readonly Unit[], k: number, table: Node, style: MarkdownStyle | null, round: Round): string | null {
  const [from, to] = regionOf(ctx, units, k);
  const entry = ctx.entries[from];
  if (from !== to || !entry || entry.group !== null || round.raw.has(from) || entry.node.type !== table.type) return null;
  const text = writeTableByRows(
    entry.node,
    table,
    ctx.source.slice(entry.from, entry.to),
    (rows) => serializeBlocks([rows], style, ctx.table.labels).markdown,
  );
  // The kept lines have their own endings; the written ones take the header's.
  return text;
}

/**
 * The unit's text merged three-way with the source it replaces, so that
 * formatting the writer would not reproduce survives; null when there is
 * nothing to merge with or the merge gives nothing better.
 */
function mergeUnit(ctx: Context, units: readonly Unit[], k: number, writing: Writing, key: string, round: Round): string | null {
  const { entries, source } = ctx;
  const unit = units[k] as ChangedUnit;
  const solid = unit.children.filter((i) => isSolid(ctx, i));
  const [from, to] = regionOf(ctx, units, k);
  let regionFree = from <= to;
  for (let e = from; e <= to && regionFree; e++) if (round.raw.has(e)) regionFree = false;
  if (
    !switchesOf(round, unit).merge ||
    !regionFree ||
    writing.separated ||
    writing.itemwise ||
    writing.patched ||
    writing.text === "" ||
    (writing.eol !== "\n" && !writing.converted)
  )
    return null;
  const last = entries.length - 1;
  if (to === last && containsCodeOrHtml(entries[last]!.node)) {
    const lastSolid = solid[solid.length - 1];
    const child = lastSolid !== undefined ? ctx.children[lastSolid]! : null;
    const matched = lastSolid !== undefined && ctx.matching.entryOf[lastSolid] === last;
    const sameType = lastSolid !== undefined && ctx.matching.entryOf[lastSolid] === null && child!.type === entries[last]!.node.type;
    if (!(matched || sameType)) return null;
  }
  const regionStart = entryStart(ctx, from);
  const regionEnd = entryEnd(ctx, to);
  if (regionEnd - regionStart > MAX_MERGE_REGION) return null;
  const { mergeLines } = switchesOf(round, unit);
  const mergeKey = `${key}:${from}:${to}:${mergeLines}`;
  let merged = round.merges.get(mergeKey);
  if (merged === undefined) {
    merged = null;
    const regionText = source.slice(regionStart, regionEnd);
    const oldNodes = entries.slice(from, to + 1).map((e) => e.node);
    let old = serializeBlocksRaw(oldNodes, writing.style);
    if (old !== null && writing.converted) old = old.replace(/\r?\n/g, writing.eol);
    if (old !== null && old !== regionText) {
      const result = mergeThreeWay(old, regionText, writing.text, { preferB: true, pairLines: true, wholeLines: mergeLines });
      if (result !== null && result !== writing.text) merged = result;
    }
    round.merges.set(mergeKey, merged);
  }
  return merged;
}

/**
 * The source's own separators around a changed unit that replaces its region
 * block for block: the gap before and after it, when they are whitespace
 * holding a line ending (at the ends, the table's head and tail when blank).
 */
function reuseGaps(ctx: Context, units: readonly Unit[], k: number): { before: string | null; after: string | null; oddGap: boolean } {
  const { entries, source, table } = ctx;
  const unit = units[k] as ChangedUnit;
  const solid = unit.children.filter((i) => isSolid(ctx, i));
  const [from, to] = regionOf(ctx, units, k);
  let before: string | null = null;
  let after: string | null = null;
  if (!(from <= to && solid.length === to - from + 1)) return { before, after, oddGap: false };
  const prev = units[k - 1];
  const next = units[k + 1];
  const gapLike = (text: string) => /^[ \t\r\n]*$/.test(text) && /[\r\n]/.test(text);
  if (ctx.children[solid[0]!]!.type === entries[from]!.node.type) {
    if (prev?.kind === "raw") {
      const gap = source.slice(rangeOf(ctx, prev).to, entryStart(ctx, from));
      if (gapLike(gap)) before = gap;
    } else if (prev?.kind === "changed" && prev.region?.[1] === from - 1) {
      const gap = source.slice(entryEnd(ctx, from - 1), entryStart(ctx, from));
      if (gapLike(gap)) before = gap;
    } else if (!prev && /^[ \t\r\n]*$/.test(table.head)) {
      before = table.head;
    }
  }
  if (ctx.children[solid[solid.length - 1]!]!.type === entries[to]!.node.type) {
    if (next?.kind === "raw") {
      const gap = source.slice(entryEnd(ctx, to), rangeOf(ctx, next).from);
      if (gapLike(gap)) after = gap;
    } else if (next?.kind === "changed" && next.region?.[0] === to + 1) {
      const gap = source.slice(entryEnd(ctx, to), entryStart(ctx, to + 1));
      if (gapLike(gap)) after = gap;
    } else if (!next && /^[ \t\r\n]*$/.test(table.tail)) {
      after = table.tail;
    }
  }
  const blank = ctx.eol + ctx.eol;
  const oddGap = (before !== null && before !== (prev ? blank : "")) || (after !== null && after !== (next ? blank : ctx.eol));
  return { before, after, oddGap };
}

function switchesOf(round: Round, unit: ChangedUnit): Switches {
  return round.unitSwitches.get(unitKey(unit.children)) ?? round.switches;
}

/** Fills in a changed unit's text and gaps, as far as the round's switches allow. */
function writeChanged(ctx: Context, units: Unit[], k: number, round: Round): void {
  const unit = units[k] as ChangedUnit;
  const switches = switchesOf(round, unit);
  const key = `${unitKey(unit.children)}:${switches.styles}:${switches.items}:${mayPatch(round, unit)}`;
  let writing = round.writings.get(key);
  if (!writing) {
    writing = writeUnit(ctx, units, k, round);
    round.writings.set(key, writing);
  }
  unit.text = writing.text;
  unit.styled = writing.style !== null && Object.keys(writing.style).length > 0;
  unit.merged = false;
  unit.itemwise = writing.itemwise;
  unit.patched = writing.patched;
  const merged = mergeUnit(ctx, units, k, writing, key, round);
  if (merged !== null) {
    unit.text = merged;
    unit.merged = true;
  }
  const gaps = switches.gaps ? reuseGaps(ctx, units, k) : { before: null, after: null, oddGap: false };
  unit.before = gaps.before;
  unit.after = gaps.after;
  unit.oddGap = gaps.oddGap;
}

// ---- Assembly -------------------------------------------------------------------

interface Assembly {
  markdown: string;
  /** Where each unit starts and ends in `markdown`. */
  starts: number[];
  ends: number[];
}

/** The units in order: raw ones as their source, changed ones as their text, with the source's separators where they still apply. */
function assemble(ctx: Context, units: readonly Unit[]): Assembly {
  const { entries, source, table, eol } = ctx;
  const parts: string[] = [];
  const starts: number[] = [];
  const ends: number[] = [];
  let length = 0;
  const push = (text: string) => {
    parts.push(text);
    length += text.length;
  };
  for (let k = 0; k < units.length; k++) {
    const unit = units[k]!;
    const prev = units[k - 1];
    if (!prev) {
      const lead = unit.kind === "raw" && unit.first === 0 ? table.head : unit.kind === "changed" ? (unit.before ?? "") : "";
      // A byte-order mark opening the file stays, whatever is written after it.
      if (!ctx.openStart && table.head.startsWith("\uFEFF") && !lead.startsWith("\uFEFF")) push("\uFEFF");
      push(lead);
    } else if (prev.kind === "raw" && unit.kind === "raw" && prev.last + 1 === unit.first) {
      push(source.slice(rangeOf(ctx, prev).to, rangeOf(ctx, unit).from));
    } else if (prev.kind === "raw" && unit.kind === "changed" && unit.before !== null) {
      push(unit.before);
    } else if (prev.kind === "changed" && prev.after !== null && unit.kind === "raw") {
      push(prev.after);
    } else if (prev.kind === "changed" && unit.kind === "changed" && unit.before !== null) {
      push(unit.before);
    } else {
      push(eol + eol);
    }
    starts.push(length);
    if (unit.kind === "raw") {
      const r = rangeOf(ctx, unit);
      push(source.slice(r.from, r.to));
    } else {
      push(unit.text);
    }
    ends.push(length);
  }
  const lastUnit = units[units.length - 1];
  if (!lastUnit) push(entries.length === 0 ? table.head : "");
  else if (lastUnit.kind === "raw" && lastUnit.last === entries.length - 1) push(table.tail);
  else if (lastUnit.kind === "changed" && lastUnit.after !== null) push(lastUnit.after);
  else push(eol);
  return { markdown: parts.join(""), starts, ends };
}

// ---- Verification and back-off ----------------------------------------------------

interface Verification {
  accepted: boolean;
  /** The read-back's block forms; null when the text was not read back or does not parse. */
  parsedBlocks: string[] | null;
  /** How the text was read back. */
  readBack: "none" | "local" | "whole";
  /** The labels the text defines, when known. */
  labels: RawSourceTable["labels"];
}

/** Accepts the source itself; any other text when it reads back to the document (the read-back goes into `cache`). */
function verify(ctx: Context, units: readonly Unit[], markdown: string, docForms: DocForms, cache: ParseCache): Verification {
  if (units.every((u) => u.kind === "raw") && markdown === ctx.source)
    return { accepted: true, parsedBlocks: null, readBack: "none", labels: ctx.table.labels };
  const read = cache.get(markdown) ?? readBack(markdown, ctx.table.within);
  cache.set(markdown, read);
  const parsedBlocks = read.doc ? blockForms(read.doc) : null;
  return {
    accepted: parsedBlocks !== null && sameForms(parsedBlocks, docForms.all()),
    parsedBlocks,
    readBack: "whole",
    labels: read.labels ?? undefined,
  };
}

// ---- Reading back only the changed stretches -----------------------------------------
//
// Raw units are the source's own text, and a stretch of text that starts
// after a blank line in column 1 reads the same alone as inside the whole
// text, once the block before it has ended before that blank line (see
// splitParse). So only stretches around changed units and new joins need
// reading back: each runs from such a cut to the next, raw units around it
// included until both ends are cuts. The raw units outside read as they did
// in the source, which read as the document's blocks. That holds while the
// document's labels stay as they were: any stretch, dropped block or replaced
// edge that may hold a definition (or front matter) sends the check to the
// whole text. The forms put together are exactly those the whole text's
// read-back gives.

/** Changes this many characters apart or closer are read back in one stretch. */
const STRETCH_JOIN = 512;

const BLANK_LINE_AFTER = /^[ \t]*(?:\r\n|\r|\n)[ \t]*(?:\r\n|\r|\n)/;

// What may stand before a definition's "[" on its line: indentation and the
// markers of the quotes and list items it sits in.
const CONTAINER_PREFIX = /^[ \t>]*(?:(?:[-+*]|\d{1,9}[.)])[ \t>]*)*$/;

function escapedAt(text: string, at: number): boolean {
  let slashes = 0;
  while (at - slashes - 1 >= 0 && text.charCodeAt(at - slashes - 1) === 92) slashes++;
  return slashes % 2 === 1;
}

/**
 * Whether `text` may hold a definition, link or footnote: a "]:" whose label
 * opens at the start of a line, after no more than container markers. A "]:"
 * inside running text ("see [this][ref]: …", a table cell, a heading) defines
 * nothing. Labels hold no unescaped bracket and run to at most 999
 * characters (line breaks included); a label that cannot be traced back
 * counts as a definition.
 */
export function mayDefine(text: string): boolean {
  for (let at = text.indexOf("]:"); at >= 0; at = text.indexOf("]:", at + 2)) {
    if (escapedAt(text, at)) continue;
    let open = at - 1;
    let inner = false;
    for (; open >= 0 && at - open <= 1000; open--) {
      const code = text.charCodeAt(open);
      if ((code === 91 || code === 93) && !escapedAt(text, open)) {
        inner = code === 93;
        break;
      }
    }
    if (inner) continue;
    if (open < 0 || at - open > 1000) return true;
    const lineStart = Math.max(text.lastIndexOf("\n", open), text.lastIndexOf("\r", open)) + 1;
    if (CONTAINER_PREFIX.test(text.slice(lineStart, open))) return true;
  }
  return false;
}

/** Whether the document's labels and front matter are shown to be untouched by the units. */
function labelsUntouched(ctx: Context, units: readonly Unit[]): boolean {
  const { entries, source, table } = ctx;
  const raw = keptRaw(units);
  for (let e = 0; e < entries.length; e++) {
    if (raw.has(e)) continue;
    if (mayDefine(source.slice(entries[e]!.from, entries[e]!.to)) || entries[e]!.node.type.name === "frontmatter") return false;
  }
  const first = units[0];
  const last = units[units.length - 1];
  if (!(first?.kind === "raw" && first.first === 0) && mayDefine(table.head)) return false;
  if (!(last?.kind === "raw" && last.last === entries.length - 1) && mayDefine(table.tail)) return false;
  return true;
}

/**
 * The whole text's verification, worked out from read-backs of the changed
 * stretches only; null when that cannot be shown locally.
 */
function verifyLocally(
  ctx: Context,
  units: readonly Unit[],
  assembly: Assembly,
  docForms: DocForms,
  footnotes: ReadonlySet<string>,
  cache: Map<string, ReadBack>,
): Verification | null {
  const labels = ctx.table.labels;
  const { markdown, starts } = assembly;
  const { entries } = ctx;
  const n = units.length;
  if (!labels || n === 0 || !labelsUntouched(ctx, units)) return null;
  // Front matter is read only at the very start, to a closing line anywhere
  // (a window of the text was checked for it before).
  const front = ctx.openStart ? null : frontMatterRange(markdown);
  const oldFront = ctx.openStart ? null : frontMatterRange(ctx.source);
  if (
    (front || oldFront) &&
    !(front && oldFront && front.next === oldFront.next && markdown.slice(0, front.next) === ctx.source.slice(0, front.next))
  )
    return null;

  // Joins the source already had: raw neighbours in source order, and the text's own start and end.
  const oldJoin = (k: number) => {
    const unit = units[k]!;
    if (k === 0) return unit.kind === "raw" && unit.first === 0;
    const prev = units[k - 1]!;
    return prev.kind === "raw" && unit.kind === "raw" && prev.last + 1 === unit.first;
  };
  // A raw unit ends where it did only if in the source it ended before a
  // blank line that it did not take in (a fence left open inside a list item
  // takes in every blank line after it, and one at the end of the source runs
  // to the end).
  const endsBeforeBlank = (k: number) => {
    const e = (units[k] as RawUnit).last;
    const after = e + 1 < entries.length ? ctx.source.slice(entryEnd(ctx, e), entryStart(ctx, e + 1)) : ctx.table.tail;
    return BLANK_LINE_AFTER.test(after);
  };
  // A join after a raw unit that the text may start afresh at.
  const rawCut = (k: number) => {
    if (k === 0) return !ctx.openStart;
    return units[k - 1]!.kind === "raw" && endsBeforeBlank(k - 1) && isCutLine(markdown, starts[k]!);
  };

  const stretches: { from: number; to: number; doc: Node }[] = [];
  const validCut = new Set<number>(ctx.openStart ? [] : [0]);
  let k = 0;
  while (k < n) {
    const unit = units[k]!;
    const joinFine = k === 0 ? oldJoin(0) : validCut.has(k) || oldJoin(k) || rawCut(k);
    if (unit.kind === "raw" && joinFine) {
      k++;
      continue;
    }
    let s = k;
    while (s >= 0 && !validCut.has(s) && !rawCut(s)) s--;
    // A window's stretch must not reach its ends: what lies beyond is not known here.
    if (s < 0) return null;
    let e = k + 1;
    const extend = () => {
      while (e < n && (units[e]!.kind === "changed" || !isCutLine(markdown, starts[e]!))) e++;
    };
    extend();
    // Changes close after this one are read back with it: one read of a
    // few kilobytes costs less than many tiny ones.
    // (The join at `e` itself is the stretch's end, checked below.)
    for (let next = e + 1; next < n && starts[next]! - starts[e]! < STRETCH_JOIN;) {
      if (units[next]!.kind === "changed" || !oldJoin(next)) {
        e = next + 1;
        extend();
        next = e + 1;
      } else {
        next++;
      }
    }
    for (let tries = 0; ; tries++) {
      if (e === n && ctx.openEnd) return null;
      if (s === 0 && front) return null;
      const text = markdown.slice(s === 0 ? 0 : starts[s]!, e < n ? starts[e]! : markdown.length);
      if (mayDefine(text)) return null;
      const read = cache.get(text) ?? readBack(text, labels);
      cache.set(text, read);
      if (!read.doc) return null;
      if (e === n || endsClean(text, read.lastBlockEnd)) {
        stretches.push({ from: s, to: e, doc: read.doc });
        break;
      }
      // A block runs on past the cut: take in more units, more each time.
      e = Math.min(n, e + 2 ** tries);
      extend();
      if (e === n && ctx.openEnd) return null;
    }
    validCut.add(e);
    k = e;
  }

  // Each stretch against the blocks it was written from; the rest reads as before.
  const solidOf = (from: number, to: number) => units.slice(from, to).flatMap((unit) => unit.children.filter((i) => isSolid(ctx, i)));
  const accepted = stretches.every((stretch) => {
    const expected = solidOf(stretch.from, stretch.to);
    const read: Node[] = [];
    stretch.doc.forEach((child) => {
      if (!isBlankParagraph(child)) read.push(child);
    });
    return read.length === expected.length && expected.every((i, j) => sameForm(read[j]!, ctx.children[i]!, footnotes));
  });
  if (accepted) return { accepted, parsedBlocks: null, readBack: "local", labels };
  const stretchForms = stretches.map((stretch) => blockForms(stretch.doc, footnotes));
  const parsedBlocks: string[] = [];
  let next = 0;
  stretches.forEach((stretch, t) => {
    for (const i of solidOf(next, stretch.from)) parsedBlocks.push(docForms.ofChild(i));
    parsedBlocks.push(...stretchForms[t]!);
    next = stretch.to;
  });
  for (const i of solidOf(next, n)) parsedBlocks.push(docForms.ofChild(i));
  return { accepted, parsedBlocks, readBack: "local", labels };
}

interface Comparison {
  /** The read-back has one block for every non-blank child of the units. */
  aligned: boolean;
  /** Units whose blocks read back differently (when aligned). */
  differing: Unit[];
  /** Only raw units read back differently (when aligned). */
  onlyRawDiffer: boolean;
}

/** Which units read back differently, when the read-back lines up with them. */
function compareUnits(ctx: Context, units: readonly Unit[], parsedBlocks: readonly string[] | null, docForms: DocForms): Comparison {
  const expected = units.reduce((n, u) => n + u.children.filter((i) => isSolid(ctx, i)).length, 0);
  const aligned = parsedBlocks !== null && parsedBlocks.length === expected;
  const differing: Unit[] = [];
  let onlyRawDiffer = aligned;
  if (parsedBlocks !== null && aligned) {
    let p = 0;
    for (const unit of units) {
      let differs = false;
      for (const i of unit.children) {
        if (!isSolid(ctx, i)) continue;
        if (parsedBlocks[p++] !== docForms.ofChild(i)) differs = true;
      }
      if (differs) {
        differing.push(unit);
        if (unit.kind === "changed") onlyRawDiffer = false;
      }
    }
  }
  return { aligned, differing, onlyRawDiffer };
}

function assertSameOutcome(ctx: Context, units: readonly Unit[], local: Verification, whole: Verification, docForms: DocForms): void {
  const a = compareUnits(ctx, units, local.parsedBlocks, docForms);
  const b = compareUnits(ctx, units, whole.parsedBlocks, docForms);
  // An accepted text is not compared further.
  const same =
    local.accepted === whole.accepted &&
    (local.accepted ||
      (a.aligned === b.aligned &&
        a.onlyRawDiffer === b.onlyRawDiffer &&
        a.differing.length === b.differing.length &&
        a.differing.every((unit, i) => unit === b.differing[i])));
  if (!same) {
    throw new Error(
      `stretch read-back differs from the whole text's: accepted ${local.accepted}/${whole.accepted}, aligned ${a.aligned}/${b.aligned}, differing ${a.differing.length}/${b.differing.length}`,
    );
  }
}

/**
 * Stops patching the patched units that read back wrong, or whose raw
 * neighbours do; all of them when the read-back does not line up with the
 * units. False when no patched unit can be blamed.
 */
function unpatch(units: readonly Unit[], comparison: Comparison, patching: Patching): boolean {
  if (!units.some((unit) => unit.kind === "changed" && unit.patched)) return false;
  if (!comparison.aligned) {
    patching.on = false;
    return true;
  }
  let any = false;
  for (const unit of comparison.differing) {
    const k = units.indexOf(unit);
    for (const near of unit.kind === "changed" ? [unit] : [units[k - 1], units[k + 1]]) {
      if (near?.kind === "changed" && near.patched) {
        patching.off.add(unitKey(near.children));
        any = true;
      }
    }
  }
  return any;
}

interface Fallbacks {
  style: boolean;
  gap: boolean;
  merge: boolean;
  /** Any of them was used: all simplifications stay off from the next pass on. */
  any: boolean;
}

/**
 * Switches off a simplification the units used. When the read-back lines up
 * with the units, each changed unit that reads back wrong loses its own first
 * one (its list written item by item, its merge's mix of both sides where
 * they collide, then its merge, then writing its run block by block, then
 * reused gaps, then local styles) and the others keep theirs; otherwise, and
 * when those units have none left, the first one any unit used goes for all:
 * runs written block by block, lists item by item, merges (first their
 * mixes), reused gaps, local styles. False when none applies.
 */
function simplify(units: readonly Unit[], comparison: Comparison, round: Round, unsplit: Set<string>, fallbacks: Fallbacks): boolean {
  const { switches, unitSwitches } = round;
  if (comparison.aligned) {
    let any = false;
    for (const unit of comparison.differing) {
      if (unit.kind !== "changed") continue;
      const own = { ...switchesOf(round, unit) };
      if (own.items && unit.itemwise) own.items = false;
      else if (own.merge && unit.merged && !own.mergeLines) own.mergeLines = true;
      else if (own.merge && unit.merged) own.merge = !(fallbacks.merge = true);
      else if (unit.region && !unsplit.has(unit.run)) unsplit.add(unit.run);
      else if (own.gaps && unit.oddGap) own.gaps = !(fallbacks.gap = true);
      else if (own.styles && unit.styled) own.styles = !(fallbacks.style = true);
      else continue;
      unitSwitches.set(unitKey(unit.children), own);
      any = true;
    }
    if (any) {
      fallbacks.any = true;
      return true;
    }
  }
  const changed = units.filter((u): u is ChangedUnit => u.kind === "changed");
  const split = changed.filter((u) => u.region && !unsplit.has(u.run));
  if (split.length > 0) {
    for (const unit of split) unsplit.add(unit.run);
    fallbacks.any = true;
    return true;
  }
  unitSwitches.clear();
  if (switches.items && changed.some((u) => u.itemwise)) {
    switches.items = false;
    fallbacks.any = true;
    return true;
  }
  if (switches.merge && !switches.mergeLines && changed.some((u) => u.merged)) {
    switches.mergeLines = true;
    fallbacks.any = true;
    return true;
  }
  if (switches.merge && changed.some((u) => u.merged)) {
    switches.merge = false;
    fallbacks.merge = fallbacks.any = true;
    return true;
  }
  if (switches.gaps && changed.some((u) => u.oddGap)) {
    switches.gaps = false;
    fallbacks.gap = fallbacks.any = true;
    return true;
  }
  if (switches.styles && changed.some((u) => u.styled)) {
    switches.styles = false;
    fallbacks.style = fallbacks.any = true;
    return true;
  }
  return false;
}

/** Whether `unit` still has a way of writing of its own to give up (see simplify). */
function hasOwnFallback(round: Round, unit: ChangedUnit, unsplit: ReadonlySet<string>): boolean {
  const own = switchesOf(round, unit);
  return (
    (own.items && unit.itemwise) ||
    (own.merge && unit.merged) ||
    (unit.region !== null && !unsplit.has(unit.run)) ||
    (own.gaps && unit.oddGap) ||
    (own.styles && unit.styled)
  );
}

/**
 * Whether the unit's blocks, written alone and plainly, read back as
 * themselves among `labels`. When they do not, no way of writing them in the
 * file can: the user made something Markdown does not hold (text typed
 * after a kept definition, say).
 */
function holdsAlone(ctx: Context, unit: ChangedUnit, labels: RawSourceTable["labels"], docForms: DocForms): boolean {
  const text = serializeBlocksRaw(nodesToWrite(ctx, unit), null);
  const doc = text === null ? null : readBack(text, labels).doc;
  if (!doc) return false;
  const read = blockForms(doc);
  const expected = unit.children.filter((i) => isSolid(ctx, i)).map((i) => docForms.ofChild(i));
  return sameForms(read, expected);
}

/**
 * Forces more entries for the next pass: the raw units that read back
 * differently, else by position (the raw neighbours of changed units, raw
 * units out of their source order and their predecessors, a last raw unit
 * that does not end the source). False when the write-back should give up.
 */
function forceMore(ctx: Context, forced: Set<number>, units: readonly Unit[], comparison: Comparison): boolean {
  const { entries } = ctx;
  let added = false;
  if (comparison.aligned) {
    for (const unit of comparison.differing) if (unit.kind === "raw") added = forceUnit(ctx, forced, unit) || added;
    if (!added && ctx.sourceLength > LONG_SOURCE) return false;
  }
  if (added) return true;
  for (let k = 0; k < units.length; k++) {
    const unit = units[k]!;
    const prev = units[k - 1];
    if (unit.kind === "changed") {
      if (prev?.kind === "raw") added = forceUnit(ctx, forced, prev) || added;
      const next = units[k + 1];
      if (next?.kind === "raw") added = forceUnit(ctx, forced, next) || added;
    } else {
      const inPlace = prev ? prev.kind === "raw" && prev.last + 1 === unit.first : unit.first === 0;
      if (!inPlace) {
        added = forceUnit(ctx, forced, unit) || added;
        if (prev?.kind === "raw") added = forceUnit(ctx, forced, prev) || added;
      }
    }
  }
  const lastUnit = units[units.length - 1];
  if (lastUnit?.kind === "raw" && lastUnit.last !== entries.length - 1) added = forceUnit(ctx, forced, lastUnit) || added;
  return added;
}

// ---- Results ------------------------------------------------------------------------

/** Each child's start in the written text, null for children without one (blank paragraphs). */
function blockStartsOf(ctx: Context, units: readonly Unit[], starts: readonly number[]): (number | null)[] {
  const out = new Array<number | null>(ctx.children.length).fill(null);
  units.forEach((unit, k) => {
    if (unit.kind === "raw") {
      const base = rangeOf(ctx, unit).from;
      for (const i of unit.children) out[i] = starts[k]! + (ctx.entries[ctx.matching.entryOf[i]!]!.from - base);
    } else {
      const first = unit.children.find((i) => isSolid(ctx, i));
      if (first !== undefined) out[first] = starts[k]!;
    }
  });
  return out;
}

/** The table that describes the written text and the current document. */
function commitTable(ctx: Context, units: readonly Unit[], assembly: Assembly, labels: RawSourceTable["labels"]): RawSourceTable {
  const { markdown, starts, ends } = assembly;
  const next: RawSourceEntry[] = [];
  const nextGroups: { from: number; to: number }[] = [];
  units.forEach((unit, k) => {
    const from = starts[k]!;
    const to = ends[k]!;
    if (unit.kind === "raw") {
      const shift = from - rangeOf(ctx, unit).from;
      let group: number | null = null;
      if (unit.group !== null) {
        group = nextGroups.length;
        nextGroups.push({ from, to });
      }
      for (const i of unit.children) {
        const entry = ctx.entries[ctx.matching.entryOf[i]!]!;
        next.push({ node: ctx.children[i]!, from: entry.from + shift, to: entry.to + shift, group });
      }
    } else {
      const solid = unit.children.filter((i) => isSolid(ctx, i));
      let group: number | null = null;
      if (solid.length > 1) {
        group = nextGroups.length;
        nextGroups.push({ from, to });
      }
      for (const i of solid) next.push({ node: ctx.children[i]!, from, to, group });
    }
  });
  const head = units.length > 0 ? markdown.slice(0, starts[0]) : markdown;
  const tail = units.length > 0 ? markdown.slice(ends[ends.length - 1]) : "";
  const table: RawSourceTable = { source: markdown, head, tail, entries: next, groups: nextGroups, crlf: ctx.table.crlf };
  if (labels) table.labels = labels;
  // The file keeps the style it was opened in: changed blocks were written in
  // it, and sniffing a long text again at every save would cost as much as
  // the file is long.
  wholeStyles.set(table, ctx.style);
  return table;
}

// ---- The write-back -------------------------------------------------------------------

export interface WriteBackOptions {
  /**
   * How written texts are read back: the changed stretches where that
   * suffices (the default), always the whole text, or both with their
   * outcomes compared (throws when they differ; for tests).
   */
  readBack?: "local" | "whole" | "both";
}

/**
 * Writes `doc` back over `table`'s source: unchanged blocks verbatim, changed
 * ones in the surrounding style. Null when no verified text could be made.
 */
export function writeBackVerbatim(
  table: RawSourceTable,
  doc: Node,
  cache: ParseCache,
  options: WriteBackOptions = {},
): WriteBackResult | null {
  const mode = options.readBack ?? "local";
  const { source, entries } = table;
  const children: Node[] = [];
  doc.forEach((child) => children.push(child));

  // Untouched: the source itself, without writing or parsing anything.
  if (children.length === entries.length && children.every((child, i) => child === entries[i]!.node)) {
    return {
      markdown: source,
      verified: true,
      rounds: 0,
      styleFallback: false,
      gapFallback: false,
      mergeFallback: false,
      readBacks: [],
      blockStarts: entries.map((e) => e.from),
      commit: () => table,
    };
  }

  const style = wholeStyle(table);
  const footnotes = definedFootnotes(doc);
  // Compared read-backs are the whole text's, so they are made over the whole table.
  if (mode === "local") {
    const windowed = writeBackWindow(table, children, style, footnotes, cache, mode);
    if (windowed !== ABORT) return windowed;
  }
  const ctx: Context = {
    table,
    source,
    entries,
    groups: table.groups,
    children,
    matching: matchChildren(entries, children),
    eol: style.lineEnding ?? "\n",
    style,
    sourceLength: source.length,
    openStart: false,
    openEnd: false,
  };
  const result = writeBackIn(ctx, footnotes, cache, mode);
  return result === ABORT ? null : result;
}

/** A window's write-back reached what lies beyond it: the whole table has to be written. */
const ABORT = "abort" as const;

/** Raw blocks kept on each side of the changed ones in a window. */
const WINDOW_MARGIN = 8;

/**
 * The write-back of a long document whose changes lie between long runs of
 * untouched blocks: done on a window of the table around the changes, with
 * the text and the entries outside taken as they are, so that a save costs
 * what changed and not the document's length. ABORT when the changes are not
 * far enough inside, or the window's write-back needs what lies outside.
 */
function writeBackWindow(
  table: RawSourceTable,
  children: readonly Node[],
  style: MarkdownStyle,
  footnotes: ReadonlySet<string>,
  cache: ParseCache,
  mode: "local",
): WriteBackResult | null | typeof ABORT {
  const { source, entries, groups } = table;
  const n = entries.length;
  const c = children.length;
  let prefix = 0;
  while (prefix < n && prefix < c && children[prefix] === entries[prefix]!.node) prefix++;
  let suffix = 0;
  while (suffix < n - prefix && suffix < c - prefix && children[c - 1 - suffix] === entries[n - 1 - suffix]!.node) suffix++;
  let a = Math.max(0, prefix - WINDOW_MARGIN);
  let b = Math.min(n, n - suffix + WINDOW_MARGIN);
  // Align groups are written whole or not at all: a window holds them whole.
  while (a > 0 && entries[a]!.group !== null && entries[a - 1]!.group === entries[a]!.group) a--;
  while (b < n && entries[b - 1]!.group !== null && entries[b]!.group === entries[b - 1]!.group) b++;
  if (b - a > n / 2) return ABORT;
  const openStart = a > 0;
  const openEnd = b < n;
  const ws = openStart ? entryStart(table, a) : 0;
  const we = openEnd ? entryEnd(table, b - 1) : source.length;
  // Front matter is read to its first closing line: a window after it is
  // safe only when the source's front matter is closed before the window.
  if (openStart && /^\uFEFF?---[ \t]*(?:\r\n|\r|\n)/.test(source)) {
    const front = frontMatterRange(source);
    if (!front || front.next > ws) return ABORT;
  }
  const groupMap = new Map<number, number>();
  const windowGroups: { from: number; to: number }[] = [];
  const windowEntries = entries.slice(a, b).map((entry) => {
    let group: number | null = null;
    if (entry.group !== null) {
      group = groupMap.get(entry.group) ?? null;
      if (group === null) {
        group = windowGroups.length;
        groupMap.set(entry.group, group);
        const g = groups[entry.group]!;
        windowGroups.push({ from: g.from - ws, to: g.to - ws });
      }
    }
    return { node: entry.node, from: entry.from - ws, to: entry.to - ws, group };
  });
  const window: RawSourceTable = {
    source: source.slice(ws, we),
    head: openStart ? "" : table.head,
    tail: openEnd ? "" : table.tail,
    entries: windowEntries,
    groups: windowGroups,
    crlf: table.crlf,
  };
  if (table.labels) window.labels = table.labels;
  if (table.within) window.within = table.within;
  const windowChildren = children.slice(a, c - (n - b));
  const ctx: Context = {
    table: window,
    source: window.source,
    entries: windowEntries,
    groups: windowGroups,
    children: windowChildren,
    matching: matchChildren(windowEntries, windowChildren),
    eol: style.lineEnding ?? "\n",
    style,
    sourceLength: source.length,
    openStart,
    openEnd,
  };
  const result = writeBackIn(ctx, footnotes, cache, mode);
  if (result === ABORT || result === null) return result;

  const before = source.slice(0, ws);
  const after = source.slice(we);
  const markdown = before + result.markdown + after;
  const shift = markdown.length - source.length;
  const blockStarts: (number | null)[] = [];
  for (let e = 0; e < a; e++) blockStarts.push(entries[e]!.from);
  for (const start of result.blockStarts) blockStarts.push(start === null ? null : start + ws);
  for (let e = b; e < n; e++) blockStarts.push(entries[e]!.from + shift);
  return {
    ...result,
    markdown,
    blockStarts,
    commit: () => {
      const inner = result.commit();
      const nextGroups: { from: number; to: number }[] = [];
      const outerGroup = new Map<number, number>();
      const regroup = (group: number | null, range: { from: number; to: number } | undefined, by: number) => {
        if (group === null || !range) return null;
        let index = outerGroup.get(group);
        if (index === undefined) {
          index = nextGroups.length;
          outerGroup.set(group, index);
          nextGroups.push({ from: range.from + by, to: range.to + by });
        }
        return index;
      };
      const next: RawSourceEntry[] = [];
      for (let e = 0; e < a; e++) {
        const entry = entries[e]!;
        next.push({ ...entry, group: regroup(entry.group, entry.group !== null ? groups[entry.group] : undefined, 0) });
      }
      const innerBase = n + 1;
      for (const entry of inner.entries) {
        const group = entry.group === null ? null : regroup(innerBase + entry.group, inner.groups[entry.group], ws);
        next.push({ node: entry.node, from: entry.from + ws, to: entry.to + ws, group });
      }
      for (let e = b; e < n; e++) {
        const entry = entries[e]!;
        next.push({
          node: entry.node,
          from: entry.from + shift,
          to: entry.to + shift,
          group: regroup(entry.group, entry.group !== null ? groups[entry.group] : undefined, shift),
        });
      }
      const committed: RawSourceTable = {
        source: markdown,
        head: openStart ? table.head : inner.head,
        tail: openEnd ? table.tail : inner.tail,
        entries: next,
        groups: nextGroups,
        crlf: table.crlf,
      };
      if (inner.labels) committed.labels = inner.labels;
      wholeStyles.set(committed, style);
      return committed;
    },
  };
}

/** The write-back over `ctx`'s table: passes of writing, reading back and backing off. */
function writeBackIn(
  ctx: Context,
  footnotes: ReadonlySet<string>,
  cache: ParseCache,
  mode: "local" | "whole" | "both",
): WriteBackResult | null | typeof ABORT {
  const windowed = ctx.openStart || ctx.openEnd;
  const docForms = new DocForms(ctx.children, footnotes);
  const stretchCache = new Map<string, ReadBack>();
  const forced = new Set<number>();
  const switches: Switches = { items: true, merge: true, mergeLines: false, gaps: true, styles: true, split: true };
  const patching: Patching = { on: true, off: new Set(), candidates: new Set(), trees: new Map() };
  const unitSwitches = new Map<string, Switches>();
  const unsplit = new Set<string>();
  const fallbacks: Fallbacks = { style: false, gap: false, merge: false, any: false };
  const writings = new Map<string, Writing>();
  const merges = new Map<string, string | null>();
  const passLimit = ctx.sourceLength > LONG_SOURCE ? 1 : 2;
  let rounds = 0;
  const readBacks: WriteBackResult["readBacks"] = [];
  // The first text whose raw blocks all read back right, for when no text
  // reads back whole: a block the user made that Markdown cannot hold then
  // costs itself, not the style of the whole file.
  let unverified: WriteBackResult | null = null;
  // Changed units no writing makes read back right (see holdsAlone).
  const hopeless = new Set<string>();

  /** One assembly with the entries of `forcedNow` written although unchanged, read back. */
  const attempt = (forcedNow: Set<number>) => {
    const runs = buildUnits(ctx, forcedKinds(ctx, forcedNow));
    let units = switches.split ? splitRuns(ctx, runs, unsplit) : runs;
    const round: Round = { switches, unitSwitches, raw: keptRaw(units), writings, merges, patching };
    patching.candidates.clear();
    units.forEach((unit, k) => {
      if (unit.kind !== "changed" || !mayPatch(round, unit)) return;
      const [from, to] = regionOf(ctx, units, k);
      if (from === to) patching.candidates.add(from);
    });
    for (let k = 0; k < units.length; k++) if (units[k]!.kind === "changed") writeChanged(ctx, units, k, round);
    units = units.filter((u) => u.kind === "raw" || u.text !== "");
    const assembly = assemble(ctx, units);
    const local = mode === "whole" ? null : verifyLocally(ctx, units, assembly, docForms, footnotes, stretchCache);
    const verification = local || windowed ? local : verify(ctx, units, assembly.markdown, docForms, cache);
    if (mode === "both" && local) assertSameOutcome(ctx, units, local, verify(ctx, units, assembly.markdown, docForms, cache), docForms);
    return { units, round, assembly, verification };
  };
  const resultOf = (units: readonly Unit[], assembly: Assembly, verification: Verification, verified: boolean): WriteBackResult => ({
    markdown: assembly.markdown,
    verified,
    rounds,
    styleFallback: fallbacks.style,
    gapFallback: fallbacks.gap,
    mergeFallback: fallbacks.merge,
    readBacks: [...readBacks],
    blockStarts: blockStartsOf(ctx, units, assembly.starts),
    commit: () => commitTable(ctx, units, assembly, verification.labels),
  });
  // Entries the passes forced, in the order forced.
  const forcedByPasses: number[] = [];

  for (;;) {
    const { units, round, assembly, verification } = attempt(forced);
    if (!verification) return ABORT;
    const { accepted, parsedBlocks } = verification;
    readBacks.push(verification.readBack);
    if (accepted) {
      // A pass forces whole neighbourhoods; each forced block that its own
      // source text serves as well goes back to its bytes.
      let best = { units, assembly, verification };
      for (const e of forcedByPasses.slice(0, MAX_UNFORCE_TRIES)) {
        if (!forced.has(e)) continue;
        const fewer = new Set(forced);
        const group = ctx.entries[e]!.group;
        for (const k of [...fewer]) if (k === e || (group !== null && ctx.entries[k]!.group === group)) fewer.delete(k);
        const trial = attempt(fewer);
        if (trial.verification) readBacks.push(trial.verification.readBack);
        if (!trial.verification?.accepted) continue;
        forced.clear();
        for (const k of fewer) forced.add(k);
        best = { units: trial.units, assembly: trial.assembly, verification: trial.verification };
      }
      return resultOf(best.units, best.assembly, best.verification, true);
    }

    const comparison = compareUnits(ctx, units, parsedBlocks, docForms);
    // A patched block that reads back wrong is written as it would be without patching.
    if (unpatch(units, comparison, patching)) continue;
    if (!unverified && comparison.aligned && comparison.differing.every((unit) => unit.kind === "changed"))
      unverified = resultOf(units, assembly, verification, false);
    // A changed unit that reads back wrong with none of its own ways of
    // writing left, and that no writing can hold, is taken as it is: the
    // other blocks are not written plainly for its sake.
    const cannotHold = (unit: Unit) => unit.kind === "changed" && hopeless.has(unitKey(unit.children));
    if (comparison.aligned) {
      for (const unit of comparison.differing) {
        if (unit.kind !== "changed" || cannotHold(unit) || hasOwnFallback(round, unit, unsplit)) continue;
        if (!holdsAlone(ctx, unit, verification.labels, docForms)) hopeless.add(unitKey(unit.children));
      }
      if (comparison.differing.length > 0 && comparison.differing.every(cannotHold))
        return unverified ?? resultOf(units, assembly, verification, false);
    }
    const workable = comparison.aligned
      ? { ...comparison, differing: comparison.differing.filter((unit) => !cannotHold(unit)) }
      : comparison;
    const onlyRawDiffer = workable.aligned && workable.differing.every((unit) => unit.kind === "raw");
    // A changed unit reads back wrong: first try without the simplifications, not counted as a pass.
    if (!onlyRawDiffer && simplify(units, workable, round, unsplit, fallbacks)) continue;

    if (rounds >= passLimit) return unverified;
    // Ways of writing given up for a unit that cannot be held stay its own.
    const onlyForHopeless = hopeless.size > 0 && onlyRawDiffer;
    if (fallbacks.any && !onlyForHopeless) {
      patching.on = false;
      switches.items = switches.merge = switches.gaps = switches.styles = switches.split = false;
      unitSwitches.clear();
    }
    const before = new Set(forced);
    if (!forceMore(ctx, forced, units, comparison)) return unverified;
    for (const e of forced) if (!before.has(e)) forcedByPasses.push(e);
    // Forcing a window's edge blocks would reach for the blocks beyond them.
    if (windowed && (forced.has(0) || forced.has(ctx.entries.length - 1))) return ABORT;
    rounds++;
  }
}
