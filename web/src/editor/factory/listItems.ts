// A changed list written item by item. Typing in one item of a list must not
// rewrite the others in the writer's layout (its markers, indentation,
// numbering, blank lines): the items the user did not touch keep their source
// text, and a changed item keeps its own marker line, task box and
// continuation indentation around its content, which is itself written back
// over the item's old content (so nested items and blocks it did not change
// keep their bytes too). The caller reads the result back like any other
// written text and falls back to writing the list whole when it differs.

import type { Node } from "@milkdown/kit/prose/model";
import type { List } from "mdast";
import type { DocumentLabels } from "../markdown/labels";
import { parseMdast } from "../markdown/pipeline";

interface ItemLayout {
  /** The item's source range in the list text, from the start of its marker line. */
  from: number;
  to: number;
  /** Indentation, marker and blanks up to the content column; null when the item's content cannot be lifted out. */
  prefix: string | null;
  /** The task box as written ("[X] "), or "". */
  box: string;
  /** The item's content without its marker line prefix and continuation indentation; null when it has other lines. */
  content: string | null;
}

/** Items' layouts of each list source text read (per list node: a save after an edit elsewhere reuses them). */
const layouts = new WeakMap<Node, ItemLayout[] | null>();

const MARKER = /^( {0,3})([-+*]|\d{1,9}[.)])( {1,4})(?=[^ \r\n])/;
const BOX = /^\[[ xX]\][ \t]/;
const LINE = /[^\r\n]*(?:\r\n|\r|\n|$)/g;

/** `text`'s lines, each with its line ending. */
export function lines(text: string): string[] {
  const out: string[] = [];
  LINE.lastIndex = 0;
  for (let m = LINE.exec(text); m && m[0] !== ""; m = LINE.exec(text)) out.push(m[0]);
  return out;
}

function itemLayout(text: string, from: number, to: number, task: boolean): ItemLayout {
  const source = text.slice(from, to);
  const marker = MARKER.exec(source);
  if (!marker) return { from, to, prefix: null, box: "", content: null };
  const prefix = marker[0];
  let rest = source.slice(prefix.length);
  const box = task ? (BOX.exec(rest)?.[0] ?? null) : "";
  if (box === null) return { from, to, prefix: null, box: "", content: null };
  rest = rest.slice(box.length);
  const [first = "", ...more] = lines(rest);
  const indent = " ".repeat(prefix.length);
  let content = first;
  for (const line of more) {
    // Lines come back under the content column as they were; a blank line
    // with blanks short of it could not, nor could a lazy one.
    if (line.startsWith(indent)) content += line.slice(indent.length);
    else if (/^(?:\r\n|\r|\n)?$/.test(line)) content += line;
    else return { from, to, prefix, box, content: null };
  }
  return { from, to, prefix, box, content };
}

/** Where each item of `list` sits in `text` (its source, from the start of its first line); null when the text reads otherwise. */
function layoutOf(list: Node, text: string, labels: DocumentLabels | undefined): ItemLayout[] | null {
  if (layouts.has(list)) return layouts.get(list)!;
  let out: ItemLayout[] | null = null;
  if (!text.startsWith("\uFEFF")) {
    const tree = parseMdast(text, labels ? { knownLabels: labels } : {}).tree;
    const read = tree.children.length === 1 && tree.children[0]!.type === "list" ? (tree.children[0] as List) : null;
    if (read && read.children.length === list.childCount) {
      out = [];
      for (let i = 0; i < read.children.length && out; i++) {
        const position = read.children[i]!.position;
        if (!position || position.start.offset === undefined || position.end.offset === undefined) out = null;
        else {
          const from = position.start.offset - (position.start.column - 1);
          out.push(itemLayout(text, from, position.end.offset, list.child(i).attrs.checked !== null));
        }
      }
    }
  }
  layouts.set(list, out);
  return out;
}

export interface ItemWriter {
  /** The new item's content written back over the old item's content source; null when it cannot be. */
  content(oldItem: Node, newItem: Node, source: string): string | null;
  /** The item's content written afresh. */
  fresh(item: Node): string;
}

/** `box` for a task item now `checked`, keeping how the source wrote it where it can ("X" or "x" as the list's done items have it). */
function boxFor(checked: boolean, box: string, doneMark: string): string {
  const done = box !== "" && box[1] !== " ";
  if (box !== "" && done === checked) return box;
  return `[${checked ? doneMark : " "}] `;
}

/** The next item's marker line prefix after `prefix` (ordered lists count on from the source's numbers). */
function nextPrefix(prefix: string, increments: boolean): string {
  return prefix.replace(/\d+/, (n) => String(Number(n) + (increments ? 1 : 0)));
}

/**
 * `next` (the edited `old`, of the same list type and start) written item by
 * item over `text`, the old list's source; null when the items cannot be laid
 * out that way.
 */
export function writeListByItems(
  old: Node,
  next: Node,
  text: string,
  labels: DocumentLabels | undefined,
  writer: ItemWriter,
): string | null {
  if (old.type !== next.type || old.attrs.order !== next.attrs.order) return null;
  const items = layoutOf(old, text, labels);
  if (!items || items.length === 0) return null;

  // New items against old ones in order: the same node, or an equal one, is the old item.
  const olds: (number | null)[] = [];
  const indexOf = new Map<Node, number>();
  old.forEach((item, _offset, j) => indexOf.set(item, j));
  let cursor = 0;
  next.forEach((item) => {
    let found = indexOf.get(item) ?? null;
    if (found !== null && found < cursor) found = null;
    if (found === null && cursor < old.childCount && old.child(cursor).eq(item)) found = cursor;
    olds.push(found);
    if (found !== null) cursor = found + 1;
  });
  const numbers = items.map((item) => (item.prefix ? Number(/\d+/.exec(item.prefix)?.[0] ?? NaN) : NaN));
  const increments = numbers.length < 2 || numbers[1] !== numbers[0];
  const gapBefore = (j: number) => (j > 0 && j < items.length ? text.slice(items[j - 1]!.to, items[j]!.from) : null);
  const usualGap = gapBefore(1) ?? "\n";
  const doneMark = items.find((item) => /^\[[xX]\]/.test(item.box))?.box[1] ?? "x";

  const kept = new Set(olds);
  const parts: string[] = [];
  let lastOld: number | null = null;
  let lastPrefix: string | null = null;
  let nextOld = 0;
  for (let i = 0; i < next.childCount; i++) {
    const item = next.child(i);
    const j = olds[i]!;
    // A changed item stands where the next old item nobody kept stood, and takes its layout.
    const replaces = j === null && nextOld < items.length && !kept.has(nextOld) ? nextOld : null;
    const at = j ?? replaces;
    if (i > 0) parts.push(at !== null && lastOld === at - 1 ? gapBefore(at)! : usualGap);
    if (j !== null) {
      parts.push(text.slice(items[j]!.from, items[j]!.to));
      lastPrefix = items[j]!.prefix;
    } else {
      const layout = replaces !== null ? items[replaces]! : null;
      // A task box ticked or cleared and nothing else: the item's source with only the mark
      // in its box changed, whatever its lines look like (a merge of a long list gives up).
      const toggled = layout ? toggledBox(text.slice(layout.from, layout.to), old.child(replaces!), item, doneMark) : null;
      if (toggled !== null) {
        parts.push(toggled);
        lastPrefix = layout!.prefix ?? lastPrefix;
        lastOld = at;
        if (at !== null) nextOld = at + 1;
        continue;
      }
      const prefix: string | null = layout?.prefix ?? (lastPrefix !== null ? nextPrefix(lastPrefix, increments) : items[0]!.prefix);
      if (prefix === null) return null;
      const checked = item.attrs.checked as boolean | null;
      // An item that became a task or stopped being one is left to the list's writer.
      if (layout && (checked !== null) !== (layout.box !== "")) return null;
      if (checked !== null && item.firstChild?.type.name !== "paragraph") return null;
      const box = checked === null ? "" : boxFor(checked, layout?.box ?? "", doneMark);
      // An old item with lines outside its content column (lazy continuation lines, tabs) is
      // left to the list's writer and its merge.
      if (layout && layout.content === null) return null;
      const content = layout ? writer.content(old.child(replaces!), item, layout.content!) : null;
      // An item whose range took in its last line's ending (a fence left open inside it) keeps it.
      const end = layout ? (/(?:\r\n|\r|\n)$/.exec(text.slice(layout.from, layout.to))?.[0] ?? "") : "";
      parts.push(prefixed(prefix, box, content ?? writer.fresh(item)) + end);
      lastPrefix = prefix;
    }
    lastOld = at;
    if (at !== null) nextOld = at + 1;
  }
  return parts.join("");
}

const TASK_LINE = /^[ \t]*(?:[-+*]|\d{1,9}[.)])[ \t]+\[([ xX])\](?=[ \t])/;

/** `source`, the old item's, with the mark in its task box set to `item`'s state; null unless only that state changed. */
function toggledBox(source: string, oldItem: Node, item: Node, doneMark: string): string | null {
  const checked = item.attrs.checked as boolean | null;
  if (checked === null || oldItem.attrs.checked === null || checked === oldItem.attrs.checked || !oldItem.content.eq(item.content))
    return null;
  const line = TASK_LINE.exec(source);
  if (!line) return null;
  const at = line[0].length - 2;
  const wasDone = line[1] !== " ";
  if (wasDone !== oldItem.attrs.checked) return null;
  return source.slice(0, at) + (checked ? doneMark : " ") + source.slice(at + 1);
}

/** An item's content under its marker line prefix, continuation lines indented to its content column. */
function prefixed(prefix: string, box: string, content: string): string {
  const [first = "", ...more] = lines(content.replace(/(?:\r\n|\r|\n)$/, ""));
  const indent = " ".repeat(prefix.length);
  let out = first.trim() === "" && box === "" ? prefix.trimEnd() + first.replace(/^[ \t]*/, "") : prefix + box + first;
  for (const line of more) out += /^(?:\r\n|\r|\n)?$/.test(line) ? line : indent + line;
  return out;
}
