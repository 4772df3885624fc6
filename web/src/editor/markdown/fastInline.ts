// The fast reader's inline part: the text of a paragraph, heading or table
// cell, given as segments of the piece's lines, read into mdast phrasing
// content exactly as micromark reads it, or given up on (see fastParse.ts for
// what is covered).

import type { Nodes, PhrasingContent } from "mdast";
import type { FastLabels, Point } from "./fastCommon";
import { bail, CLOSE_TAG, isDigit, labelKey, OPEN_TAG } from "./fastCommon";
import { protocolLiteralEnd } from "./autolinkLiteral";

/** What the inline part reads from the block part: the piece, its labels and its points. */
export interface InlineSource {
  readonly text: string;
  readonly labels: FastLabels;
  /** The point of `offset` on physical line `k`. */
  pointAt(offset: number, k: number): Point;
  /** The point at the start of physical line `k`. */
  lineStartPoint(k: number): Point;
}

const PUNCTUATION = /[\p{P}\p{S}]/u;
const WHITESPACE = /\s/;

/** micromark's character classes: 1 whitespace, 2 punctuation, 0 other. */
function classify(code: number): number {
  if (code < 0 || code === 32 || code === 10) return 1;
  const char = String.fromCharCode(code);
  if (WHITESPACE.test(char)) return 1;
  if (PUNCTUATION.test(char)) return 2;
  return 0;
}

function isAsciiPunctuation(c: number): boolean {
  return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
}

function isAsciiAlpha(c: number): boolean {
  return (c >= 65 && c <= 90) || (c >= 97 && c <= 122);
}

// What GFM may turn into a link in plain text (e-mail addresses are looked at
// apart, see mayBeEmail).
const AUTOLINK_LITERAL = /www\.|https?:\/\/|mailto:|xmpp:/i;
const PROTOCOL = /https?:\/\//i;
// The characters tokenize has cases for ("h" and "H" only matter where a bare URL may start).
const SPECIAL = /[\n\\&`$<*_~![\]]/g;
const SPECIAL_OR_H = /[\n\\&`$<*_~![\]hH]/g;

/**
 * Whether an "@" in text might become an e-mail link, by micromark's reader
 * (a domain with a dot that ends in a letter) or by the mdast pass after it
 * (a dotted label not ending in a digit, "-" or "_"). "name@1.2.3" is neither.
 */
function mayBeEmail(text: string): boolean {
  for (let at = text.indexOf("@"); at >= 0; at = text.indexOf("@", at + 1)) {
    if (at === 0 || !/[A-Za-z0-9+._-]/.test(text.charAt(at - 1))) continue;
    const label = /^[\w-]+(?:\.[\w-]+)+/.exec(text.slice(at + 1));
    if (label && !/[\d\-_]$/.test(label[0])) return true;
    let i = at + 1;
    let data = false;
    let dot = false;
    let last = "";
    while (i < text.length) {
      const c = text.charAt(i);
      if (c === ".") {
        if (!/[A-Za-z0-9]/.test(text.charAt(i + 1))) break;
        dot = true;
      } else if (/[A-Za-z0-9_-]/.test(c)) data = true;
      else break;
      last = c;
      i++;
    }
    if (data && dot && /[A-Za-z]/.test(last)) return true;
  }
  return false;
}
/**
 * Whether text read from `s` might hold what GFM links (see flushText). Text
 * is `s` with escaping backslashes taken out and line breaks kept, so a
 * match in it is a match in `s` without its backslashes.
 */
function mayHoldLinkLiteral(s: string): boolean {
  if (s.includes("@")) return true;
  return AUTOLINK_LITERAL.test(s.includes("\\") ? s.replace(/\\/g, "") : s);
}

const ENTITY = /&(?:#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[A-Za-z][A-Za-z0-9]{0,31});/;
// eslint-disable-next-line no-control-regex -- an autolink ends at a control character
const AUTOLINK = /^<[A-Za-z][A-Za-z0-9+.-]{1,31}:[^\x00-\x20<>]*>/;

// ---------------------------------------------------------------------------
// Inline content.

const enum Kind {
  Text,
  Seq,
  Node,
  LabelStart,
  Group,
}

interface TextItem {
  kind: Kind.Text;
  from: number;
  to: number;
  /** Null when the text is the content from `from` to `to` as it stands. */
  value: string | null;
}

interface SeqItem {
  kind: Kind.Seq;
  strike: boolean;
  char: number;
  from: number;
  to: number;
  open: boolean;
  close: boolean;
}

interface NodeItem {
  kind: Kind.Node;
  node: PhrasingContent;
}

interface LabelStartItem {
  kind: Kind.LabelStart;
  image: boolean;
  from: number;
  to: number;
  inactive: boolean;
  balanced: boolean;
}

interface GroupItem {
  kind: Kind.Group;
  /** link and image groups stop the marking of inactive label starts. */
  type: "emphasis" | "strong" | "delete" | "link" | "image" | "linkReference" | "imageReference";
  from: number;
  to: number;
  children: Item[];
  fields: Record<string, unknown>;
}

type Item = TextItem | SeqItem | NodeItem | LabelStartItem | GroupItem;

export interface Segment {
  /** Offset in the piece of the first character. */
  from: number;
  to: number;
  /** Physical line index. */
  k: number;
}

export class Inline {
  private readonly s: string;
  /** Start index in `s` of each segment. */
  private readonly segStart: number[] = [];
  /** Indices of escaped characters; made at the first escape (most texts have none). */
  private escaped: Set<number> | null = null;
  private labelStarts: LabelStartItem[] = [];
  /** Whether some text of the content might hold a bare link or e-mail address. */
  private readonly linkLike: boolean;
  /** Whether the content holds "http://" or "https://" (a bare URL starts so). */
  private readonly urlLike: boolean;
  private firstSeq: "attention" | "strike" | null = null;

  constructor(
    private readonly parser: InlineSource,
    private readonly segments: Segment[],
    private readonly inTable: boolean,
  ) {
    const text = parser.text;
    // Joined, not concatenated: a flat string reads much faster character by character.
    const lines: string[] = [];
    let length = 0;
    for (let i = 0; i < segments.length; i++) {
      const segment = segments[i]!;
      this.segStart.push(length);
      lines.push(text.slice(segment.from, segment.to));
      length += segment.to - segment.from + 1;
    }
    this.s = lines.length === 1 ? lines[0]! : lines.join("\n");
    this.linkLike = mayHoldLinkLiteral(this.s);
    this.urlLike = PROTOCOL.test(this.s);
  }

  private segmentOf(i: number): number {
    const starts = this.segStart;
    let lo = 0;
    let hi = starts.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (starts[mid]! <= i) lo = mid;
      else hi = mid - 1;
    }
    return lo;
  }

  /** Point of the character at index `i` of the content (a line ending maps to its position). */
  point(i: number): Point {
    const m = this.segmentOf(i);
    const seg = this.segments[m]!;
    return this.parser.pointAt(seg.from + (i - this.segStart[m]!), seg.k);
  }

  /** Point just after the character at `i - 1` (after a line ending: the next line's start). */
  endPoint(i: number): Point {
    if (i > 0 && this.s.charCodeAt(i - 1) === 10) {
      const m = this.segmentOf(i);
      return this.parser.lineStartPoint(this.segments[m]!.k);
    }
    return this.point(i);
  }

  parse(): PhrasingContent[] {
    const items = this.tokenize(this.s, 0, this.s.length);
    this.resolveTop(items);
    return this.toMdast(items);
  }

  private prevIs(i: number, code: number): boolean {
    return i > 0 && this.s.charCodeAt(i - 1) === code && this.escaped?.has(i - 1) !== true;
  }

  private tokenize(s: string, from: number, to: number): Item[] {
    const items: Item[] = [];
    let textStart = from;
    let i = from;
    const flush = (end: number) => {
      if (end > textStart) items.push({ kind: Kind.Text, from: textStart, to: end, value: null });
    };
    while (i < to) {
      const c = s.charCodeAt(i);
      switch (c) {
        case 10: {
          // Line ending: trailing blanks before it are a hard break (2+) or dropped.
          let spaces = 0;
          while (i - spaces - 1 >= textStart && s.charCodeAt(i - spaces - 1) === 32) spaces++;
          flush(i - spaces);
          if (spaces >= 2) {
            items.push({ kind: Kind.Node, node: this.breakNode(i - spaces, i + 1) });
          } else {
            items.push({ kind: Kind.Text, from: i, to: i + 1, value: null });
          }
          i++;
          // The next line's indentation is no text (code spans and math keep it).
          while (i < to && s.charCodeAt(i) === 32) i++;
          textStart = i;
          continue;
        }
        case 92: {
          const next = i + 1 < to ? s.charCodeAt(i + 1) : -1;
          if (next === 10) {
            flush(i);
            items.push({ kind: Kind.Node, node: this.breakNode(i, i + 2) });
            i += 2;
            while (i < to && s.charCodeAt(i) === 32) i++;
            textStart = i;
            continue;
          }
          if (next >= 0 && isAsciiPunctuation(next)) {
            flush(i);
            items.push({ kind: Kind.Text, from: i, to: i + 2, value: s.charAt(i + 1) });
            (this.escaped ??= new Set()).add(i + 1);
            i += 2;
            textStart = i;
            continue;
          }
          i++;
          continue;
        }
        case 38:
          if (ENTITY.test(s.slice(i, i + 40))) bail();
          i++;
          continue;
        case 96: {
          if (this.prevIs(i, 96)) bail();
          let run = i;
          while (run < to && s.charCodeAt(run) === 96) run++;
          const n = run - i;
          const close = this.findRun(s, run, to, 96, n);
          if (close < 0) {
            i = run;
            continue;
          }
          flush(i);
          items.push({ kind: Kind.Node, node: this.codeNode(s, i, run, close, close + n) });
          i = close + n;
          textStart = i;
          continue;
        }
        case 36: {
          if (this.prevIs(i, 36)) bail();
          const end = this.inlineMath(s, i, to);
          if (end === null) {
            let run = i;
            while (run < to && s.charCodeAt(run) === 36) run++;
            i = run;
            continue;
          }
          flush(i);
          items.push({ kind: Kind.Node, node: end.node });
          i = end.to;
          textStart = i;
          continue;
        }
        case 60: {
          const rest = s.slice(i, Math.min(to, i + 2048));
          const auto = AUTOLINK.exec(rest);
          if (auto) {
            flush(i);
            const j = i + auto[0].length;
            const url = s.slice(i + 1, j - 1);
            items.push({
              kind: Kind.Node,
              node: {
                type: "link",
                title: null,
                url,
                children: [{ type: "text", value: url, position: this.pos(i + 1, j - 1) }],
                position: this.pos(i, j),
              },
            });
            i = j;
            textStart = i;
            continue;
          }
          if (rest.startsWith("<!--")) {
            // A comment on one line ("<!-->" and "<!--->" are complete ones).
            let end: number;
            if (rest.startsWith("<!-->")) end = 5;
            else if (rest.startsWith("<!--->")) end = 6;
            else {
              const close = rest.indexOf("-->", 4);
              if (close < 0) bail();
              end = close + 3;
            }
            if (rest.slice(0, end).includes("\n")) bail();
            flush(i);
            items.push({ kind: Kind.Node, node: { type: "html", value: rest.slice(0, end), position: this.pos(i, i + end) } });
            i += end;
            textStart = i;
            continue;
          }
          const tag = OPEN_TAG.exec(rest) ?? CLOSE_TAG.exec(rest);
          if (tag) {
            flush(i);
            const j = i + tag[0].length;
            items.push({ kind: Kind.Node, node: { type: "html", value: tag[0], position: this.pos(i, j) } });
            i = j;
            textStart = i;
            continue;
          }
          const next = s.charCodeAt(i + 1);
          // Comments, declarations, processing instructions, tags across lines.
          if (next === 33 || next === 63 || next === 47 || isAsciiAlpha(next)) bail();
          i++;
          continue;
        }
        case 42:
        case 95:
        case 126: {
          let run = i;
          while (run < to && s.charCodeAt(run) === c) run++;
          if (c === 126) {
            if (this.prevIs(i, 126) || run - i > 2) {
              // Not strike-through; the run stays text.
              i = run;
              continue;
            }
          }
          flush(i);
          const before = classify(i > 0 ? s.charCodeAt(i - 1) : -1);
          const after = classify(run < s.length ? s.charCodeAt(run) : -1);
          let open: boolean;
          let close: boolean;
          if (c === 126) {
            open = !after || (after === 2 && Boolean(before));
            close = !before || (before === 2 && Boolean(after));
            this.firstSeq ??= "strike";
          } else {
            const nextCode = run < s.length ? s.charCodeAt(run) : -1;
            const prevCode = i > 0 ? s.charCodeAt(i - 1) : -1;
            const markerAfter = nextCode === 42 || nextCode === 95 || nextCode === 126;
            const markerBefore = prevCode === 42 || prevCode === 95 || prevCode === 126;
            const o = !after || (after === 2 && Boolean(before)) || markerAfter;
            const cl = !before || (before === 2 && Boolean(after)) || markerBefore;
            open = c === 42 ? o : o && (Boolean(before) || !cl);
            close = c === 42 ? cl : cl && (Boolean(after) || !o);
            this.firstSeq ??= "attention";
          }
          items.push({ kind: Kind.Seq, strike: c === 126, char: c, from: i, to: run, open, close });
          i = run;
          textStart = i;
          continue;
        }
        case 33: {
          if (s.charCodeAt(i + 1) === 91) {
            if (s.charCodeAt(i + 2) === 94) bail();
            flush(i);
            const start: LabelStartItem = { kind: Kind.LabelStart, image: true, from: i, to: i + 2, inactive: false, balanced: false };
            items.push(start);
            this.labelStarts.push(start);
            i += 2;
            textStart = i;
            continue;
          }
          i++;
          continue;
        }
        case 91: {
          if (s.charCodeAt(i + 1) === 94) {
            const call = this.footnoteCall(s, i, to);
            if (call) {
              flush(i);
              items.push({ kind: Kind.Node, node: call.node });
              i = call.to;
              textStart = i;
              continue;
            }
          }
          flush(i);
          const start: LabelStartItem = { kind: Kind.LabelStart, image: false, from: i, to: i + 1, inactive: false, balanced: false };
          items.push(start);
          this.labelStarts.push(start);
          i++;
          textStart = i;
          continue;
        }
        case 93: {
          flush(i);
          textStart = i;
          const end = this.labelEnd(s, i, to, items);
          if (end === null) {
            i++;
            continue;
          }
          i = end;
          textStart = i;
          continue;
        }
        case 72:
        case 104: {
          const end = this.urlLike ? this.protocolAutolink(s, i, to) : -1;
          if (end < 0) {
            i++;
            continue;
          }
          flush(i);
          const url = s.slice(i, end);
          const position = this.pos(i, end);
          items.push({
            kind: Kind.Node,
            node: { type: "link", title: null, url, children: [{ type: "text", value: url, position: this.pos(i, end) }], position },
          });
          i = end;
          textStart = i;
          continue;
        }
        default: {
          // Jump to the next character the cases above look at (the
          // regular expression scans far faster than this loop).
          const next = this.urlLike ? SPECIAL_OR_H : SPECIAL;
          next.lastIndex = i + 1;
          i = next.test(s) ? Math.min(next.lastIndex - 1, to) : to;
        }
      }
    }
    // Trailing blanks of the content are not part of it.
    let end = to;
    while (end > textStart && s.charCodeAt(end - 1) === 32) end--;
    flush(end);
    return items;
  }

  /**
   * A bare "http://" or "https://" URL at `from` as GFM reads it (see
   * autolinkLiteral.ts); its end, or -1. Inside a link text that is still
   * open it gives up.
   */
  private protocolAutolink(s: string, from: number, to: number): number {
    if (from > 0 && isAsciiAlpha(s.charCodeAt(from - 1))) return -1;
    const at = (i: number) => (i < to ? s.charCodeAt(i) : -1);
    const end = protocolLiteralEnd(at, from, -1);
    // Whether the text's last character counts depends on where micromark's text ends.
    if (end !== protocolLiteralEnd(at, from, to) || (end >= 0 && this.labelStarts.some((start) => !start.balanced))) bail();
    return end;
  }

  private findRun(s: string, from: number, to: number, code: number, n: number): number {
    let i = from;
    while (i < to) {
      const at = s.indexOf(String.fromCharCode(code), i);
      if (at < 0 || at >= to) return -1;
      let run = at;
      while (run < to && s.charCodeAt(run) === code) run++;
      if (run - at === n) return at;
      i = run;
    }
    return -1;
  }

  private codeNode(s: string, from: number, contentFrom: number, contentTo: number, to: number): PhrasingContent {
    let value = s.slice(contentFrom, contentTo);
    const pad = (code: number) => code === 32 || code === 10;
    if (value.length >= 2 && pad(value.charCodeAt(0)) && pad(value.charCodeAt(value.length - 1)) && /[^ \n]/.test(value)) {
      value = value.slice(1, -1);
    }
    if (this.inTable) value = value.replace(/\\([\\|])/g, (all, char: string) => (char === "|" ? char : all));
    return { type: "inlineCode", value, position: this.pos(from, to) };
  }

  /** The editor's inline math (see mathSyntax.ts); null when the "$" run opens nothing. */
  private inlineMath(s: string, from: number, to: number): { node: PhrasingContent; to: number } | null {
    let run = from;
    while (run < to && s.charCodeAt(run) === 36) run++;
    const open = run - from;
    const blank = (code: number) => code === 32 || code === 10;
    if (open === 1 && (run >= to || blank(s.charCodeAt(run)))) return null;
    let i = run;
    let previous = -1;
    let sawContent = false;
    while (i < to) {
      const c = s.charCodeAt(i);
      if (c === 36) {
        let end = i;
        while (end < to && s.charCodeAt(end) === 36) end++;
        const next = end < to ? s.charCodeAt(end) : -1;
        const closes = end - i === open && sawContent && (open > 1 || (previous >= 0 && !blank(previous) && !isDigit(next)));
        if (closes) {
          const value = s.slice(run, i);
          if (this.inTable && value.includes("|")) bail();
          return {
            node: { type: "inlineMath", value, fence: open, position: this.pos(from, end) } as unknown as PhrasingContent,
            to: end,
          };
        }
        sawContent = true;
        previous = 36;
        i = end;
        continue;
      }
      if (c === 92 && open === 1) {
        sawContent = true;
        if (i + 1 < to && s.charCodeAt(i + 1) !== 10) {
          previous = s.charCodeAt(i + 1);
          i += 2;
        } else {
          previous = c;
          i++;
        }
        continue;
      }
      if (!blank(c)) sawContent = true;
      previous = c;
      i++;
    }
    return null;
  }

  private footnoteCall(s: string, from: number, to: number): { node: PhrasingContent; to: number } | null {
    let i = from + 2;
    while (i < to) {
      const c = s.charCodeAt(i);
      if (c === 93) break;
      if (c === 92) bail();
      if (c === 91 || c === 32 || c === 10) return null;
      i++;
    }
    if (i >= to || i === from + 2 || i - (from + 2) > 999) return null;
    const label = s.slice(from + 2, i);
    if (!this.parser.labels.isFootnote(labelKey(label))) return null;
    return {
      node: { type: "footnoteReference", identifier: labelKey(label).toLowerCase(), label, position: this.pos(from, i + 1) },
      to: i + 1,
    };
  }

  /** A "]": a link or image when its opener and what follows allow; null otherwise (a plain "]"). */
  private labelEnd(s: string, at: number, to: number, items: Item[]): number | null {
    const starts = this.labelStarts;
    while (starts.length > 0 && starts[starts.length - 1]!.balanced) starts.pop();
    const start = starts[starts.length - 1];
    if (!start) return null;
    if (start.inactive) {
      start.balanced = true;
      return null;
    }
    const labelText = s.slice(start.to, at);
    // Looked up only where the answer matters: an inline link does not depend on it.
    let known: boolean | null = null;
    const defined = () => (known ??= this.parser.labels.isDefined(labelKey(labelText)));
    const next = s.charCodeAt(at + 1);
    let end = -1;
    let fields: Record<string, unknown> | null = null;
    let reference: "full" | "collapsed" | "shortcut" | null = null;
    let referenceLabel = labelText;
    if (next === 40) {
      const resource = this.resource(s, at + 2, to);
      if (resource) {
        end = resource.to;
        fields = { url: resource.url, title: resource.title };
      } else if (defined()) reference = "shortcut";
    } else if (next === 91) {
      const full = this.referenceLabel(s, at + 1, to);
      if (full && this.parser.labels.isDefined(labelKey(full.label))) {
        reference = "full";
        referenceLabel = full.label;
        end = full.to;
      } else if (defined()) {
        if (s.charCodeAt(at + 2) === 93) {
          reference = "collapsed";
          end = at + 3;
        }
      }
    } else if (defined()) reference = "shortcut";
    if (reference === "shortcut") end = at + 1;
    if (end < 0) {
      start.balanced = true;
      return null;
    }
    if (reference) {
      if (/[\\&]/.test(referenceLabel)) bail();
      fields = { identifier: labelKey(referenceLabel).toLowerCase(), label: referenceLabel, referenceType: reference };
    }
    starts.pop();
    // Everything after the opener goes into the group.
    const index = items.indexOf(start);
    const inner = items.splice(index + 1);
    items.pop();
    this.resolveInside(inner);
    const image = start.image;
    const type = image ? (reference ? "imageReference" : "image") : reference ? "linkReference" : "link";
    const group: GroupItem = { kind: Kind.Group, type, from: start.from, to: end, children: inner, fields: fields! };
    items.push(group);
    if (!image) {
      // Links cannot contain links: earlier openers of links become inactive.
      for (let j = index - 1; j >= 0; j--) {
        const item = items[j]!;
        if (item.kind === Kind.Group && (item.type === "link" || item.type === "linkReference")) break;
        if (item.kind === Kind.LabelStart && !item.image) {
          if (item.inactive) break;
          item.inactive = true;
        }
      }
    }
    return end;
  }

  private skipWhitespace(s: string, i: number, to: number): number {
    while (i < to) {
      const c = s.charCodeAt(i);
      if (c !== 32 && c !== 10) break;
      i++;
    }
    return i;
  }

  private resource(s: string, from: number, to: number): { url: string; title: string | null; to: number } | null {
    let i = this.skipWhitespace(s, from, to);
    let url = "";
    let title: string | null = null;
    if (s.charCodeAt(i) === 41) return { url, title, to: i + 1 };
    if (s.charCodeAt(i) === 60) {
      const close = s.indexOf(">", i + 1);
      if (close < 0 || close >= to) return null;
      url = s.slice(i + 1, close);
      if (url.includes("\\")) bail();
      if (/[<\n]/.test(url)) return null;
      i = close + 1;
    } else {
      let balance = 0;
      const start = i;
      while (i < to) {
        const c = s.charCodeAt(i);
        if (c === 92) bail();
        if (c === 40) {
          if (balance >= 32) return null;
          balance++;
        } else if (c === 41) {
          if (balance === 0) break;
          balance--;
        } else if (c === 32 || c === 10 || c < 32 || c === 127) {
          if (balance > 0 && c !== 32 && c !== 10) return null;
          if (balance > 0) return null;
          break;
        }
        i++;
      }
      if (i >= to || i === start) return null;
      url = s.slice(start, i);
    }
    if (/[\\&]/.test(url)) bail();
    const afterDestination = i;
    i = this.skipWhitespace(s, i, to);
    const c = s.charCodeAt(i);
    if (i > afterDestination && (c === 34 || c === 39 || c === 40)) {
      if (c === 40) bail();
      const close = s.indexOf(String.fromCharCode(c), i + 1);
      if (close < 0 || close >= to) return null;
      title = s.slice(i + 1, close);
      if (/[\\&\n]/.test(title)) bail();
      i = this.skipWhitespace(s, close + 1, to);
    }
    if (s.charCodeAt(i) !== 41) return null;
    return { url, title, to: i + 1 };
  }

  private referenceLabel(s: string, from: number, to: number): { label: string; to: number } | null {
    let i = from + 1;
    let seen = false;
    while (i < to) {
      const c = s.charCodeAt(i);
      if (c === 93) break;
      if (c === 91) return null;
      if (c === 92) bail();
      if (c !== 32 && c !== 10) seen = true;
      i++;
    }
    if (i >= to || !seen || i - from - 1 > 999) return null;
    return { label: s.slice(from + 1, i), to: i + 1 };
  }

  private breakNode(from: number, to: number): PhrasingContent {
    return { type: "break", position: { start: this.point(from), end: this.endPoint(to) } };
  }

  private pos(from: number, to: number): { start: Point; end: Point } {
    return { start: this.point(from), end: this.endPoint(to) };
  }

  // -- Delimiter runs ---------------------------------------------------------

  private resolveTop(items: Item[]): void {
    if (this.firstSeq === "strike") {
      this.resolveStrike(items);
      this.resolveAttention(items);
    } else {
      this.resolveAttention(items);
      this.resolveStrike(items);
    }
  }

  private resolveInside(items: Item[]): void {
    this.resolveStrike(items);
    this.resolveAttention(items);
  }

  private seqText(item: SeqItem): TextItem {
    return { kind: Kind.Text, from: item.from, to: item.to, value: null };
  }

  private resolveAttention(items: Item[]): void {
    for (let index = 0; index < items.length; index++) {
      const closer = items[index]!;
      if (closer.kind !== Kind.Seq || closer.strike || !closer.close) continue;
      for (let open = index - 1; open >= 0; open--) {
        const opener = items[open]!;
        if (opener.kind !== Kind.Seq || opener.strike || !opener.open || opener.char !== closer.char) continue;
        const openLength = opener.to - opener.from;
        const closeLength = closer.to - closer.from;
        if ((opener.close || closer.open) && closeLength % 3 && !((openLength + closeLength) % 3)) continue;
        const use = openLength > 1 && closeLength > 1 ? 2 : 1;
        const inner = items.slice(open + 1, index);
        this.resolveInside(inner);
        const group: GroupItem = {
          kind: Kind.Group,
          type: use > 1 ? "strong" : "emphasis",
          from: opener.to - use,
          to: closer.from + use,
          children: inner,
          fields: {},
        };
        opener.to -= use;
        closer.from += use;
        const replacement: Item[] = [];
        if (opener.to > opener.from) replacement.push(opener);
        replacement.push(group);
        let offset = 0;
        if (closer.to > closer.from) {
          replacement.push(closer);
          offset = 1;
        }
        items.splice(open, index - open + 1, ...replacement);
        // Look at what is left of the closer again, else go on after the group.
        index = offset ? open + replacement.length - 2 : open + replacement.length - 1;
        break;
      }
    }
    for (let i = 0; i < items.length; i++) {
      const item = items[i]!;
      if (item.kind === Kind.Seq && !item.strike) items[i] = this.seqText(item);
    }
  }

  private resolveStrike(items: Item[]): void {
    for (let index = 0; index < items.length; index++) {
      const closer = items[index]!;
      if (closer.kind !== Kind.Seq || !closer.strike || !closer.close) continue;
      for (let open = index - 1; open >= 0; open--) {
        const opener = items[open]!;
        if (opener.kind !== Kind.Seq || !opener.strike || !opener.open) continue;
        if (opener.to - opener.from !== closer.to - closer.from) continue;
        const inner = items.slice(open + 1, index);
        this.resolveInside(inner);
        const group: GroupItem = { kind: Kind.Group, type: "delete", from: opener.from, to: closer.to, children: inner, fields: {} };
        items.splice(open, index - open + 1, group);
        index = open;
        break;
      }
    }
    for (let i = 0; i < items.length; i++) {
      const item = items[i]!;
      if (item.kind === Kind.Seq && item.strike) items[i] = this.seqText(item);
    }
  }

  // -- mdast ------------------------------------------------------------------

  private toMdast(items: Item[]): PhrasingContent[] {
    const out: PhrasingContent[] = [];
    // Neighbouring text pieces as one text; its value stays null while it is
    // one stretch of the content as it stands.
    let text: { from: number; to: number; value: string | null } | null = null;
    const s = this.s;
    const add = (from: number, to: number, value: string | null) => {
      if (!text) text = { from, to, value };
      else if (text.value === null && value === null && from === text.to) text.to = to;
      else {
        text.value = (text.value ?? s.slice(text.from, text.to)) + (value ?? s.slice(from, to));
        text.to = to;
      }
    };
    const flushText = () => {
      if (!text) return;
      const value = text.value ?? s.slice(text.from, text.to);
      if (this.linkLike && (AUTOLINK_LITERAL.test(value) || mayBeEmail(value))) bail();
      out.push({ type: "text", value, position: this.pos(text.from, text.to) });
      text = null;
    };
    for (const item of items) {
      switch (item.kind) {
        case Kind.Text:
          add(item.from, item.to, item.value);
          break;
        case Kind.LabelStart:
          add(item.from, item.to, null);
          break;
        case Kind.Seq:
          throw new Error("unresolved sequence");
        case Kind.Node:
          flushText();
          out.push(item.node);
          break;
        case Kind.Group: {
          flushText();
          const children = this.toMdast(item.children);
          const position = this.pos(item.from, item.to);
          out.push(groupNode(item, children, position));
          break;
        }
      }
    }
    flushText();
    return out;
  }
}

/** The mdast node of a group, its fields in micromark's order. */
function groupNode(item: GroupItem, children: PhrasingContent[], position: { start: Point; end: Point }): PhrasingContent {
  const fields = item.fields;
  switch (item.type) {
    case "emphasis":
    case "strong":
    case "delete":
      return { type: item.type, children, position } as PhrasingContent;
    case "link":
      return { type: "link", url: fields.url, title: fields.title, children, position } as PhrasingContent;
    case "image":
      return { type: "image", url: fields.url, title: fields.title, alt: toString(children), position } as PhrasingContent;
    case "linkReference":
      return {
        type: "linkReference",
        identifier: fields.identifier,
        label: fields.label,
        referenceType: fields.referenceType,
        children,
        position,
      } as PhrasingContent;
    case "imageReference":
      return {
        type: "imageReference",
        identifier: fields.identifier,
        label: fields.label,
        referenceType: fields.referenceType,
        alt: toString(children),
        position,
      } as PhrasingContent;
  }
}

function toString(nodes: readonly Nodes[]): string {
  let out = "";
  for (const node of nodes) {
    if ("value" in node && typeof node.value === "string") out += node.value;
    else if (node.type === "image" || node.type === "imageReference") out += node.alt ?? "";
    else if ("children" in node) out += toString(node.children as Nodes[]);
  }
  return out;
}
