// HTML images the editor shows as images: a single <img> tag, or a <p> or
// <div> aligned center, left or right that holds only <img> tags (each maybe
// inside one <a href>), <br> tags and whitespace. Parsed layouts are cached
// by text.

export interface LayoutImage {
  src: string;
  alt: string;
  title: string;
  /** Width with its unit ("px" when none was given), or null. */
  width: { value: number; unit: "px" | "%" } | null;
  /** Height in pixels, or null. */
  height: number | null;
  href: string | null;
  /** Attributes that Markdown image syntax cannot carry. */
  extra: boolean;
}

export interface ImageLayout {
  /** Alignment of the wrapping p or div; null for a bare <img>. */
  align: "center" | "left" | "right" | null;
  wrapper: "p" | "div" | null;
  images: LayoutImage[];
}

interface Tag {
  name: string;
  closing: boolean;
  attrs: [string, string | null][];
}

/** One attribute of a tag as written. */
export interface AttrSpan {
  /** Lower-cased. */
  name: string;
  /** Offsets in the html text, from the blanks before the attribute to its end. */
  from: number;
  to: number;
  /** Where the value starts and ends (quotes included); null without a value. */
  value: { from: number; to: number; quote: '"' | "'" | null } | null;
}

/** A tag as written at some "<" of an html text. */
export interface TagSpan {
  /** Lower-cased. */
  name: string;
  closing: boolean;
  /** Offset right after the tag name. */
  nameEnd: number;
  attrs: AttrSpan[];
  /** Offset right after the tag; the text's end when an attribute could not be read. */
  end: number;
  /** False when an attribute could not be read: the tag's attributes stop there. */
  complete: boolean;
}

const TAG_NAME = /^<(\/?)([A-Za-z][A-Za-z0-9-]*)/;
const ATTR = /^([\s/]*)([^\s"'>/=]+)(?:(\s*=\s*)("[^"]*"|'[^']*'|[^\s"'=<>`]+))?/;

/**
 * The tag that starts at `lt` (a "<"), or null when none does. The one reading
 * of tags: the layout parser and the edits of image attributes both use it, so
 * an edit lands where the parser saw the attribute.
 */
export function readTag(html: string, lt: number): TagSpan | null {
  const head = TAG_NAME.exec(html.slice(lt));
  if (!head) return null;
  const nameEnd = lt + head[0].length;
  const attrs: AttrSpan[] = [];
  let j = nameEnd;
  for (;;) {
    const rest = html.slice(j);
    const end = /^\s*\/?>/.exec(rest);
    if (end) return { name: head[2]!.toLowerCase(), closing: head[1] === "/", nameEnd, attrs, end: j + end[0].length, complete: true };
    const attr = ATTR.exec(rest);
    if (!attr || attr[0].length === 0)
      return { name: head[2]!.toLowerCase(), closing: head[1] === "/", nameEnd, attrs, end: html.length, complete: false };
    const raw = attr[4];
    const valueFrom = j + attr[1]!.length + attr[2]!.length + (attr[3]?.length ?? 0);
    attrs.push({
      name: attr[2]!.toLowerCase(),
      from: j,
      to: j + attr[0].length,
      value:
        raw === undefined
          ? null
          : { from: valueFrom, to: valueFrom + raw.length, quote: raw.startsWith('"') ? '"' : raw.startsWith("'") ? "'" : null },
    });
    j += attr[0].length;
  }
}

/** The value of an attribute as written, without its quotes; null without one. */
export function attrValue(html: string, attr: AttrSpan): string | null {
  const v = attr.value;
  if (!v) return null;
  return v.quote ? html.slice(v.from + 1, v.to - 1) : html.slice(v.from, v.to);
}

/** Splits `html` into tags and text; null when something else (a comment, a stray "<") occurs. */
function tokenize(html: string): (Tag | string)[] | null {
  const out: (Tag | string)[] = [];
  let i = 0;
  while (i < html.length) {
    const lt = html.indexOf("<", i);
    if (lt < 0) {
      out.push(html.slice(i));
      break;
    }
    if (lt > i) out.push(html.slice(i, lt));
    const tag = readTag(html, lt);
    if (!tag || !tag.complete) return null;
    out.push({ name: tag.name, closing: tag.closing, attrs: tag.attrs.map((a) => [a.name, attrValue(html, a)]) });
    i = tag.end;
  }
  return out;
}

function decodeEntities(value: string): string {
  return value.replace(/&(?:#(\d+)|#x([0-9a-f]+)|(amp|lt|gt|quot|apos));/gi, (all, dec, hex, name) => {
    if (dec) return String.fromCodePoint(Number(dec));
    if (hex) return String.fromCodePoint(parseInt(hex, 16));
    return { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'" }[(name as string).toLowerCase()] ?? all;
  });
}

/** A src the editor will load: no scheme, or http, https, data or file. */
export function isUsableSrc(src: string): boolean {
  // eslint-disable-next-line no-control-regex
  const cleaned = src.replace(/[\t\r\n]/g, "").replace(/^[\x00-\x20]+|[\x00-\x20]+$/g, "");
  if (cleaned === "") return false;
  const scheme = /^([a-z][a-z0-9+.-]*):/i.exec(cleaned)?.[1]?.toLowerCase();
  return scheme === undefined || scheme === "http" || scheme === "https" || scheme === "data" || scheme === "file";
}

function image(tag: Tag, href: string | null): LayoutImage | null {
  const values = new Map<string, string | null>();
  let extra = false;
  for (const [name, value] of tag.attrs) {
    if (values.has(name) || value === null || (name !== "src" && name !== "alt" && name !== "title")) extra = true;
    if (!values.has(name)) values.set(name, value);
  }
  const src = decodeEntities(values.get("src") ?? "");
  if (!isUsableSrc(src)) return null;
  const widthMatch = /^\s*(\d+(?:\.\d+)?)\s*(px|%)?\s*$/i.exec(values.get("width") ?? "");
  const heightMatch = /^\s*(\d+(?:\.\d+)?)\s*(px)?\s*$/i.exec(values.get("height") ?? "");
  const widthValue = widthMatch ? Number(widthMatch[1]) : 0;
  const heightValue = heightMatch ? Number(heightMatch[1]) : 0;
  return {
    src,
    alt: decodeEntities(values.get("alt") ?? ""),
    title: decodeEntities(values.get("title") ?? ""),
    width: widthValue > 0 ? { value: widthValue, unit: widthMatch![2]?.toLowerCase() === "%" ? "%" : "px" } : null,
    height: heightValue > 0 ? heightValue : null,
    href,
    extra,
  };
}

function parse(html: string): ImageLayout | null {
  const tokens = tokenize(html.trim());
  if (!tokens || tokens.length === 0) return null;
  const tags = tokens.filter((t): t is Tag => typeof t !== "string");
  if (tokens.length === 1 && tags.length === 1 && tags[0]!.name === "img" && !tags[0]!.closing) {
    const img = image(tags[0]!, null);
    return img ? { align: null, wrapper: null, images: [img] } : null;
  }
  const first = tokens[0]!;
  const last = tokens[tokens.length - 1]!;
  if (typeof first === "string" || typeof last === "string") return null;
  if (first.closing || (first.name !== "p" && first.name !== "div") || !last.closing || last.name !== first.name) return null;
  if (first.attrs.length !== 1 || first.attrs[0]![0] !== "align") return null;
  const align = (first.attrs[0]![1] ?? "").trim().toLowerCase();
  if (align !== "center" && align !== "left" && align !== "right") return null;
  const images: LayoutImage[] = [];
  let href: string | null = null;
  let inLink = false;
  let linkImages = 0;
  for (const token of tokens.slice(1, -1)) {
    if (typeof token === "string") {
      if (token.trim() !== "") return null;
      continue;
    }
    if (token.name === "img" && !token.closing) {
      if (inLink && linkImages > 0) return null;
      const img = image(token, inLink ? href : null);
      if (!img) return null;
      images.push(img);
      if (inLink) linkImages++;
    } else if (token.name === "br" && !token.closing && token.attrs.length === 0 && !inLink) {
      // line break between images
    } else if (token.name === "a" && !token.closing && !inLink) {
      const target = token.attrs.find(([name]) => name === "href");
      if (!target || target[1] === null) return null;
      href = decodeEntities(target[1]);
      inLink = true;
      linkImages = 0;
    } else if (token.name === "a" && token.closing && inLink) {
      if (linkImages !== 1) return null;
      inLink = false;
      href = null;
    } else return null;
  }
  if (inLink || images.length === 0) return null;
  return { align, wrapper: first.name as "p" | "div", images };
}

const CACHE_LIMIT = 500;
const cache = new Map<string, ImageLayout | null>();

/** The image layout an html node's text describes, or null. */
export function imageLayout(html: string): ImageLayout | null {
  const hit = cache.get(html);
  if (hit !== undefined) return hit;
  if (cache.size >= CACHE_LIMIT) cache.clear();
  const layout = parse(html);
  cache.set(html, layout);
  return layout;
}
