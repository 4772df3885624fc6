// Saving without rewriting what the user did not touch: top-level blocks that
// are still the nodes read from the file are written back as their source
// text, byte for byte, with the file's own separators; only changed blocks are
// written, in the style of their surroundings, and merged three-way with their
// old source so that hand-made formatting the writer would normalise survives.
// The text is accepted only when it reads back to the document; otherwise the
// write-back backs off (merges, reused gaps, local styles off; then more
// blocks written) and finally gives up, and the caller writes the whole file.

import type { Node } from "@milkdown/kit/prose/model";
import { canonicalForm, definedFootnotes, isBlankParagraph } from "../markdown/canonical";
import type { LineEnding, MarkdownStyle } from "../markdown/markdownStyle";
import { dominantLineEnding, sniffMarkdownStyle } from "../markdown/markdownStyle";
import { parseMarkdown } from "../markdown/parseMarkdown";
import { serializeBlocks, serializeBlocksRaw } from "../markdown/serialize";
import type { StyleKey } from "../markdown/styleScope";
import { mergeStyles, restrictStyle, styleKeysFor } from "../markdown/styleScope";
import { structurallyEqual } from "../external/structurallyEqual";
import { mergeThreeWay } from "../merge";
import type { RawSourceEntry, RawSourceTable, WriteBackResult } from "./rawSource";

/** Text → its parsed document (null when it does not parse), filled with every read-back. */
export type ParseCache = Map<string, Node | null>;

/** Past this length a write-back allows one forcing pass, and gives up sooner. */
const LONG_SOURCE = 262_144;
/** The longest source region a changed unit is merged with. */
const MAX_MERGE_REGION = 131_072;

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
}

type Unit = RawUnit | ChangedUnit;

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
}

interface Switches {
  merge: boolean;
  gaps: boolean;
  styles: boolean;
}

const wholeStyles = new WeakMap<RawSourceTable, MarkdownStyle>();

function wholeStyle(table: RawSourceTable): MarkdownStyle {
  let style = wholeStyles.get(table);
  if (!style) {
    style = sniffMarkdownStyle(table.source);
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
function blockForms(doc: Node, cached: boolean): string[] {
  const footnotes = definedFootnotes(doc);
  const signature = [...footnotes].sort().join("\u0000");
  const out: string[] = [];
  doc.forEach((child) => {
    if (isBlankParagraph(child)) return;
    const hit = cached ? blockFormCache.get(child) : undefined;
    if (hit && hit.footnotes === signature) {
      out.push(hit.form);
      return;
    }
    const form = canonicalForm(child, footnotes);
    if (cached) blockFormCache.set(child, { footnotes: signature, form });
    out.push(form);
  });
  return out;
}

function sameForms(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((form, i) => form === b[i]);
}

function listMarker(source: string, entry: RawSourceEntry, ordered: boolean): string | null {
  const text = source.slice(entry.from, entry.to);
  if (ordered) return /^\s*\d+([.)])/.exec(text)?.[1] ?? null;
  return /^\s*([-*+])/.exec(text)?.[1] ?? null;
}

/**
 * Writes `doc` back over `table`'s source: unchanged blocks verbatim, changed
 * ones in the surrounding style. Null when no verified text could be made.
 */
export function writeBackVerbatim(table: RawSourceTable, doc: Node, cache: ParseCache): WriteBackResult | null {
  const { source, entries, groups } = table;
  const count = doc.childCount;
  const children: Node[] = [];
  doc.forEach((child) => children.push(child));

  // Untouched: the source itself, without writing or parsing anything.
  if (count === entries.length && children.every((child, i) => child === entries[i]!.node)) {
    return { markdown: source, verified: true, rounds: 0, styleFallback: false, gapFallback: false, mergeFallback: false, blockStarts: entries.map((e) => e.from), commit: () => table };
  }

  // Match children to entries: the identical object, or the next entry in
  // order when it holds the same content (undo rebuilds nodes).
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

  const forced = new Set<number>();
  const force = (e: number): boolean => {
    const group = entries[e]!.group;
    const targets = group === null ? [e] : entries.flatMap((entry, k) => (entry.group === group ? [k] : []));
    let added = false;
    for (const k of targets) {
      if (!forced.has(k)) {
        forced.add(k);
        added = true;
      }
    }
    return added;
  };

  const docBlocks = blockForms(doc, true);
  // Separators this write-back makes up are in the file's own line ending;
  // those it reuses come from the source as they are.
  const eol: LineEnding = wholeStyle(table).lineEnding ?? "\n";
  const writings = new Map<string, Writing>();
  const merges = new Map<string, string | null>();
  const switches: Switches = { merge: true, gaps: true, styles: true };
  let anySimplified = false;
  let styleFallback = false;
  let gapFallback = false;
  let mergeFallback = false;
  const passLimit = source.length > LONG_SOURCE ? 1 : 2;
  let rounds = 0;

  const rangeOf = (unit: RawUnit): { from: number; to: number } =>
    unit.group !== null ? groups[unit.group]! : { from: entries[unit.first]!.from, to: entries[unit.last]!.to };
  const entryStart = (e: number): number => {
    const g = entries[e]!.group;
    return g !== null ? groups[g]!.from : entries[e]!.from;
  };
  const entryEnd = (e: number): number => {
    const g = entries[e]!.group;
    return g !== null ? groups[g]!.to : entries[e]!.to;
  };

  const kinds = (): Kind[] => {
    const kind = baseKind.map((k, i) => (k === "raw" && forced.has(entryOf[i]!) ? "changed" : k));
    // An align group is written back whole or not at all.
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
      if (spoil && force(list[0]!)) {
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
      for (let i = lastChild + 1; i < count; i++) {
        if (kind[i] !== "skip") {
          force(last);
          kind[lastChild] = "changed";
          break;
        }
      }
    }
    return kind;
  };

  const buildUnits = (kind: Kind[]): Unit[] => {
    const units: Unit[] = [];
    for (let i = 0; i < count; i++) {
      const top = units[units.length - 1];
      if (kind[i] === "raw") {
        const e = entryOf[i]!;
        const group = entries[e]!.group;
        if (top?.kind === "raw" && group !== null && top.group === group) {
          top.last = e;
          top.children.push(i);
        } else {
          units.push({ kind: "raw", first: e, last: e, group, children: [i] });
        }
      } else if (kind[i] === "changed") {
        if (top?.kind === "changed" && top.children.length > 0) top.children.push(i);
        else units.push({ kind: "changed", children: [i], text: "", before: null, after: null, merged: false, styled: false, oddGap: false });
      } else if (top?.kind === "changed") {
        top.children.push(i);
      }
    }
    return units;
  };

  const keptRaw = (units: Unit[]): Set<number> => {
    const set = new Set<number>();
    for (const unit of units) {
      if (unit.kind === "raw") for (let e = unit.first; e <= unit.last; e++) set.add(e);
    }
    return set;
  };

  /** The source entries strictly between a changed unit's raw neighbours. */
  const regionOf = (units: Unit[], k: number): [number, number] => {
    const prev = units[k - 1];
    const next = units[k + 1];
    const from = prev?.kind === "raw" ? prev.last + 1 : 0;
    const to = next?.kind === "raw" ? next.first - 1 : entries.length - 1;
    return [from, to];
  };

  /** The source text of the entries a changed unit replaces (those not kept raw elsewhere). */
  const oldTexts = (units: Unit[], k: number, raw: Set<number>): string[] => {
    const [from, to] = regionOf(units, k);
    const texts: string[] = [];
    for (let e = from; e <= to; e++) if (!raw.has(e)) texts.push(source.slice(entries[e]!.from, entries[e]!.to));
    return texts;
  };

  const localStyle = (texts: string[], nodes: Node[]): MarkdownStyle | null => {
    const keys = styleKeysFor(nodes);
    keys.delete("lineEnding");
    const whole = wholeStyle(table);
    let style: MarkdownStyle = whole;
    if (texts.length > 0) {
      const local = sniffMarkdownStyle(texts.join("\n\n"));
      const complete = [...keys].every((key: StyleKey) => local[key] !== undefined);
      style = complete ? local : mergeStyles(local, whole);
    }
    return restrictStyle(style, keys);
  };

  const writeChanged = (units: Unit[], k: number, raw: Set<number>): void => {
    const unit = units[k] as ChangedUnit;
    const nodes = unit.children.map((i) => children[i]!);
    const solid = unit.children.filter((i) => !isBlankParagraph(children[i]!));
    const key = `${unit.children[0]}:${unit.children[unit.children.length - 1]}:${switches.styles}`;
    let writing = writings.get(key);
    if (!writing) {
      const texts = oldTexts(units, k, raw);
      let style = switches.styles ? localStyle(texts, nodes) : null;
      let separated = false;
      const only = solid.length === 1 ? children[solid[0]!]! : null;
      if (only && LIST_TYPES.has(only.type.name)) {
        // A list written right beside a list of the same kind and marker
        // would read back as one list.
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
        if (neighbours.includes(mine)) {
          const candidates = ordered ? [".", ")"] : [style?.bulletOther, mine === "*" ? "-" : "*", "-", "*", "+"];
          const pick = candidates.find((c) => c !== undefined && !neighbours.includes(c));
          if (pick) {
            style = { ...(style ?? {}) };
            if (ordered) style.bulletOrdered = pick as MarkdownStyle["bulletOrdered"];
            else {
              style.bullet = pick as MarkdownStyle["bullet"];
              if (style.bulletOther === pick) delete style.bulletOther;
            }
            separated = true;
          }
        }
      }
      let text = serializeBlocks(nodes, style).markdown;
      // The blocks' old lines tell their line ending; a block that had a
      // single line takes the file's.
      const unitEol = dominantLineEnding(texts.join("")) ?? eol;
      let converted = false;
      if (unitEol !== "\n" && !hasForeignLineFeedInCode(nodes, unitEol)) {
        text = text.replace(/\r?\n/g, unitEol);
        converted = true;
      }
      writing = { text, style, eol: unitEol, converted, separated };
      writings.set(key, writing);
    }
    unit.text = writing.text;
    unit.styled = writing.style !== null && Object.keys(writing.style).length > 0;
    unit.merged = false;

    const [from, to] = regionOf(units, k);
    let regionFree = from <= to;
    for (let e = from; e <= to && regionFree; e++) if (raw.has(e)) regionFree = false;

    if (switches.merge && regionFree && !writing.separated && writing.text !== "" && !(writing.eol !== "\n" && !writing.converted)) {
      let mergeable = true;
      const last = entries.length - 1;
      if (to === last && containsCodeOrHtml(entries[last]!.node)) {
        const lastSolid = solid[solid.length - 1];
        const child = lastSolid !== undefined ? children[lastSolid]! : null;
        const matched = lastSolid !== undefined && entryOf[lastSolid] === last;
        const sameType = lastSolid !== undefined && entryOf[lastSolid] === null && child!.type === entries[last]!.node.type;
        mergeable = matched || sameType;
      }
      const regionStart = entryStart(from);
      const regionEnd = entryEnd(to);
      if (mergeable && regionEnd - regionStart <= MAX_MERGE_REGION) {
        const mergeKey = `${key}:${from}:${to}`;
        let merged = merges.get(mergeKey);
        if (merged === undefined) {
          merged = null;
          const regionText = source.slice(regionStart, regionEnd);
          const oldNodes = entries.slice(from, to + 1).map((e) => e.node);
          let old = serializeBlocksRaw(oldNodes, writing.style);
          if (old !== null && writing.converted) old = old.replace(/\r?\n/g, writing.eol);
          if (old !== null && old !== regionText) {
            const result = mergeThreeWay(old, regionText, writing.text);
            if (result !== null && result !== writing.text) merged = result;
          }
          merges.set(mergeKey, merged);
        }
        if (merged !== null) {
          unit.text = merged;
          unit.merged = true;
        }
      }
    }

    unit.before = null;
    unit.after = null;
    unit.oddGap = false;
    if (switches.gaps && from <= to && solid.length === to - from + 1) {
      const prev = units[k - 1];
      const next = units[k + 1];
      const gapLike = (text: string) => /^[ \t\r\n]*$/.test(text) && /[\r\n]/.test(text);
      if (children[solid[0]!]!.type === entries[from]!.node.type) {
        if (prev?.kind === "raw") {
          const gap = source.slice(rangeOf(prev).to, entryStart(from));
          if (gapLike(gap)) unit.before = gap;
        } else if (!prev && /^[ \t\r\n]*$/.test(table.head)) {
          unit.before = table.head;
        }
      }
      if (children[solid[solid.length - 1]!]!.type === entries[to]!.node.type) {
        if (next?.kind === "raw") {
          const gap = source.slice(entryEnd(to), rangeOf(next).from);
          if (gapLike(gap)) unit.after = gap;
        } else if (!next && /^[ \t\r\n]*$/.test(table.tail)) {
          unit.after = table.tail;
        }
      }
      const blank = eol + eol;
      unit.oddGap =
        (unit.before !== null && unit.before !== (prev ? blank : "")) || (unit.after !== null && unit.after !== (next ? blank : eol));
    }
  };

  for (;;) {
    const kind = kinds();
    let units = buildUnits(kind);
    const raw = keptRaw(units);
    for (let k = 0; k < units.length; k++) if (units[k]!.kind === "changed") writeChanged(units, k, raw);
    units = units.filter((u) => u.kind === "raw" || u.text !== "");

    // Assembly.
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
        if (unit.kind === "raw" && unit.first === 0) push(table.head);
        else if (unit.kind === "changed" && unit.before !== null) push(unit.before);
      } else if (prev.kind === "raw" && unit.kind === "raw" && prev.last + 1 === unit.first) {
        push(source.slice(rangeOf(prev).to, rangeOf(unit).from));
      } else if (prev.kind === "raw" && unit.kind === "changed" && unit.before !== null) {
        push(unit.before);
      } else if (prev.kind === "changed" && prev.after !== null && unit.kind === "raw") {
        push(prev.after);
      } else {
        push(eol + eol);
      }
      starts.push(length);
      if (unit.kind === "raw") {
        const r = rangeOf(unit);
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
    const markdown = parts.join("");

    const allRaw = units.every((u) => u.kind === "raw");
    let parsed: Node | null | undefined;
    let parsedBlocks: string[] | null = null;
    let accepted = allRaw && markdown === source;
    if (!accepted) {
      parsed = cache.has(markdown) ? cache.get(markdown)! : parseMarkdown(markdown);
      cache.set(markdown, parsed);
      parsedBlocks = parsed ? blockForms(parsed, false) : null;
      accepted = parsedBlocks !== null && sameForms(parsedBlocks, docBlocks);
    }
    if (accepted) {
      return {
        markdown,
        verified: true,
        rounds,
        styleFallback,
        gapFallback,
        mergeFallback,
        blockStarts: blockStartsOf(units, starts),
        commit: () => commitTable(units, starts, ends, markdown),
      };
    }

    // Which units read back differently, when the read-back lines up with them.
    const solidOf = (unit: Unit) => unit.children.filter((i) => !isBlankParagraph(children[i]!)).length;
    const expected = units.reduce((n, u) => n + solidOf(u), 0);
    const aligned = parsedBlocks !== null && parsedBlocks.length === expected;
    const differing: Unit[] = [];
    let onlyRawDiffer = aligned;
    if (parsedBlocks !== null && aligned) {
      const childBlock = new Map<number, number>();
      let b = 0;
      doc.forEach((child, _offset, i) => {
        if (!isBlankParagraph(child)) childBlock.set(i, b++);
      });
      let p = 0;
      for (const unit of units) {
        let differs = false;
        for (const i of unit.children) {
          if (isBlankParagraph(children[i]!)) continue;
          if (parsedBlocks[p++] !== docBlocks[childBlock.get(i)!]) differs = true;
        }
        if (differs) {
          differing.push(unit);
          if (unit.kind === "changed") onlyRawDiffer = false;
        }
      }
    }
    if (!onlyRawDiffer) {
      const merged = units.some((u) => u.kind === "changed" && u.merged);
      const gapped = units.some((u) => u.kind === "changed" && u.oddGap);
      const styled = units.some((u) => u.kind === "changed" && u.styled);
      if (switches.merge && merged) {
        switches.merge = false;
        mergeFallback = anySimplified = true;
        continue;
      }
      if (switches.gaps && gapped) {
        switches.gaps = false;
        gapFallback = anySimplified = true;
        continue;
      }
      if (switches.styles && styled) {
        switches.styles = false;
        styleFallback = anySimplified = true;
        continue;
      }
    }

    if (rounds >= passLimit) return null;
    if (anySimplified) {
      switches.merge = switches.gaps = switches.styles = false;
    }
    let added = false;
    if (aligned) {
      for (const unit of differing) if (unit.kind === "raw") added = forceUnit(unit) || added;
      if (!added && source.length > LONG_SOURCE) return null;
    }
    if (!added) {
      for (let k = 0; k < units.length; k++) {
        const unit = units[k]!;
        const prev = units[k - 1];
        if (unit.kind === "changed") {
          if (prev?.kind === "raw") added = forceUnit(prev) || added;
          const next = units[k + 1];
          if (next?.kind === "raw") added = forceUnit(next) || added;
        } else {
          const inPlace = prev ? prev.kind === "raw" && prev.last + 1 === unit.first : unit.first === 0;
          if (!inPlace) {
            added = forceUnit(unit) || added;
            if (prev?.kind === "raw") added = forceUnit(prev) || added;
          }
        }
      }
      if (lastUnit?.kind === "raw" && lastUnit.last !== entries.length - 1) added = forceUnit(lastUnit) || added;
      if (!added) return null;
    }
    rounds++;
  }

  function forceUnit(unit: RawUnit): boolean {
    let added = false;
    for (let e = unit.first; e <= unit.last; e++) added = force(e) || added;
    return added;
  }

  function blockStartsOf(units: Unit[], starts: number[]): (number | null)[] {
    const out = new Array<number | null>(count).fill(null);
    units.forEach((unit, k) => {
      if (unit.kind === "raw") {
        const base = rangeOf(unit).from;
        for (const i of unit.children) out[i] = starts[k]! + (entries[entryOf[i]!]!.from - base);
      } else {
        const first = unit.children.find((i) => !isBlankParagraph(children[i]!));
        if (first !== undefined) out[first] = starts[k]!;
      }
    });
    return out;
  }

  function commitTable(units: Unit[], starts: number[], ends: number[], markdown: string): RawSourceTable {
    const next: RawSourceEntry[] = [];
    const nextGroups: { from: number; to: number }[] = [];
    units.forEach((unit, k) => {
      const from = starts[k]!;
      const to = ends[k]!;
      if (unit.kind === "raw") {
        const shift = from - rangeOf(unit).from;
        let group: number | null = null;
        if (unit.group !== null) {
          group = nextGroups.length;
          nextGroups.push({ from, to });
        }
        for (const i of unit.children) {
          const entry = entries[entryOf[i]!]!;
          next.push({ node: children[i]!, from: entry.from + shift, to: entry.to + shift, group });
        }
      } else {
        const solid = unit.children.filter((i) => !isBlankParagraph(children[i]!));
        let group: number | null = null;
        if (solid.length > 1) {
          group = nextGroups.length;
          nextGroups.push({ from, to });
        }
        for (const i of solid) next.push({ node: children[i]!, from, to, group });
      }
    });
    const head = units.length > 0 ? markdown.slice(0, starts[0]) : markdown;
    const tail = units.length > 0 ? markdown.slice(ends[ends.length - 1]) : "";
    return { source: markdown, head, tail, entries: next, groups: nextGroups, crlf: table.crlf };
  }
}
