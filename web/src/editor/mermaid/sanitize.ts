// A diagram's SVG is built from text anybody may have written, so it is
// cleaned before it enters the page or an export: no script, no event
// attributes, links only to the web, data or the diagram itself, and no
// style sheet imports (a directive's theme CSS and class definitions reach
// both style elements and style attributes). Labels drawn as HTML inside
// foreignObject stay.

import DOMPurify from "dompurify";
import type { Config, DOMPurify as Purifier } from "dompurify";

const XHTML = "http://www.w3.org/1999/xhtml";
const LINK_ATTRIBUTES = new Set(["href", "xlink:href", "src"]);
const ALLOWED_LINK = /^(?:https?:|data:|#)/i;

/** An at-keyword, its name possibly written with CSS escapes. */
const AT_KEYWORD = /@((?:[\w-]|\\[0-9a-fA-F]{1,6}[ \t\r\n\f]?|\\[^\r\n\f0-9a-fA-F])+)/g;
const CSS_ESCAPE = /\\([0-9a-fA-F]{1,6})[ \t\r\n\f]?|\\(.)/g;

function unescapeCss(text: string): string {
  return text.replace(CSS_ESCAPE, (_whole, hex: string | undefined, char: string | undefined) => {
    if (hex === undefined) return char ?? "";
    const code = parseInt(hex, 16);
    return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : "\uFFFD";
  });
}

/** The style text with every @import made an unknown at-rule, which the engine drops without loading anything. */
export function withoutImports(css: string): string {
  return css.replace(AT_KEYWORD, (whole, name: string) => (unescapeCss(name).toLowerCase() === "import" ? "@dropped-import" : whole));
}

const CONFIG: Config = {
  USE_PROFILES: { svg: true, svgFilters: true, html: true },
  ADD_TAGS: ["foreignObject"],
  ADD_ATTR: ["dominant-baseline"],
  HTML_INTEGRATION_POINTS: { foreignobject: true },
};

let purifier: Purifier | null = null;

/** A sanitiser of its own: Mermaid sets and removes hooks on the shared one while it renders. */
function purify(): Purifier {
  if (purifier) return purifier;
  const p = DOMPurify(window);
  p.addHook("uponSanitizeElement", (node, data) => {
    if (data.tagName === "style" && node.textContent) node.textContent = withoutImports(node.textContent);
  });
  p.addHook("uponSanitizeAttribute", (node, data) => {
    const name = data.attrName.toLowerCase();
    // A label's xmlns is a plain attribute once parsed; the serialiser writes the namespace itself.
    if ((name === "xmlns" || name.startsWith("xmlns:")) && node.namespaceURI === XHTML) data.keepAttr = false;
    else if (name === "style") data.attrValue = withoutImports(data.attrValue);
    else if (LINK_ATTRIBUTES.has(name) && !ALLOWED_LINK.test(data.attrValue.trim())) data.keepAttr = false;
  });
  purifier = p;
  return p;
}

/** The diagram's SVG markup cleaned, as XML (an export may embed it as an image); throws when there is no SVG in it. */
export function sanitizeSvg(markup: string): string {
  // Parsed into the sanitiser's own detached document: pictures made in the page would start loading.
  const body = purify().sanitize(markup, { ...CONFIG, RETURN_DOM: true });
  const svg = body?.querySelector("svg");
  if (!svg) throw new Error("The diagram gave no SVG");
  return new XMLSerializer().serializeToString(svg);
}
