// Shapes shared by the parse plugins: the mdast nodes this editor adds, and
// the source each transform may read.

import type { Nodes, Parent, PhrasingContent, Root } from "mdast";
import type { VFile } from "vfile";

export type Transform = (tree: Root, file: VFile) => void;

/** `align` of a paragraph or heading unwrapped from `<div align="…">`. */
export type Align = "center" | "right";

export interface AlignGroup {
  id: number;
  /** Text offset of the start of the line holding the opening tag. */
  from: number;
  /** Text offset just after the closing tag. */
  to: number;
}

export interface Alignable {
  align?: Align;
  alignGroup?: AlignGroup;
}

/** Inline marks made from paired HTML tags (and "==" pairs). */
export interface MarkNode extends Parent {
  type: "underline" | "superscript" | "subscript" | "highlight" | "textColor" | "kbd";
  color?: string | null;
  children: PhrasingContent[];
}

export interface TocNode {
  type: "toc";
  text: string;
  position?: Nodes["position"];
}

export function sourceOf(file: VFile): string {
  return String(file.value ?? "");
}

/** mdast offsets do not count a leading byte-order mark; text offsets do. */
export function bomOf(source: string): number {
  return source.charCodeAt(0) === 0xfeff ? 1 : 0;
}

export function isParent(node: unknown): node is Parent {
  return Array.isArray((node as Parent).children);
}
