// The tree passes between the parser's tree and the raw-source capture, in
// two walks instead of one walk each: what `SEPARATE_PASSES` gives when run
// one after another, in that order. Each pass changes only the children of
// one node at a time, from what they are and what the walks before left
// (the labels, the source), so the passes can run node by node: on each
// child list first the link, line-break and html work and the per-node
// fields, then the tag pairs, then the lists below, then the "==" pairs and
// the "[TOC]" paragraphs. The equality tests run both over the CommonMark
// examples and generated documents.

import type { Nodes, Parent, Root } from "mdast";
import { mathInTables, unescapeTableMath } from "../syntax";
import {
  addOrderInList,
  BLOCK_CONTAINERS,
  breakLines,
  htmlTransformer,
  inlineLinks,
  lineBreakFlat,
  linkContext,
  markEmphasis,
  marker,
  noteLabel,
  numberItems,
  resolveLinks,
  startLabels,
  wrapHtml,
} from "./commonmark";
import type { LinkContext } from "./commonmark";
import { highlightTexts, htmlMarks, pairsTags, pairTags } from "./htmlMarks";
import { keepDefinitions, keepDefinitionsIn } from "./keepDefinitions";
import { fillImageAttrs, normalizeImageAttrs } from "./normalizeImageAttrs";
import { shapeTable, tableShape } from "./tableShape";
import { TOC_CONTAINERS, tocBlock, tocChildren } from "./tocBlock";
import type { Transform } from "./types";
import { bomOf, isParent, sourceOf } from "./types";

/** The passes `editorPasses` stands for, in their order. */
export const SEPARATE_PASSES: readonly (() => Transform)[] = [
  keepDefinitions,
  addOrderInList,
  inlineLinks,
  lineBreakFlat,
  htmlTransformer,
  marker,
  tableShape,
  mathInTables,
  normalizeImageAttrs,
  htmlMarks,
  tocBlock,
];

const FLOW = new Set(["root", "blockquote", "list", "listItem", "footnoteDefinition"]);

interface Walk {
  links: LinkContext;
  source: string;
  bom: number;
}

export function editorPasses(): Transform {
  return (tree: Root, file) => {
    const source = sourceOf(file);
    const bom = bomOf(source);
    // Blocks first: definitions kept as text, item numbers, table shapes, and
    // the labels that references resolve against.
    const labels = startLabels(file);
    const blocks = (node: Nodes) => {
      noteLabel(node, labels);
      if (FLOW.has(node.type)) {
        const parent = node as Parent;
        keepDefinitionsIn(parent, source, bom);
        numberItems(node);
        const children = parent.children as Nodes[];
        for (let i = 0; i < children.length; i++) blocks(children[i]!);
      } else if (node.type === "table") {
        shapeTable(node);
        unescapeTableMath(node);
      }
    };
    blocks(tree);
    visit(tree, { links: linkContext(file, labels), source, bom }, false, false);
  };
}

// What a child list holds that the passes work on.
const LINKS = 1;
const LINE_ENDS = 2;
const HTML = 4;
const FIELDS = 8;
const HIGHLIGHTS = 16;

function survey(children: readonly Nodes[]): number {
  let found = 0;
  for (let i = 0; i < children.length; i++) {
    const node = children[i]!;
    switch (node.type) {
      case "text": {
        const value = node.value;
        if (value.includes("\n") || value.includes("\r")) found |= LINE_ENDS;
        if (value.includes("==")) found |= HIGHLIGHTS;
        break;
      }
      case "definition":
      case "link":
      case "linkReference":
      case "imageReference":
        found |= LINKS;
        break;
      case "html":
        found |= HTML;
        break;
      case "strong":
      case "emphasis":
      case "image":
        found |= FIELDS;
        break;
    }
  }
  return found;
}

function visit(parent: Parent, walk: Walk, listDone: boolean, inHighlight: boolean): void {
  let made: Nodes[] | null = null;
  // Most lists hold nothing for most passes: one look at them says which to run.
  let found = HIGHLIGHTS;
  if (!listDone) {
    found = survey(parent.children as Nodes[]);
    // The link work changes what the list holds: all passes run after it.
    if (found & LINKS) {
      resolveLinks(parent, walk.links);
      found = ~0;
    }
    if (found & LINE_ENDS) breakLines(parent);
    if (found & HTML && BLOCK_CONTAINERS.has(parent.type)) wrapHtml(parent);
    if (found & FIELDS) {
      const children = parent.children as Nodes[];
      for (let i = 0; i < children.length; i++) {
        const node = children[i]!;
        markEmphasis(node, walk.source, walk.bom);
        fillImageAttrs(node);
      }
    }
    if (found & HTML && pairsTags(parent.type)) made = pairTags(parent);
  }
  const children = parent.children as Nodes[];
  for (let i = 0; i < children.length; i++) {
    const node = children[i]!;
    if (!isParent(node)) continue;
    // A mark made from tags holds children that were worked on as its parent's.
    const own = made !== null && made.includes(node);
    visit(node, walk, own, inHighlight || (node.type as string) === "highlight");
  }
  if (!inHighlight && found & HIGHLIGHTS) highlightTexts(parent);
  if (TOC_CONTAINERS.has(parent.type)) tocChildren(parent, walk.source, walk.bom);
}
