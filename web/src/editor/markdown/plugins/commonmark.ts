// The mdast passes of Milkdown's CommonMark preset, in its order, as this
// editor runs them: list numbering labels, references turned into inline
// links, soft line breaks kept as inline break nodes ("remarkLineBreakFlat",
// in place of the preset's line-break pass), block-level HTML wrapped into
// paragraphs, and the delimiter character of emphasis and strong. The
// preset's empty-line pass is left out on purpose.

import type { Break, Definition, Html, Link, LinkReference, Nodes, Paragraph, Parent, Root, Text } from "mdast";
import type { LabelData } from "../labels";
import type { Transform } from "./types";
import { bomOf, isParent, sourceOf } from "./types";

/** Ordered list items get `label` = their number. */
export function addOrderInList(): Transform {
  return (tree) => {
    walkBlocks(tree, (node) => {
      if (node.type === "list" && node.ordered) {
        const start = node.start ?? 1;
        node.children.forEach((child, index) => {
          (child as unknown as { label: number }).label = index + start;
        });
      }
    });
  };
}

/** Neighbouring text nodes as one (the GFM reader had split the text around a link). */
function joinTexts(children: Nodes[]): Nodes[] {
  const out: Nodes[] = [];
  for (const child of children) {
    const last = out[out.length - 1];
    if (child.type === "text" && last?.type === "text") out[out.length - 1] = { type: "text", value: last.value + child.value };
    else out.push(child);
  }
  return out;
}

/**
 * A link with no text at all ("[](url)", "[][ref]") has nothing a link mark
 * could sit on, so it would vanish from the document; it is kept as its
 * source text instead (like definitions), or a one-line form of it when the
 * source spans lines (container prefixes would be caught in the slice).
 */
function emptyLinkText(node: Link | LinkReference, source: string, bom: number, def: Definition | undefined): string {
  const start = node.position?.start.offset;
  const end = node.position?.end.offset;
  if (start !== undefined && end !== undefined) {
    const text = source.slice(start + bom, end + bom);
    if (!/[\r\n]/.test(text)) return text;
  }
  const url = node.type === "link" ? node.url : (def?.url ?? "");
  const title = node.type === "link" ? node.title : def?.title;
  const quoted =
    title != null
      ? `"${title
          .replace(/[\\"&]/g, "\\$&")
          .replace(/\r/g, "&#13;")
          .replace(/\n/g, "&#10;")}"`
      : "";
  // eslint-disable-next-line no-control-regex -- a control character needs the <…> form
  const bare = url !== "" && !/[\s<>()\\&]|[\0-\x1f\x7f]/.test(url);
  const destination = bare ? url : url === "" && !quoted ? "" : `<${url.replace(/[\\<>&]/g, "\\$&")}>`;
  return `[](${destination}${destination && quoted ? " " : ""}${quoted})`;
}

/**
 * References become links and images; definitions leave the tree (the first
 * of a label wins). Links without text are kept as their source (see above).
 * A bare URL that the GFM reader found only in text after escapes and
 * character references were resolved ("http\://a.b", "www&#46;a.b") stays
 * text: its author kept it from linking, and GFM renderers leave it text
 * (unlike such an e-mail address, which they do link). Only those links come
 * without a source position.
 */
export function inlineLinks(): Transform {
  return (tree, file) => {
    const source = sourceOf(file);
    const bom = bomOf(source);
    const data = file.data as LabelData;
    const definitions = new Map<string, Definition>(data.knownLabels?.definitions);
    const footnotes = new Set<string>(data.knownLabels?.footnotes);
    walkBlocks(tree, (node) => {
      if (node.type === "definition") {
        const id = String(node.identifier ?? "").toUpperCase();
        if (id && !definitions.has(id)) definitions.set(id, node);
      } else if (node.type === "footnoteDefinition") {
        footnotes.add(String(node.identifier ?? "").toUpperCase());
      }
    });
    data.documentLabels = { definitions, footnotes };
    const visit = (parent: Parent) => {
      let removed = false;
      let unlinked = false;
      const children = parent.children as Nodes[];
      for (let i = 0; i < children.length; i++) {
        const node = children[i]!;
        if (node.type === "definition") {
          removed = true;
          continue;
        }
        if (
          node.type === "link" &&
          !node.position &&
          /^https?:\/\//i.test(node.url) &&
          node.children.every((child) => child.type === "text")
        ) {
          children[i] = { type: "text", value: node.children.map((child) => (child as Text).value).join("") };
          unlinked = true;
          continue;
        }
        if ((node.type === "link" || node.type === "linkReference") && node.children.length === 0) {
          const def = node.type === "linkReference" ? definitions.get(String(node.identifier).toUpperCase()) : undefined;
          const html: Html = { type: "html", value: emptyLinkText(node, source, bom, def) };
          if (node.position) html.position = node.position;
          children[i] = html;
          continue;
        }
        if (node.type === "linkReference" || node.type === "imageReference") {
          const def = definitions.get(String(node.identifier).toUpperCase());
          if (def) {
            children[i] =
              node.type === "imageReference"
                ? { type: "image", url: def.url, title: def.title, alt: node.alt }
                : { type: "link", url: def.url, title: def.title, children: node.children };
            if (node.type === "imageReference") continue;
          }
        }
        const current = children[i]!;
        if (isParent(current)) visit(current);
      }
      if (removed) (parent as { children: Nodes[] }).children = children.filter((child) => child.type !== "definition");
      if (unlinked) (parent as { children: Nodes[] }).children = joinTexts(parent.children as Nodes[]);
    };
    visit(tree);
  };
}

// Start a match only at the start of a blank run, so that a long run of
// blanks without a line ending after it costs linear time.
const LINE_BREAK = /(?<![\t ])[\t ]*(?:\r?\n|\r)/g;

/** Every line ending in text (with the blanks before it) becomes an inline break node. */
export function lineBreakFlat(): Transform {
  return (tree) => {
    const visit = (parent: Parent) => {
      const children = parent.children as Nodes[];
      let out: Nodes[] | null = null;
      for (let i = 0; i < children.length; i++) {
        const node = children[i]!;
        if (node.type === "text" && /[\r\n]/.test(node.value)) {
          out ??= children.slice(0, i);
          splitText(node, out);
          continue;
        }
        if (isParent(node)) visit(node);
        if (out) out.push(node);
      }
      if (out) (parent as { children: Nodes[] }).children = out;
    };
    visit(tree);
  };
}

function splitText(node: Text, out: Nodes[]): void {
  const value = node.value;
  let start = 0;
  LINE_BREAK.lastIndex = 0;
  for (let match = LINE_BREAK.exec(value); match; match = LINE_BREAK.exec(value)) {
    if (match.index > start) out.push({ type: "text", value: value.slice(start, match.index) });
    out.push({ type: "break", data: { isInline: true } } as Break);
    start = match.index + match[0].length;
  }
  if (start < value.length) out.push({ type: "text", value: value.slice(start) });
}

const BLOCK_CONTAINERS = new Set(["root", "blockquote", "listItem", "footnoteDefinition"]);

/** HTML directly inside a block container is wrapped into a paragraph (the schema has inline html only). */
export function htmlTransformer(): Transform {
  return (tree) => {
    const visit = (parent: Parent) => {
      const container = BLOCK_CONTAINERS.has(parent.type);
      const children = parent.children as Nodes[];
      for (let i = 0; i < children.length; i++) {
        const node = children[i]!;
        if (isParent(node)) visit(node);
        else if (node.type === "html" && container) {
          const leaf = { ...node };
          if (node.position) leaf.position = { start: { ...node.position.start }, end: { ...node.position.end } };
          const paragraph = node as unknown as Paragraph;
          paragraph.type = "paragraph";
          paragraph.children = [leaf];
          delete (paragraph as { value?: string }).value;
        }
      }
    };
    visit(tree);
  };
}

/** Emphasis and strong remember whether they were written with "*" or "_". */
export function marker(): Transform {
  return (tree, file) => {
    const source = sourceOf(file);
    const bom = bomOf(source);
    walk(tree, (node) => {
      if ((node.type === "strong" || node.type === "emphasis") && node.position?.start.offset !== undefined) {
        (node as unknown as { marker: string }).marker = source.charAt(node.position.start.offset + bom);
      }
    });
  };
}

/** Depth-first visit of every node (parents before children). */
export function walk(tree: Root | Nodes, visit: (node: Nodes, parent: Parent | null) => void): void {
  const step = (node: Nodes, parent: Parent | null) => {
    visit(node, parent);
    const children = (node as Parent).children as Nodes[] | undefined;
    if (children) for (let i = 0; i < children.length; i++) step(children[i]!, node as Parent);
  };
  step(tree, null);
}

const FLOW = new Set(["root", "blockquote", "list", "listItem", "footnoteDefinition"]);

/** Visit of the block nodes only: flow containers and their children, no inline content. */
export function walkBlocks(tree: Root | Nodes, visit: (node: Nodes) => void): void {
  const step = (node: Nodes) => {
    visit(node);
    if (FLOW.has(node.type)) {
      const children = (node as Parent).children as Nodes[];
      for (let i = 0; i < children.length; i++) step(children[i]!);
    }
  };
  step(tree);
}
