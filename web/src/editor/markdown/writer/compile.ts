// One compile: editor document → mdast → the flags pass → Markdown text, with
// the writer's handlers, the GFM and front-matter writers, and the style
// handlers when the flags carry a style. The flags are the compile's argument.

import type { Node } from "@milkdown/kit/prose/model";
import type { Nodes, Root } from "mdast";
import type { Options, Unsafe } from "mdast-util-to-markdown";
import { defaultHandlers, toMarkdown } from "mdast-util-to-markdown";
import { unified } from "unified";
import remarkGfm from "remark-gfm";
import remarkFrontmatter from "remark-frontmatter";
import { markdownToMdast } from "../pipeline";
import { docToMdast } from "./docToMdast";
import type { SerializerFlags } from "./flags";
import { completeFlags } from "./flags";
import type { AnyNode, Handler } from "./handlers";
import * as handlers from "./handlers";
import type { LineEnding, MarkdownStyle } from "../markdownStyle";
import { styleOptions } from "./styleHandlers";
import { writerPass } from "./writerPass";

export type { LineEnding };

/**
 * The GFM writer escapes a ":" after any "p" or "s" before "/" (for
 * "http://" and "https://"), which also turns "ftp://…" into "ftp\://…":
 * the reader keeps "ftp://" as text anyway, and the escape would stop other
 * renderers that do link it. Only the two schemes the reader links keep it.
 */
function autolinkColon(pattern: Unsafe): Unsafe {
  return pattern.character === ":" && pattern.before === "[PSps]" ? { ...pattern, before: "[Hh][Tt][Tt][Pp][Ss]?" } : pattern;
}

function libraryExtensions(): Options[] {
  const processor = unified().use(remarkGfm).use(remarkFrontmatter, ["yaml"]);
  processor.freeze();
  const extensions = (processor.data() as { toMarkdownExtensions?: Options[] }).toMarkdownExtensions ?? [];
  const adjust = (extension: Options): Options => ({
    ...extension,
    ...(extension.unsafe ? { unsafe: extension.unsafe.map(autolinkColon) } : {}),
    ...(extension.extensions ? { extensions: extension.extensions.map(adjust) } : {}),
  });
  return extensions.map(adjust);
}

let base: Options | null = null;

function baseOptions(): Options {
  base ??= {
    extensions: libraryExtensions(),
    handlers: {
      root: handlers.root,
      thematicBreak: handlers.thematicBreak,
      text: handlers.text,
      html: handlers.html,
      strictText: handlers.strictText,
      literal: handlers.literal,
      strong: handlers.strong,
      emphasis: handlers.emphasis,
      underline: handlers.underline,
      superscript: handlers.superscript,
      subscript: handlers.subscript,
      kbd: handlers.kbd,
      highlight: handlers.highlight,
      textColor: handlers.textColor,
      htmlStrong: handlers.htmlStrong,
      htmlEmphasis: handlers.htmlEmphasis,
      htmlDelete: handlers.htmlDelete,
      inlineMath: handlers.inlineMath,
      math: handlers.math,
      imageWithDollarAlt: handlers.imageWithDollarAlt,
    } as unknown as Options["handlers"],
    unsafe: handlers.MATH_UNSAFE,
  };
  return base;
}

type HandlerTable = Record<string, unknown>;

/**
 * `extension` as the one extension the writer's configuration makes of it:
 * sub-extensions first, lists appended in order, later handlers and options
 * over earlier ones.
 */
function flatten(
  extension: Options,
  into: { options: Record<string, unknown>; handlers: HandlerTable; unsafe: Unsafe[]; join: unknown[] },
): void {
  for (const sub of extension.extensions ?? []) flatten(sub, into);
  for (const [key, value] of Object.entries(extension)) {
    if (key === "extensions" || value === undefined) continue;
    if (key === "unsafe" || key === "join") (into[key] as unknown[]).push(...(value as unknown[]));
    else if (key === "handlers") Object.assign(into.handlers, value);
    else into.options[key] = value;
  }
}

// Every write copies the library's default handlers and adds each
// extension's to the copy; each handler for a node type the defaults lack
// then makes the copy a new hidden class, which cost ~0.2 ms a write, more
// than writing a paragraph (a save writes thousands of small pieces). So the
// handlers of types the defaults lack join the defaults once (types only
// this writer produces, or that an extension would add anyway), and each
// write gets one flat extension holding just what differs from them.
function registerNewTypes(handlersOf: HandlerTable): void {
  const defaults = defaultHandlers as unknown as HandlerTable;
  for (const [type, handler] of Object.entries(handlersOf)) if (!Object.hasOwn(defaults, type)) defaults[type] = handler;
}

function flatOptions(extension: Options): Options {
  const into = { options: {} as Record<string, unknown>, handlers: {} as HandlerTable, unsafe: [] as Unsafe[], join: [] as unknown[] };
  flatten(extension, into);
  registerNewTypes(into.handlers);
  const defaults = defaultHandlers as unknown as HandlerTable;
  const handlers: HandlerTable = {};
  for (const [type, handler] of Object.entries(into.handlers)) if (defaults[type] !== handler) handlers[type] = handler;
  return { ...into.options, handlers, unsafe: into.unsafe, join: into.join } as Options;
}

let flatBase: Options | null = null;
/** Flat options per style (by its JSON): styles repeat across a save's many small writes. */
const flatStyled = new Map<string, Options>();
const MAX_FLAT_STYLES = 64;

function optionsFor(style: MarkdownStyle | null): Options {
  // The base first: the types it adds to the defaults get its handlers.
  flatBase ??= flatOptions(baseOptions());
  if (!style) return flatBase;
  const key = JSON.stringify(style);
  let options = flatStyled.get(key);
  if (!options) {
    if (flatStyled.size >= MAX_FLAT_STYLES) flatStyled.clear();
    options = flatOptions({ extensions: [baseOptions(), styleOptions(style)] });
    flatStyled.set(key, options);
  }
  return options;
}

/**
 * An image whose alt text holds "$" keeps its "$" unescaped when the image,
 * written plainly, reads back as one image with the same alt text; otherwise
 * (and always under strict escaping) the "$" is escaped.
 */
function markDollarAlts(tree: Root, options: Options, strictEscape: boolean): void {
  const verdicts = new Map<string, boolean>();
  const plainReadsBack = (image: AnyNode): boolean => {
    const key = JSON.stringify([image.url, image.alt, image.title]);
    let verdict = verdicts.get(key);
    if (verdict === undefined) {
      try {
        const written = toMarkdown({ type: "paragraph", children: [{ ...image, type: "image" }] } as Nodes, options);
        const read = markdownToMdast(written).children;
        const paragraph = read.length === 1 && read[0]!.type === "paragraph" ? read[0] : null;
        const only = paragraph && paragraph.children.length === 1 ? paragraph.children[0] : null;
        verdict = only?.type === "image" && only.alt === image.alt;
      } catch {
        verdict = false;
      }
      verdicts.set(key, verdict);
    }
    return verdict;
  };
  const visit = (node: AnyNode) => {
    if (node.type === "image" && typeof node.alt === "string" && node.alt.includes("$")) {
      if (strictEscape || node.escapeDollars || !plainReadsBack(node)) node.type = "imageWithDollarAlt";
      return;
    }
    for (const child of node.children ?? []) visit(child);
  };
  visit(tree as unknown as AnyNode);
}

const TEXT_FIELDS = ["value", "alt", "title", "label"] as const;

/**
 * Line endings inside the tree's texts (code, math, HTML, alt texts, titles)
 * made line feeds, so that turning every line feed of the written text into
 * the file's line ending gives each line exactly one: a value's lone "\r"
 * followed by the writer's "\n" would otherwise read as a single "\r\n".
 */
function lineFeedsOnly(node: AnyNode): void {
  for (const key of TEXT_FIELDS) {
    const value = node[key];
    if (typeof value === "string" && value.includes("\r")) node[key] = value.replace(/\r\n?/g, "\n");
  }
  for (const child of node.children ?? []) lineFeedsOnly(child);
}

export function withLineEnding(text: string, eol: LineEnding): string {
  return eol === "\n" ? text : text.replace(/\r\n|\r|\n/g, eol);
}

/**
 * Links the source wrote by reference are written by reference again (a
 * collapsed or shortcut one whose text no longer matches its label becomes a
 * full one); the safer retries of a write that did not read back write every
 * link inline, as links without a reference always are.
 */
function writeReferences(node: AnyNode, keep: boolean): void {
  if (node.type === "link" && node.reference) {
    const { type, label } = node.reference as { type: string; label: string };
    delete node.reference;
    if (keep) {
      node.type = "linkReference";
      node.referenceType = type;
      node.label = label;
      node.identifier = label.toLowerCase();
      delete node.url;
      delete node.title;
    }
  }
  for (const child of node.children ?? []) writeReferences(child, keep);
}

export interface Compiled {
  text: string;
  /** Whether the restructure pass changed the tree. */
  restructured: boolean;
}

/** Writes `doc` with `flags` (the defaults where absent). */
export function compile(doc: Node, eol: LineEnding, flags: Partial<SerializerFlags> = {}): Compiled {
  const settings = completeFlags(flags);
  const tree = docToMdast(doc);
  lineFeedsOnly(tree as unknown as AnyNode);
  const { restructured } = writerPass(tree, settings);
  writeReferences(tree as unknown as AnyNode, settings.restructure && !settings.strictEscape);
  const options = optionsFor(settings.style);
  markDollarAlts(tree, options, settings.strictEscape);
  const text = toMarkdown(tree, options);
  return { text: withLineEnding(text, eol), restructured };
}

export type { Handler };
