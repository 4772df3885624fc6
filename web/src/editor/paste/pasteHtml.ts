// Pasted and dropped HTML comes from other programs and web pages: before the
// editor reads it, everything but the formatting the document model reads is
// taken out. No script, style, frame, object, form or SVG, no event handler,
// and only addresses the document may hold: http, https, mailto, relative
// ones and "#", and data: pictures on images. The rest of the text stays.
import DOMPurify from "dompurify";
import type { Config, DOMPurify as Purifier } from "dompurify";
import { Plugin, PluginKey } from "@milkdown/kit/prose/state";
import { $prose } from "@milkdown/kit/utils";
import type { PluginFactory } from "../factory/plugins";

/** The elements the document model reads, and the blocks whose bounds keep paragraphs apart. */
const ALLOWED_TAGS = [
  // Read by the document model.
  ...["h1", "h2", "h3", "h4", "h5", "h6", "p", "blockquote", "pre", "hr", "br", "ul", "ol", "li", "dl", "dt", "dd"],
  ...["strong", "b", "em", "i", "s", "del", "code", "a", "img", "span", "div", "sup", "sub", "u", "mark", "kbd"],
  ...["table", "thead", "tbody", "tfoot", "tr", "th", "td"],
  // Not read, but they end blocks: without them neighbouring paragraphs would run together.
  ...["section", "article", "aside", "header", "footer", "main", "nav", "figure", "figcaption", "address", "caption"],
];

/** The attributes the document model reads; data-* attributes are kept as well (its own markers). */
const ALLOWED_ATTR = ["href", "src", "alt", "title", "id", "style", "start", "colspan", "rowspan", "class"];

/** http, https, mailto, relative addresses and "#" (a relative address never starts with a scheme). */
const ALLOWED_URI = /^(?:(?:https?|mailto):|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i;

/** Blanks and control characters, which the address parser skips. */
const URI_BLANKS = /[\u0000-\u0020\u00A0\u1680\u180E\u2000-\u2029\u205F\u3000]/g; // eslint-disable-line no-control-regex

/** Whether an address in `attr` of a `tag` element may stay: the allowed schemes, and data: pictures as an image's source. */
export function allowedAddress(tag: string, attr: string, value: string): boolean {
  const compact = value.replace(URI_BLANKS, "");
  if (/^data:/i.test(compact)) return tag === "img" && attr === "src" && /^data:image\//i.test(compact);
  return ALLOWED_URI.test(compact);
}

/** Elements never allowed inside raw HTML the document keeps as text (and writes to the file as it stands). */
const UNSAFE_RAW_TAGS = new Set([
  ...["script", "style", "iframe", "frame", "frameset", "object", "embed", "applet"],
  ...["svg", "math", "form", "base", "meta", "link", "template"],
]);
/** Attributes that hold addresses. */
const ADDRESS_ATTRS = new Set([
  "href",
  "src",
  "srcset",
  "action",
  "formaction",
  "xlink:href",
  "poster",
  "background",
  "data",
  "cite",
  "longdesc",
  "ping",
]);

/**
 * Whether raw HTML carried by the editor's own marker (an inline HTML node
 * copied from a document) is harmless: no unsafe element, no event handler and
 * only allowed addresses. It is written to the file as it stands, so it is
 * held to the same rules as the pasted HTML around it.
 */
export function harmlessRawHtml(value: string): boolean {
  const doc = new DOMParser().parseFromString(value, "text/html");
  for (const el of doc.querySelectorAll("*")) {
    const tag = el.localName;
    if (UNSAFE_RAW_TAGS.has(tag)) return false;
    for (const attr of el.attributes) {
      const name = attr.name.toLowerCase();
      if (name.startsWith("on")) return false;
      if (!ADDRESS_ATTRS.has(name)) continue;
      const values = name === "srcset" ? attr.value.split(",").map((part) => part.trim().split(/\s+/)[0] ?? "") : [attr.value];
      if (!values.every((v) => allowedAddress(tag, name === "srcset" ? "src" : name, v))) return false;
    }
  }
  return true;
}

const CONFIG: Config = {
  ALLOWED_TAGS,
  ALLOWED_ATTR,
  ALLOW_DATA_ATTR: true,
  ALLOWED_URI_REGEXP: ALLOWED_URI,
  ALLOW_UNKNOWN_PROTOCOLS: false,
};

let instance: Purifier | null = null;

/** A sanitiser of our own, so that its hooks touch no other user of the library. */
function purifier(): Purifier {
  if (instance) return instance;
  const purify = DOMPurify(window);
  purify.addHook("uponSanitizeAttribute", (node, event) => {
    const name = event.attrName.toLowerCase();
    if ((name === "src" || name === "href") && !allowedAddress(node.localName, name, event.attrValue)) event.keepAttr = false;
  });
  purify.addHook("afterSanitizeAttributes", (node) => {
    // An inline HTML node as the editor copies it: its text goes into the file as HTML.
    if (node.getAttribute?.("data-type") !== "html") return;
    if (harmlessRawHtml(node.getAttribute("data-value") ?? "")) return;
    node.removeAttribute("data-type");
    node.removeAttribute("data-value");
  });
  instance = purify;
  return purify;
}

/**
 * Table parts that HTML only reads inside a table: a fragment starting with
 * one is sanitised inside these wrappers (which the HTML parser would
 * otherwise drop with the parts) and handed back without them, as the editor
 * reads such fragments itself.
 */
const TABLE_PART_WRAPPERS: Record<string, string[]> = {
  thead: ["table"],
  tbody: ["table"],
  tfoot: ["table"],
  caption: ["table"],
  tr: ["table", "tbody"],
  td: ["table", "tbody", "tr"],
  th: ["table", "tbody", "tr"],
};

/** Pasted HTML with only what the document may hold. Parsed in a document of its own, where nothing loads or runs. */
export function sanitizePastedHtml(html: string): string {
  const rest = html.replace(/^(?:\s*<meta [^>]*>)*/i, "");
  const first = /<([a-z][^>\s]*)/i.exec(rest)?.[1]?.toLowerCase() ?? "";
  const wrappers = Object.hasOwn(TABLE_PART_WRAPPERS, first) ? TABLE_PART_WRAPPERS[first]! : null;
  if (!wrappers) return purifier().sanitize(html, CONFIG);
  const wrapped =
    wrappers.map((n) => `<${n}>`).join("") +
    rest +
    [...wrappers]
      .reverse()
      .map((n) => `</${n}>`)
      .join("");
  const clean = purifier().sanitize(wrapped, CONFIG);
  let inner: Element = new DOMParser().parseFromString(clean, "text/html").body;
  for (const name of wrappers) inner = inner.querySelector(name) ?? inner;
  return inner.innerHTML;
}

export const pasteHtmlKey = new PluginKey("quelnor-paste-html");

export function pasteHtmlPlugin(): Plugin {
  return new Plugin({
    key: pasteHtmlKey,
    props: { transformPastedHTML: (html) => sanitizePastedHtml(html) },
  });
}

export const pasteHtmlPlugins: PluginFactory = () => [$prose(() => pasteHtmlPlugin())];
