// The mdast passes of Milkdown's CommonMark preset, in its order, as this
// editor runs them: list numbering labels, references turned into inline
// links, soft line breaks kept as inline break nodes ("remarkLineBreakFlat",
// in place of the preset's line-break pass), block-level HTML wrapped into
// paragraphs, and the delimiter character of emphasis and strong. The
// preset's empty-line pass is left out on purpose.

import type { Break, Definition, Html, Link, LinkReference, Nodes, Paragraph, Parent, Root, Text } from "mdast";
import type { VFile } from "vfile";
import type { DocumentLabels, LabelData } from "../labels";
import type { Transform } from "./types";
import { bomOf, isParent, sourceOf } from "./types";

/** Ordered list items get `label` = their number. */
export function addOrderInList(): Transform {
  return (tree) => walkBlocks(tree, numberItems);
}

export function numberItems(node: Nodes): void {
  if (node.type === "list" && node.ordered) {
    const start = node.start ?? 1;
    const items = node.children;
    for (let index = 0; index < items.length; index++) (items[index] as unknown as { label: number }).label = index + start;
  }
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
    const labels = startLabels(file);
    walkBlocks(tree, (node) => noteLabel(node, labels));
    const context = linkContext(file, labels);
    const visit = (parent: Parent) => {
      resolveLinks(parent, context);
      for (const child of parent.children as Nodes[]) if (isParent(child)) visit(child);
    };
    visit(tree);
  };
}

/** The labels a text defines, starting from the known ones; set on the parse's data. */
export function startLabels(file: VFile): DocumentLabels {
  const data = file.data as LabelData;
  const labels: DocumentLabels = {
    definitions: new Map<string, Definition>(data.knownLabels?.definitions),
    footnotes: new Set<string>(data.knownLabels?.footnotes),
  };
  data.documentLabels = labels;
  return labels;
}

/** Notes a block node's label when it is a definition (the first of a label wins) or a footnote definition. */
export function noteLabel(node: Nodes, labels: DocumentLabels): void {
  if (node.type === "definition") {
    const id = String(node.identifier ?? "").toUpperCase();
    if (id && !labels.definitions.has(id)) (labels.definitions as Map<string, Definition>).set(id, node);
  } else if (node.type === "footnoteDefinition") {
    (labels.footnotes as Set<string>).add(String(node.identifier ?? "").toUpperCase());
  }
}

export interface LinkContext {
  definitions: ReadonlyMap<string, Definition>;
  source: string;
  bom: number;
}

export function linkContext(file: VFile, labels: DocumentLabels): LinkContext {
  const source = sourceOf(file);
  return { definitions: labels.definitions, source, bom: bomOf(source) };
}

/** The link work of `inlineLinks` among the children of `parent` (not deeper). */
export function resolveLinks(parent: Parent, context: LinkContext): void {
  const { definitions, source, bom } = context;
  let removed = false;
  let unlinked = false;
  const children = parent.children as Nodes[];
  for (let i = 0; i < children.length; i++) {
    const node = children[i]!;
    const type = node.type;
    if (type === "definition") {
      removed = true;
      continue;
    }
    if (type !== "link" && type !== "linkReference" && type !== "imageReference") continue;
    if (type === "link" && !node.position && /^https?:\/\//i.test(node.url) && node.children.every((child) => child.type === "text")) {
      children[i] = { type: "text", value: node.children.map((child) => (child as Text).value).join("") };
      unlinked = true;
      continue;
    }
    if ((type === "link" || type === "linkReference") && node.children.length === 0) {
      const def = type === "linkReference" ? definitions.get(String(node.identifier).toUpperCase()) : undefined;
      const html: Html = { type: "html", value: emptyLinkText(node, source, bom, def) };
      if (node.position) html.position = node.position;
      children[i] = html;
      continue;
    }
    if (type === "linkReference" || type === "imageReference") {
      const def = definitions.get(String(node.identifier).toUpperCase());
      if (def) {
        children[i] =
          type === "imageReference"
            ? { type: "image", url: def.url, title: def.title, alt: node.alt }
            : ({
                type: "link",
                url: def.url,
                title: def.title,
                children: node.children,
                // The key by the label as written (escapes and all), as definitions are keyed.
                reference: { type: node.referenceType, label: node.label ?? node.identifier, key: String(node.identifier).toUpperCase() },
              } as Link);
      }
    }
  }
  if (removed) (parent as { children: Nodes[] }).children = children.filter((child) => child.type !== "definition");
  if (unlinked) (parent as { children: Nodes[] }).children = joinTexts(parent.children as Nodes[]);
}

/** Every line ending in text (with the blanks before it) becomes an inline break node. */
export function lineBreakFlat(): Transform {
  return (tree) => {
    const visit = (parent: Parent) => {
      breakLines(parent);
      for (const child of parent.children as Nodes[]) if (isParent(child)) visit(child);
    };
    visit(tree);
  };
}

/** The line endings in the text children of `parent` (not deeper) as break nodes. */
export function breakLines(parent: Parent): void {
  const children = parent.children as Nodes[];
  let out: Nodes[] | null = null;
  for (let i = 0; i < children.length; i++) {
    const node = children[i]!;
    if (node.type === "text" && hasLineEnding(node.value)) {
      out ??= children.slice(0, i);
      splitText(node, out);
      continue;
    }
    if (out) out.push(node);
  }
  if (out) (parent as { children: Nodes[] }).children = out;
}

function hasLineEnding(value: string): boolean {
  return value.includes("\n") || value.includes("\r");
}

/**
 * Each line ending ("\r\n" as one) with the blanks (spaces, tabs) before it
 * becomes a break node; the text between stays text. Written out by hand:
 * the regular expression for it needs a look-behind, which some engines
 * run far slower than this loop.
 */
function splitText(node: Text, out: Nodes[]): void {
  const value = node.value;
  const n = value.length;
  let start = 0;
  for (let i = 0; i < n; i++) {
    const c = value.charCodeAt(i);
    if (c !== 10 && c !== 13) continue;
    // The blanks before the line ending, back to the text's start at most
    // (each blank is passed over once, so a long run costs linear time).
    let end = i;
    while (end > start) {
      const b = value.charCodeAt(end - 1);
      if (b !== 32 && b !== 9) break;
      end--;
    }
    if (end > start) out.push({ type: "text", value: value.slice(start, end) });
    out.push({ type: "break", data: { isInline: true } } as Break);
    if (c === 13 && value.charCodeAt(i + 1) === 10) i++;
    start = i + 1;
  }
  if (start < n) out.push({ type: "text", value: value.slice(start) });
}

export const BLOCK_CONTAINERS: ReadonlySet<string> = new Set(["root", "blockquote", "listItem", "footnoteDefinition"]);

/** HTML directly inside a block container is wrapped into a paragraph (the schema has inline html only). */
export function htmlTransformer(): Transform {
  return (tree) => {
    const visit = (parent: Parent) => {
      const children = parent.children as Nodes[];
      for (let i = 0; i < children.length; i++) {
        const node = children[i]!;
        if (isParent(node)) visit(node);
      }
      if (BLOCK_CONTAINERS.has(parent.type)) wrapHtml(parent);
    };
    visit(tree);
  };
}

/** Wraps the html children of the block container `parent` (not deeper) into paragraphs. */
export function wrapHtml(parent: Parent): void {
  const children = parent.children as Nodes[];
  for (let i = 0; i < children.length; i++) {
    const node = children[i]!;
    if (node.type !== "html") continue;
    const leaf = { ...node };
    if (node.position) leaf.position = { start: { ...node.position.start }, end: { ...node.position.end } };
    const paragraph = node as unknown as Paragraph;
    paragraph.type = "paragraph";
    paragraph.children = [leaf];
    delete (paragraph as { value?: string }).value;
  }
}

/** Emphasis and strong remember whether they were written with "*" or "_". */
export function marker(): Transform {
  return (tree, file) => {
    const source = sourceOf(file);
    const bom = bomOf(source);
    walk(tree, (node) => markEmphasis(node, source, bom));
  };
}

export function markEmphasis(node: Nodes, source: string, bom: number): void {
  if ((node.type === "strong" || node.type === "emphasis") && node.position?.start.offset !== undefined) {
    (node as unknown as { marker: string }).marker = source.charAt(node.position.start.offset + bom);
  }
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
