// What the image views change in the document: the text their source field
// shows and reads, and the sizes written into Markdown images (the alt
// text's size suffix) and HTML images (width and height attributes).

import type { Node, Schema } from "@milkdown/kit/prose/model";
import { parseMdast } from "../markdown/pipeline";
import { serializeBlocks } from "../markdown/serialize";
import { mdastToDoc } from "../model/mdastToDoc";
import type { MdastNode } from "../model/schema";
import { readTag, type TagSpan } from "../model/htmlImage";
import { parseImageSize } from "../model/imageSize";

/** Longer field texts are not read at all. */
export const FIELD_MAX_CHARS = 4000;

/** The Markdown of an image written alone. */
export function imageSourceText(image: Node): string {
  const paragraph = image.type.schema.nodes.paragraph!.create(null, image.mark([]));
  return serializeBlocks([paragraph], null).markdown.replace(/\s+$/, "");
}

export type FieldResult = { kind: "delete" } | { kind: "invalid" } | { kind: "node"; node: Node };

/**
 * What a source field's text means: nothing left deletes the image; the text
 * of exactly one image (or, for an HTML image, one html node) without marks,
 * alone in a plain paragraph, is the new node; anything else is invalid.
 */
export function parseSourceField(text: string, schema: Schema, acceptHtml: boolean): FieldResult {
  if (text.trim() === "") return { kind: "delete" };
  if (text.length > FIELD_MAX_CHARS) return { kind: "invalid" };
  let doc: Node;
  try {
    doc = mdastToDoc(schema, parseMdast(text).tree as unknown as MdastNode);
  } catch {
    return { kind: "invalid" };
  }
  if (doc.childCount !== 1) return { kind: "invalid" };
  const paragraph = doc.firstChild!;
  // An aligned paragraph came from a wrapper the field cannot keep.
  if (paragraph.type.name !== "paragraph" || paragraph.attrs.align || paragraph.childCount !== 1) return { kind: "invalid" };
  const node = paragraph.firstChild!;
  if (node.marks.length > 0) return { kind: "invalid" };
  if (node.type.name === "image" || (acceptHtml && node.type.name === "html")) return { kind: "node", node };
  return { kind: "invalid" };
}

/** The alt text without its size suffix, or null when it has none. */
export function altWithoutSize(alt: string): string | null {
  return parseImageSize(alt)?.alt ?? null;
}

/** A preset of the image menu: `percent` of the natural size, keeping the proportions. */
export function presetSize(natural: { width: number; height: number }, percent: number): { width: number; height: number } {
  const width = Math.max(1, Math.round((natural.width * percent) / 100));
  return { width, height: Math.max(1, Math.round((width * natural.height) / natural.width)) };
}

/**
 * The <img> tags of an html text in order, read tag by tag from the start as
 * the layout parser reads them (a "<img" inside another tag's attribute is
 * not a tag).
 */
function imgTags(html: string): TagSpan[] {
  const out: TagSpan[] = [];
  let i = 0;
  while (i < html.length) {
    const lt = html.indexOf("<", i);
    if (lt < 0) break;
    const tag = readTag(html, lt);
    if (!tag) {
      i = lt + 1;
      continue;
    }
    if (!tag.closing && tag.name === "img") out.push(tag);
    i = tag.end;
  }
  return out;
}

function quoted(value: string, quote: '"' | "'" | null): string {
  return quote ? `${quote}${value}${quote}` : value;
}

/** The edits applied from the end of the text, so earlier offsets stay valid. */
function applyEdits(html: string, edits: { from: number; to: number; text: string }[]): string {
  let out = html;
  for (const edit of [...edits].sort((a, b) => b.from - a.from)) out = out.slice(0, edit.from) + edit.text + out.slice(edit.to);
  return out;
}

/**
 * Picture `index` of an HTML image resized: its width attribute set (added
 * right after the tag name, quoted as its src is, when it has none) and,
 * when it had a height, the height too. Null when there is no such picture.
 */
export function setHtmlImageSize(html: string, index: number, width: number, height: number | null): string | null {
  const tag = imgTags(html)[index];
  if (!tag) return null;
  const edits: { from: number; to: number; text: string }[] = [];
  const widthAttr = tag.attrs.find((a) => a.name === "width" && a.value);
  if (widthAttr?.value) {
    edits.push({ from: widthAttr.value.from, to: widthAttr.value.to, text: quoted(String(width), widthAttr.value.quote) });
  } else {
    const quote = tag.attrs.find((a) => a.name === "src")?.value?.quote ?? null;
    edits.push({ from: tag.nameEnd, to: tag.nameEnd, text: ` width=${quoted(String(width), quote)}` });
  }
  const heightAttr = tag.attrs.find((a) => a.name === "height" && a.value);
  if (height !== null && heightAttr?.value) {
    edits.push({ from: heightAttr.value.from, to: heightAttr.value.to, text: quoted(String(height), heightAttr.value.quote) });
  }
  return applyEdits(html, edits);
}

/** Picture `index` of an HTML image without its width and height attributes (and the blanks before them). */
export function clearHtmlImageSize(html: string, index: number): string | null {
  const tag = imgTags(html)[index];
  if (!tag) return null;
  const edits = tag.attrs
    .filter((a) => a.name === "width" || a.name === "height")
    .map((a) => {
      // Only the blanks go: a "/" before the attribute stays with the tag.
      const lead = /^[\s/]*/.exec(html.slice(a.from, a.to))![0];
      const slash = lead.lastIndexOf("/");
      return { from: slash < 0 ? a.from : a.from + slash + 1, to: a.to, text: "" };
    });
  return applyEdits(html, edits);
}
