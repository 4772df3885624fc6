// The files a document points at: image sources, the sources of HTML images
// and link targets. Listed for moving a document with its assets, rewritten
// when they moved.

import type { Mark, Node } from "@milkdown/kit/prose/model";
import type { EditorState, Transaction } from "@milkdown/kit/prose/state";
import { imageLayout } from "../model/htmlImage";

const IMG_SRC = /(<img\b[^>]*?\ssrc\s*=\s*)("([^"]*)"|'([^']*)'|([^\s"'=<>`]+))/gi;

function decode(value: string): string {
  return value.replace(/&(?:#(\d+)|#x([0-9a-f]+)|(amp|lt|gt|quot|apos));/gi, (all, dec, hex, name) => {
    if (dec) return String.fromCodePoint(Number(dec));
    if (hex) return String.fromCodePoint(parseInt(hex, 16));
    return { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'" }[(name as string).toLowerCase()] ?? all;
  });
}

function encode(value: string, quote: '"' | "'"): string {
  const escaped = value.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
  return quote === '"' ? escaped.replace(/"/g, "&quot;") : escaped.replace(/'/g, "&#39;");
}

interface HtmlSrc {
  /** Offset of the value (with its quotes) in the html text. */
  index: number;
  raw: string;
  quote: '"' | "'" | null;
  src: string;
}

function htmlSources(html: string): HtmlSrc[] {
  if (!imageLayout(html)) return [];
  const out: HtmlSrc[] = [];
  for (const match of html.matchAll(IMG_SRC)) {
    const raw = match[2]!;
    const quote = raw.startsWith('"') ? '"' : raw.startsWith("'") ? "'" : null;
    out.push({ index: match.index! + match[1]!.length, raw, quote, src: decode(match[3] ?? match[4] ?? match[5] ?? "") });
  }
  return out;
}

function linkOf(marks: readonly Mark[]): Mark | undefined {
  return marks.find((m) => m.type.name === "link");
}

export function listRefs(doc: Node): string[] {
  const refs = new Set<string>();
  doc.descendants((node) => {
    if (node.type.name === "image") refs.add(node.attrs.src as string);
    else if (node.type.name === "html") for (const s of htmlSources(node.attrs.value as string)) refs.add(s.src);
    const link = linkOf(node.marks);
    if (link) refs.add(link.attrs.href as string);
    return !node.type.spec.code;
  });
  return [...refs];
}

/**
 * One transaction, kept out of the undo history, that replaces every listed
 * reference with a different new value. Returns it with the number of
 * images, link runs and HTML-image sources replaced (null when none).
 */
export function rewriteRefs(state: EditorState, map: ReadonlyMap<string, string>): { tr: Transaction; count: number } | null {
  const tr = state.tr;
  let count = 0;
  const target = (ref: string): string | undefined => {
    const next = map.get(ref);
    return next !== undefined && next !== ref ? next : undefined;
  };
  // Link runs: neighbouring inline nodes that carry the very same link mark.
  let run: { from: number; to: number; mark: Mark } | null = null;
  const flush = () => {
    if (!run) return;
    const next = target(run.mark.attrs.href as string);
    if (next !== undefined) {
      const type = run.mark.type;
      tr.removeMark(run.from, run.to, run.mark);
      tr.addMark(run.from, run.to, type.create({ ...run.mark.attrs, href: next }));
      count++;
    }
    run = null;
  };
  state.doc.descendants((node, pos) => {
    if (node.isInline) {
      const link = linkOf(node.marks);
      if (run && (!link || !link.eq(run.mark) || run.to !== pos)) flush();
      if (link) {
        if (run) run.to = pos + node.nodeSize;
        else run = { from: pos, to: pos + node.nodeSize, mark: link };
      }
    } else {
      flush();
    }
    if (node.type.name === "image") {
      const next = target(node.attrs.src as string);
      if (next !== undefined) {
        tr.setNodeMarkup(pos, undefined, { ...node.attrs, src: next }, node.marks);
        count++;
      }
    } else if (node.type.name === "html") {
      const html = node.attrs.value as string;
      let value = "";
      let last = 0;
      for (const s of htmlSources(html)) {
        const next = target(s.src);
        if (next === undefined) continue;
        const quote = s.quote ?? '"';
        value += html.slice(last, s.index) + quote + encode(next, quote) + quote;
        last = s.index + s.raw.length;
        count++;
      }
      if (last > 0) tr.setNodeMarkup(pos, undefined, { ...node.attrs, value: value + html.slice(last) }, node.marks);
    }
    return !node.type.spec.code;
  });
  flush();
  if (count === 0) return null;
  tr.setMeta("addToHistory", false);
  return { tr, count };
}
