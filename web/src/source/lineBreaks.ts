// Line breaks of the source editor. The editor keeps the file's bytes: a file
// whose every break is CRLF is edited with CRLF as the separator, any other
// file with a line feed alone, every carriage return of a mixed file staying
// in its line as a character. Text the user puts in (typing, pasting,
// dropping) has its breaks turned into the separator, so a CRLF file stays
// CRLF throughout. Offsets handed to the rest of the interface are offsets in
// the file's text, where a CRLF break counts two.
import { Annotation, EditorSelection, EditorState, Text, Transaction } from "@codemirror/state";
import type { ChangeSpec, Extension, TransactionSpec } from "@codemirror/state";

export type Separator = "\r\n" | "\n";

/** CRLF when the text has carriage returns and every break is a CRLF pair; else a line feed. */
export function separatorOf(text: string): Separator {
  let cr = 0;
  let lf = 0;
  let crlf = 0;
  for (let i = text.indexOf("\r"); i >= 0; i = text.indexOf("\r", i + 1)) {
    cr++;
    if (text.charCodeAt(i + 1) === 10) crlf++;
  }
  if (cr === 0) return "\n";
  for (let i = text.indexOf("\n"); i >= 0; i = text.indexOf("\n", i + 1)) lf++;
  return cr === crlf && lf === crlf ? "\r\n" : "\n";
}

/** The separator as the editor's configuration. */
export function separatorExtension(separator: Separator): Extension {
  return EditorState.lineSeparator.of(separator);
}

/** Changes carrying this annotation put their text in exactly as given (a whole new text of the file). */
export const verbatim = Annotation.define<boolean>();

const ANY_BREAK = /\r\n|\r|\n/g;

/** `text` with every line break (CRLF, CR or LF) written as `separator`. */
export function withSeparator(text: string, separator: Separator): string {
  return text.replace(ANY_BREAK, separator);
}

/** Whether a line of the editor holds a character that the user would see as a break. */
const STRAY_BREAK = /[\r\n]/;

/**
 * Turns the breaks of inserted text into the separator. The editor splits
 * inserted text at its separator only, so with CRLF a pasted "a\nb" would
 * otherwise keep its line feed inside one line.
 */
export function breakConversion(): Extension {
  return EditorState.transactionFilter.of((tr) => {
    if (!tr.docChanged || tr.annotation(verbatim)) return tr;
    let stray = false;
    tr.changes.iterChanges((_fa, _ta, _fb, _tb, inserted) => {
      if (stray || inserted.length === 0) return;
      for (const line of inserted.iterLines()) {
        if (STRAY_BREAK.test(line)) {
          stray = true;
          break;
        }
      }
    });
    if (!stray) return tr;
    const state = tr.startState;
    const separator = state.lineBreak as Separator;
    const changes: ChangeSpec[] = [];
    tr.changes.iterChanges((fromA, toA, _fb, _tb, inserted) => {
      const text = inserted.sliceString(0, inserted.length, separator);
      changes.push({ from: fromA, to: toA, insert: state.toText(withSeparator(text, separator)) });
    });
    const spec: TransactionSpec = {
      changes,
      effects: tr.effects,
      scrollIntoView: tr.scrollIntoView,
      annotations: annotationsOf(tr),
    };
    // The selection the change asked for lies within or after its own texts; the converted ones may be longer.
    if (tr.selection) {
      const map = positionMap(tr, separator);
      spec.selection = EditorSelection.create(
        tr.selection.ranges.map((r) => EditorSelection.range(map(r.anchor), map(r.head))),
        tr.selection.mainIndex,
      );
    }
    return spec;
  });
}

function annotationsOf(tr: Transaction): Annotation<unknown>[] {
  const out: Annotation<unknown>[] = [];
  const userEvent = tr.annotation(Transaction.userEvent);
  if (userEvent !== undefined) out.push(Transaction.userEvent.of(userEvent));
  if (tr.annotation(Transaction.addToHistory) === false) out.push(Transaction.addToHistory.of(false));
  return out;
}

/** Maps a position after `tr`'s own changes to the same place after the converted ones. */
function positionMap(tr: Transaction, separator: Separator): (pos: number) => number {
  const spans: { fromB: number; toB: number; text: string; shift: number }[] = [];
  let shift = 0;
  tr.changes.iterChanges((_fa, _ta, fromB, toB, inserted) => {
    const text = inserted.sliceString(0, inserted.length, separator);
    spans.push({ fromB, toB, text, shift });
    shift += editorLength(withSeparator(text, separator), separator) - (toB - fromB);
  });
  return (pos) => {
    let delta = 0;
    for (const span of spans) {
      if (pos < span.fromB) break;
      if (pos <= span.toB) {
        const before = editorLength(
          withSeparator(span.text.slice(0, fileLength(span.text, pos - span.fromB, separator)), separator),
          separator,
        );
        return span.fromB + span.shift + before;
      }
      delta = span.shift + editorLength(withSeparator(span.text, separator), separator) - (span.toB - span.fromB);
    }
    return pos + delta;
  };
}

/** Length in editor positions of a text written with `separator` (a separator counts one). */
function editorLength(text: string, separator: Separator): number {
  return separator === "\n" ? text.length : text.length - text.split(separator).length + 1;
}

/** How many characters of `text` (joined with `separator`) the first `positions` editor positions cover. */
function fileLength(text: string, positions: number, separator: Separator): number {
  if (separator === "\n") return positions;
  let pos = 0;
  let i = 0;
  while (pos < positions && i < text.length) {
    i += text.startsWith(separator, i) ? separator.length : 1;
    pos++;
  }
  return i;
}

/** The lines of `text` as the editor holds them with `separator`. */
export function linesOf(text: string, separator: Separator): string[] {
  return text.split(separator);
}

/** Offset in the file's text of editor position `pos`. */
export function fileOffset(doc: Text, pos: number, separator: Separator): number {
  if (separator === "\n") return pos;
  const at = Math.max(0, Math.min(pos, doc.length));
  return at + doc.lineAt(at).number - 1;
}

/**
 * Editor position of offset `offset` in the file's text. The line is found
 * by binary search over the lines' starts in file units; an offset between
 * the two characters of a CRLF break lands at the end of its line.
 */
export function editorPos(doc: Text, offset: number, separator: Separator): number {
  const off = Math.max(0, Math.round(offset));
  if (separator === "\n") return Math.min(off, doc.length);
  let lo = 1;
  let hi = doc.lines;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (doc.line(mid).from + mid - 1 <= off) lo = mid;
    else hi = mid - 1;
  }
  const line = doc.line(lo);
  return Math.min(line.to, line.from + (off - (line.from + lo - 1)));
}

/**
 * The smallest change that turns `doc` into `lines`: whole equal lines at
 * either end are kept, then equal characters within the first and last
 * differing lines. Null when nothing differs.
 */
export function middleChange(doc: Text, lines: readonly string[]): { from: number; to: number; insert: Text } | null {
  const oldCount = doc.lines;
  const newCount = lines.length;
  let head = 0;
  const oldLine = (i: number) => doc.line(i + 1).text;
  // Whole lines in common at the start.
  const iter = doc.iterLines();
  while (head < oldCount && head < newCount) {
    const next = iter.next();
    if (next.done || next.value !== lines[head]) break;
    head++;
  }
  if (head === oldCount && head === newCount) return null;
  let tail = 0;
  while (tail < oldCount - head && tail < newCount - head && oldLine(oldCount - 1 - tail) === lines[newCount - 1 - tail]) tail++;
  // Old lines head … oldCount-tail-1 become new lines head … newCount-tail-1.
  let from = head < oldCount ? doc.line(head + 1).from : doc.length;
  let to = oldCount - tail - 1 >= head ? doc.line(oldCount - tail).to : from;
  let middle = lines.slice(head, newCount - tail);
  if (middle.length === 0 || oldCount - tail - 1 < head) {
    // Only whole lines go or come: the break before (or after) them goes or comes with them.
    if (middle.length === 0 && oldCount - tail - 1 >= head) {
      if (head > 0) from = doc.line(head).to;
      else if (tail > 0) to = doc.line(oldCount - tail + 1).from;
      return { from, to, insert: Text.empty };
    }
    if (middle.length > 0) {
      if (head > 0) {
        const at = doc.line(head).to;
        return { from: at, to: at, insert: Text.of(["", ...middle]) };
      }
      const at = doc.line(1).from;
      return { from: at, to: at, insert: Text.of([...middle, ""]) };
    }
  }
  // Characters in common within the first and last differing lines.
  const oldText = doc.sliceString(from, to, "\n");
  const first = middle[0]!;
  const last = middle[middle.length - 1]!;
  const firstOld = doc.line(head + 1).text;
  const lastOld = doc.line(oldCount - tail).text;
  let pre = 0;
  const preMax = Math.min(first.length, firstOld.length);
  while (pre < preMax && first.charCodeAt(pre) === firstOld.charCodeAt(pre)) pre++;
  const newLen = middle.reduce((n, l) => n + l.length, 0) + middle.length - 1;
  let suf = 0;
  const sufMax = Math.min(last.length, lastOld.length, newLen - pre, oldText.length - pre);
  while (suf < sufMax && last.charCodeAt(last.length - 1 - suf) === lastOld.charCodeAt(lastOld.length - 1 - suf)) suf++;
  if (middle.length === 1) {
    middle = [first.slice(pre, first.length - suf)];
  } else {
    middle = [first.slice(pre), ...middle.slice(1, -1), last.slice(0, last.length - suf)];
  }
  from += pre;
  to -= suf;
  return { from, to, insert: Text.of(middle) };
}
