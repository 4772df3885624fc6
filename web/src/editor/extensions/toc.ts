// The table-of-contents block: a live list of the document's headings, each
// entry revealing its heading. A plugin counts the changes that touch
// headings; the views draw their list again only when that count moved and
// the headings' levels or texts differ from what they show.

import type { Node } from "@milkdown/kit/prose/model";
import type { Transaction } from "@milkdown/kit/prose/state";
import { Plugin, PluginKey } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { translate } from "../../i18n/translate";
import { isRendered, windowedNodeViews } from "../factory/blockWindow";
import type { WindowedNodeView } from "../factory/blockWindow";
import { headingsOf } from "../factory/headings";
import type { HeadingEntry } from "../factory/types";

export const tocKey = new PluginKey<number>("quelnor-toc");

type Range = { doc: Node; from: number; to: number };

/** Whether a heading lies on from..to of `doc`, around it or inside it. */
function headingOn({ doc, from, to }: Range): boolean {
  const size = doc.content.size;
  const a = Math.max(0, Math.min(from, size));
  const b = Math.max(a, Math.min(to, size));
  const $a = doc.resolve(a);
  for (let d = $a.depth; d > 0; d--) if ($a.node(d).type.name === "heading") return true;
  // Within one text block nothing else can be a heading.
  if ($a.parent.inlineContent && b <= $a.end()) return false;
  let found = false;
  doc.nodesBetween(a, b, (node) => {
    if (node.type.name === "heading") found = true;
    return !found && !node.isTextblock;
  });
  return found;
}

function sliceHasHeading(content: Node["content"] | undefined): boolean {
  let found = false;
  content?.descendants((node) => {
    if (node.type.name === "heading") found = true;
    return !found && !node.isTextblock;
  });
  return found;
}

/** Whether `tr` touches a heading: changes text in one, adds, removes, splits, joins or retypes one. */
export function touchesHeadings(tr: Transaction): boolean {
  if (!tr.docChanged) return false;
  for (let i = 0; i < tr.steps.length; i++) {
    const step = tr.steps[i]! as unknown as { from?: number; to?: number; pos?: number; slice?: { content: Node["content"] } };
    const doc = tr.docs[i]!;
    if (sliceHasHeading(step.slice?.content)) return true;
    let ranged = false;
    let hit = false;
    tr.steps[i]!.getMap().forEach((oldStart, oldEnd) => {
      ranged = true;
      hit ||= headingOn({ doc, from: oldStart, to: oldEnd });
    });
    if (hit) return true;
    if (ranged) continue;
    if (step.from !== undefined && step.to !== undefined) {
      if (headingOn({ doc, from: step.from, to: step.to })) return true;
    } else if (step.pos !== undefined) {
      if (doc.nodeAt(step.pos)?.type.name === "heading") return true;
    } else return true;
  }
  return false;
}

const nextFrame = (f: () => void): number =>
  typeof requestAnimationFrame === "function" ? requestAnimationFrame(f) : (setTimeout(f, 16) as unknown as number);
const cancelFrame = (id: number): void => (typeof cancelAnimationFrame === "function" ? cancelAnimationFrame(id) : clearTimeout(id));

interface TocView {
  refresh(headings: () => HeadingEntry[]): void;
}

const viewsOf = new WeakMap<EditorView, Set<TocView>>();

export function tocCountPlugin(): Plugin<number> {
  return new Plugin<number>({
    key: tocKey,
    state: {
      init: () => 0,
      apply: (tr, count) => (touchesHeadings(tr) ? count + 1 : count),
    },
    view: (view) => {
      let frame: number | null = null;
      const run = () => {
        frame = null;
        if (view.isDestroyed) return;
        // One walk over the headings for every table of contents drawn.
        let headings: HeadingEntry[] | null = null;
        const current = () => (headings ??= headingsOf(view.state.doc));
        for (const toc of viewsOf.get(view) ?? []) toc.refresh(current);
      };
      return {
        // Once a frame at most: typing in a heading, or a long document's
        // load steps, would otherwise walk the headings on every change.
        update: (next, previous) => {
          if (frame !== null || tocKey.getState(next.state) === tocKey.getState(previous) || !viewsOf.get(next)?.size) return;
          frame = nextFrame(run);
        },
        destroy: () => {
          if (frame !== null) cancelFrame(frame);
          frame = null;
        },
      };
    },
  });
}

/** What a table of contents shows of the headings. */
function signature(headings: readonly HeadingEntry[]): string {
  return headings.map((h) => `${h.level}\u0000${h.text}`).join("\u0001");
}

class TableOfContentsView implements WindowedNodeView {
  readonly dom: HTMLElement;
  private shownSignature: string | null = null;
  private stale = true;

  constructor(
    private node: Node,
    private readonly view: EditorView,
    private readonly reveal: (pos: number) => void,
  ) {
    const dom = document.createElement("nav");
    dom.className = "toc-block";
    dom.contentEditable = "false";
    dom.dataset.type = "toc";
    dom.setAttribute("aria-label", translate("editor.toc"));
    dom.addEventListener("mousedown", (event) => this.press(event));
    this.dom = dom;
    let set = viewsOf.get(view);
    if (!set) viewsOf.set(view, (set = new Set()));
    set.add(this);
  }

  private press(event: MouseEvent): void {
    if (event.button !== 0 || event.ctrlKey || event.metaKey || event.altKey || event.shiftKey) return;
    const entry = event.target instanceof Element ? event.target.closest(".toc-entry") : null;
    if (!(entry instanceof HTMLElement) || !this.dom.contains(entry)) return;
    event.preventDefault();
    // The list may be older than the document: the heading is looked up now.
    this.build();
    const heading = headingsOf(this.view.state.doc)[Number(entry.dataset.index)];
    if (heading) this.reveal(heading.pos);
  }

  /** Draws the list again when the headings' levels or texts changed. */
  private build(headings: HeadingEntry[] = headingsOf(this.view.state.doc)): void {
    this.stale = false;
    const next = signature(headings);
    if (next === this.shownSignature) return;
    this.shownSignature = next;
    if (headings.length === 0) {
      const empty = document.createElement("div");
      empty.className = "toc-empty";
      empty.textContent = translate("editor.tocEmpty");
      this.dom.replaceChildren(empty);
      return;
    }
    const top = Math.min(...headings.map((h) => h.level));
    // The entries drawn are kept where they still stand: one heading typed in changes one entry.
    let list = this.dom.firstElementChild;
    if (!(list instanceof HTMLUListElement)) {
      list = document.createElement("ul");
      list.className = "toc-list";
      this.dom.replaceChildren(list);
    }
    const entries = list.children;
    headings.forEach((heading, index) => {
      let entry = entries[index] as HTMLElement | undefined;
      if (!entry) {
        entry = document.createElement("li");
        entry.className = "toc-entry";
        entry.setAttribute("role", "link");
        entry.dataset.index = String(index);
        list.append(entry);
      }
      const depth = String(heading.level - top);
      if (entry.style.getPropertyValue("--toc-depth") !== depth) entry.style.setProperty("--toc-depth", depth);
      const text = heading.text.trim() === "" ? translate("sidebar.emptyHeading") : heading.text;
      if (entry.textContent !== text) entry.textContent = text;
    });
    while (entries.length > headings.length) entries[entries.length - 1]!.remove();
  }

  /** A change touched headings: drawn now when in view, else when next drawn. */
  refresh(headings: () => HeadingEntry[]): void {
    this.stale = true;
    if (this.dom.isConnected && !isRendered(this.view, this.dom)) return;
    this.build(headings());
  }

  shown(): void {
    if (this.stale) this.build();
  }

  update(node: Node): boolean {
    if (node.type !== this.node.type) return false;
    this.node = node;
    return true;
  }

  selectNode(): void {
    this.dom.classList.add("ProseMirror-selectednode");
  }

  deselectNode(): void {
    this.dom.classList.remove("ProseMirror-selectednode");
  }

  stopEvent(event: Event): boolean {
    return event.target instanceof Element && event.target.closest(".toc-entry") !== null;
  }

  ignoreMutation(): boolean {
    return true;
  }

  destroy(): void {
    viewsOf.get(this.view)?.delete(this);
  }
}

/** The table-of-contents view, drawn through the block window; `reveal` shows a heading. */
export function tocViewPlugin(reveal: (pos: number) => void): Plugin {
  return windowedNodeViews({ toc: (node, view) => new TableOfContentsView(node, view, reveal) });
}
