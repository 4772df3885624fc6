// Classes on whole lines of the visible text: front matter, and the lines of
// code blocks with their first and last line marked for the block's frame.
import { syntaxTree } from "@codemirror/language";
import { RangeSetBuilder } from "@codemirror/state";
import type { EditorState, Extension } from "@codemirror/state";
import { Decoration, ViewPlugin } from "@codemirror/view";
import type { DecorationSet, EditorView, ViewUpdate } from "@codemirror/view";
import { frontMatterOf } from "./frontMatter";

const frontMatterLine = Decoration.line({ class: "cm-md-frontmatter" });
const codeLine = new Map<string, Decoration>();

function codeDecoration(first: boolean, last: boolean): Decoration {
  const key = `${first ? 1 : 0}${last ? 1 : 0}`;
  let deco = codeLine.get(key);
  if (!deco) {
    const classes = ["cm-md-code-line"];
    if (first) classes.push("cm-md-code-first");
    if (last) classes.push("cm-md-code-last");
    deco = Decoration.line({ class: classes.join(" ") });
    codeLine.set(key, deco);
  }
  return deco;
}

const CODE_BLOCKS = new Set(["FencedCode", "CodeBlock"]);

/** Line classes of the lines in `ranges` (sorted, visible parts of the text). */
export function lineClassesOf(state: EditorState, ranges: readonly { from: number; to: number }[]): DecorationSet {
  const doc = state.doc;
  const frontMatter = frontMatterOf(doc);
  const fmEnd = frontMatter ? frontMatter.end : -1;
  const classes = new Map<number, Decoration>();
  const tree = syntaxTree(state);
  for (const { from, to } of ranges) {
    if (frontMatter && from <= fmEnd) {
      for (let pos = doc.lineAt(from).from; pos <= Math.min(to, fmEnd);) {
        const line = doc.lineAt(pos);
        classes.set(line.from, frontMatterLine);
        pos = line.to + 1;
      }
    }
    tree.iterate({
      from,
      to,
      enter(node) {
        if (!CODE_BLOCKS.has(node.name))
          return node.name === "Document" || node.name.endsWith("List") || node.name === "ListItem" || node.name === "Blockquote";
        if (node.from <= fmEnd) return false;
        const firstLine = doc.lineAt(node.from).number;
        // A block ending with its line break ends on the line before.
        let end = node.to;
        if (end > node.from && doc.lineAt(end).from === end) end--;
        const lastLine = doc.lineAt(end).number;
        const startLine = Math.max(firstLine, doc.lineAt(Math.max(from, node.from)).number);
        const stopLine = Math.min(lastLine, doc.lineAt(Math.min(to, end)).number);
        for (let n = startLine; n <= stopLine; n++) classes.set(doc.line(n).from, codeDecoration(n === firstLine, n === lastLine));
        return false;
      },
    });
  }
  const builder = new RangeSetBuilder<Decoration>();
  for (const at of [...classes.keys()].sort((a, b) => a - b)) builder.add(at, at, classes.get(at)!);
  return builder.finish();
}

export function lineClasses(): Extension {
  return ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      constructor(view: EditorView) {
        this.decorations = lineClassesOf(view.state, view.visibleRanges);
      }
      update(update: ViewUpdate) {
        if (update.docChanged || update.viewportChanged || syntaxTree(update.startState) !== syntaxTree(update.state)) {
          this.decorations = lineClassesOf(update.state, update.view.visibleRanges);
        }
      }
    },
    { decorations: (plugin) => plugin.decorations },
  );
}
