// The block window on a simulated page: jsdom lays nothing out, so block
// heights, margins and the scroller are computed here the way a browser
// stacks blocks (adjacent margins collapsing), from what the window sets.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { TextSelection } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { createEditor } from "../index";
import type { EditorHandle } from "../index";
import { viewOf, whenLoaded } from "./createEditor";
import { blockBox, blockWindowOf, topLevelBoxes } from "./blockWindow";
import { contentZoomCatchUp, contentZoomChanged } from "./blockWindowZoom";

const VIEW_HEIGHT = 600;
const LINE = 24;
const NATURAL: Record<string, [number, number]> = { H1: [32, 16], H2: [28, 12], PRE: [12, 12], UL: [8, 8] };

function natural(el: Element): [number, number] {
  return NATURAL[el.tagName] ?? [16, 16];
}

// jsdom parses an element's style attribute on every read: both are kept per
// attribute value and element.
const heights = new WeakMap<Element, number>();
function blockHeight(el: Element): number {
  let height = heights.get(el);
  if (height === undefined) {
    // From the block's node: a block created hidden has no content drawn until it is rendered.
    const text = (el as { pmViewDesc?: { node?: { textContent: string } } }).pmViewDesc?.node?.textContent ?? el.textContent ?? "";
    height = el.tagName === "PRE" ? LINE * (text.split("\n").length + 1) : LINE * Math.max(1, Math.ceil(text.length / 70));
    heights.set(el, height);
  }
  return height;
}

const styles = new Map<string, { hidden: boolean; top: string; bottom: string }>();
function styleOf(el: Element): { hidden: boolean; top: string; bottom: string } {
  const attr = el.getAttribute("style") ?? "";
  let style = styles.get(attr);
  if (!style) {
    const s = (el as HTMLElement).style;
    style = { hidden: s.display === "none", top: s.marginTop, bottom: s.marginBottom };
    styles.set(attr, style);
  }
  return style;
}

const shown = (el: Element) => !styleOf(el).hidden;

/** The element children of `parent` (jsdom's live `children` costs quadratic time). */
function kids(parent: Element): Element[] {
  const out: Element[] = [];
  for (let el = parent.firstElementChild; el; el = el.nextElementSibling) out.push(el);
  return out;
}

/** Tops of the blocks as stacked, with the window's margins (`asSet`) or with every block shown and its own margins. */
function stack(root: HTMLElement, asSet: boolean): Map<Element, { top: number; height: number }> {
  const out = new Map<Element, { top: number; height: number }>();
  let y = 0;
  let prevBottom: number | null = null;
  for (const child of kids(root)) {
    if (asSet && !shown(child)) continue;
    const [mt, mb] = natural(child);
    const style = styleOf(child);
    const top = asSet && style.top ? parseFloat(style.top) : mt;
    const bottom = asSet && style.bottom ? parseFloat(style.bottom) : mb;
    y += prevBottom === null ? top : Math.max(prevBottom, top);
    const height = blockHeight(child);
    out.set(child, { top: y, height });
    y += height;
    prevBottom = bottom;
  }
  out.set(root, { top: 0, height: y + (prevBottom ?? 0) });
  return out;
}

let scroller: HTMLElement;
let root: HTMLElement;
const editors: EditorHandle[] = [];

beforeEach(() => {
  scroller = document.createElement("div");
  scroller.style.overflowY = "auto";
  root = document.createElement("div");
  scroller.appendChild(root);
  document.body.appendChild(scroller);
  Object.defineProperty(scroller, "clientHeight", { configurable: true, get: () => VIEW_HEIGHT });
  let scrollTop = 0;
  Object.defineProperty(scroller, "scrollTop", {
    configurable: true,
    get: () => scrollTop,
    set: (v: number) => {
      const pm = root.querySelector(".ProseMirror") as HTMLElement | null;
      const max = pm ? Math.max(0, stack(pm, true).get(pm)!.height - VIEW_HEIGHT) : 0;
      scrollTop = Math.max(0, Math.min(max, v));
    },
  });
  const rect = (top: number, height: number) =>
    ({ top, bottom: top + height, left: 0, right: 700, width: 700, height, x: 0, y: top, toJSON() {} }) as DOMRect;
  vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
    if (this === scroller) return rect(0, VIEW_HEIGHT);
    const pm = this.closest(".ProseMirror") as HTMLElement | null;
    if (!pm) return rect(0, 0);
    const block = this === pm ? pm : (kids(pm).find((c) => c === this || c.contains(this)) as HTMLElement | undefined);
    if (!block || !shown(block)) return rect(0, 0);
    const box = stack(pm, true).get(block)!;
    return rect(box.top - scroller.scrollTop, box.height);
  });
  vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
    return shown(this) ? blockHeight(this) : 0;
  });
  vi.spyOn(window, "getComputedStyle").mockImplementation((el: Element) => {
    const style = el === scroller ? { overflowY: "auto" } : { overflowY: "visible" };
    const [mt, mb] = natural(el);
    const inline = styleOf(el);
    return {
      overflowY: style.overflowY,
      paddingTop: "0px",
      marginTop: inline.top || `${mt}px`,
      marginBottom: inline.bottom || `${mb}px`,
    } as unknown as CSSStyleDeclaration;
  });
});

afterEach(() => {
  for (const editor of editors.splice(0)) editor.destroy();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  document.body.innerHTML = "";
});

/** Sections (60: about 200 KB) of paragraphs of varied length, lists and code. */
function longMarkdown(sections = 60): string {
  const parts = ["# Notebook"];
  for (let s = 1; s <= sections; s++) {
    parts.push(`## Section ${s}`);
    for (let p = 1; p <= 20; p++) {
      parts.push(`Paragraph ${s}.${p} ${"words that wrap ".repeat(1 + ((s * 7 + p * 3) % 17))}`.trim());
      if (p % 7 === 0) parts.push(`- item ${s}.${p}\n- another`);
      if (p % 9 === 0) parts.push("```\n" + `line ${s}.${p}\n`.repeat(1 + (p % 5)) + "```");
    }
  }
  parts.push("The end.");
  return `${parts.join("\n\n")}\n`;
}

async function open(markdown: string): Promise<{ view: EditorView; editor: EditorHandle }> {
  const editor = await createEditor({ root, markdown });
  editors.push(editor);
  await whenLoaded(editor);
  const view = viewOf(editor)!;
  blockWindowOf(view)!.update();
  return { view, editor };
}

/** The tallest stretch of the view no rendered block covers. */
function emptiest(view: EditorView): number {
  const boxes = stack(view.dom, true);
  const from = scroller.scrollTop;
  const to = Math.min(from + VIEW_HEIGHT, boxes.get(view.dom)!.height);
  let covered = from;
  let gap = 0;
  for (const child of kids(view.dom)) {
    const box = boxes.get(child);
    if (!box || box.top + box.height <= covered || box.top >= to) continue;
    gap = Math.max(gap, box.top - covered);
    covered = Math.max(covered, box.top + box.height);
  }
  return Math.max(gap, to - covered);
}

const rendered = (view: EditorView) => kids(view.dom).filter(shown);

/** Whether the document's second block holds a footnote reference. */
const firstReference = (view: EditorView) => {
  let found = false;
  view.state.doc.child(1).descendants((node) => {
    found ||= node.type.name === "footnote_reference";
  });
  return found;
};

describe("block window", { timeout: 60_000 }, () => {
  it("renders the blocks near the view and both ends, and leaves no stretch of the view empty", async () => {
    const { view } = await open(longMarkdown());
    const blocks = kids(view.dom);
    expect(blocks.length).toBeGreaterThan(1000);
    expect(rendered(view).length).toBeLessThan(blocks.length / 10);
    expect(shown(blocks[0]!)).toBe(true);
    expect(shown(blocks[blocks.length - 1]!)).toBe(true);
    expect(emptiest(view)).toBeLessThan(40);
  });

  it("keeps every rendered block where it would be with all blocks shown, scrolling down from the top", async () => {
    const { view } = await open(longMarkdown(25));
    const window = blockWindowOf(view)!;
    const all = stack(view.dom, false);
    const total = all.get(view.dom)!.height;
    // Steps shorter than the screens rendered ahead: every block is rendered on the way.
    for (let top = 0; top < total - VIEW_HEIGHT; top += 2 * VIEW_HEIGHT - 50) {
      scroller.scrollTop = top;
      window.update();
      expect(emptiest(view)).toBeLessThan(40);
      expect(rendered(view).length).toBeLessThan(80);
      const now = stack(view.dom, true);
      // Blocks above were all measured on the way down: the estimates are gone from there.
      for (const block of rendered(view)) {
        const box = now.get(block)!;
        if (box.top <= scroller.scrollTop + VIEW_HEIGHT) expect(Math.abs(box.top - all.get(block)!.top)).toBeLessThan(1);
      }
    }
    // The page is as long as the whole document, give or take the estimates below.
    expect(Math.abs(stack(view.dom, true).get(view.dom)!.height - total) / total).toBeLessThan(0.05);
  });

  it("fills the view after a jump into blocks never rendered", async () => {
    const { view } = await open(longMarkdown());
    const window = blockWindowOf(view)!;
    for (const fraction of [0.5, 0.93, 0.2]) {
      scroller.scrollTop = fraction * (stack(view.dom, true).get(view.dom)!.height - VIEW_HEIGHT);
      window.update();
      expect(emptiest(view)).toBeLessThan(40);
    }
  });

  it("renders a far block before the selection goes into it, and the selection stays", async () => {
    const { view } = await open(longMarkdown());
    const doc = view.state.doc;
    let target = -1;
    doc.forEach((node, offset) => {
      if (node.textContent.startsWith("Paragraph 40.3 ")) target = offset;
    });
    const dom = view.nodeDOM(target) as HTMLElement;
    expect(shown(dom)).toBe(false);
    view.dispatch(view.state.tr.setSelection(TextSelection.create(doc, target + 3)));
    expect(shown(dom)).toBe(true);
    expect(view.state.selection.head).toBe(target + 3);
    // Where all blocks above would put it, give or take the estimates.
    const top = stack(view.dom, true).get(dom)!.top;
    const expected = stack(view.dom, false).get(dom)!.top;
    expect(Math.abs(top - expected) / expected).toBeLessThan(0.1);
  });

  it("reveals a heading never rendered, and the view around it is filled", async () => {
    const { view, editor } = await open(longMarkdown());
    const stub = vi.fn(function (this: Element) {
      scroller.scrollTop = stack(view.dom, true).get(this)!.top;
    });
    Element.prototype.scrollIntoView = stub;
    try {
      expect(editor.revealAnchor("section-45")).toBe(true);
    } finally {
      delete (Element.prototype as { scrollIntoView?: unknown }).scrollIntoView;
    }
    const heading = stub.mock.contexts[0] as Element;
    expect(heading.textContent).toBe("Section 45");
    expect(shown(heading)).toBe(true);
    blockWindowOf(view)!.update();
    expect(shown(heading)).toBe(true);
    const top = stack(view.dom, true).get(heading)!.top - scroller.scrollTop;
    expect(Math.abs(top)).toBeLessThan(2);
    expect(emptiest(view)).toBeLessThan(40);
  });

  it("keeps a revealed heading rendered after the whole text's read replaced the start with equal blocks", async () => {
    // The reference reads as one only once the definition at the end is known.
    const markdown = longMarkdown()
      .replace("# Notebook", "# Notebook\n\nSee the note.[^n]")
      .replace("The end.", "[^n]: The note.\n\nThe end.");
    const { view, editor } = await open(markdown);
    expect(firstReference(view)).toBe(true);
    const stub = vi.fn(function (this: Element) {
      scroller.scrollTop = stack(view.dom, true).get(this)!.top;
    });
    Element.prototype.scrollIntoView = stub;
    try {
      expect(editor.revealAnchor("section-45")).toBe(true);
    } finally {
      delete (Element.prototype as { scrollIntoView?: unknown }).scrollIntoView;
    }
    const heading = stub.mock.contexts[0] as Element;
    blockWindowOf(view)!.update();
    expect(shown(heading)).toBe(true);
  });

  it.each<[string, (view: EditorView, inView: Element) => string]>([
    ["far above, hidden", () => "Paragraph 10.4 "],
    [
      "just above, rendered",
      (view, inView) => {
        const blocks = kids(view.dom);
        let at = blocks.indexOf(inView) - 2;
        while (!blocks[at]!.textContent!.startsWith("Paragraph ")) at--;
        return blocks[at]!.textContent!.split(" ").slice(0, 2).join(" ") + " ";
      },
    ],
  ])("keeps the view still when a change made elsewhere grows a block %s", async (_name, pick) => {
    const markdown = longMarkdown();
    const { view, editor } = await open(markdown);
    scroller.scrollTop = 0.6 * (stack(view.dom, true).get(view.dom)!.height - VIEW_HEIGHT);
    blockWindowOf(view)!.update();
    const inView = () => {
      const boxes = stack(view.dom, true);
      const block = rendered(view).find((b) => boxes.get(b)!.top + boxes.get(b)!.height > scroller.scrollTop)!;
      return { block, screenTop: boxes.get(block)!.top - scroller.scrollTop };
    };
    const before = inView();
    const start = pick(view, before.block);
    const changed = markdown.replace(
      new RegExp(`^${start.replace(".", "\\.")}.*$`, "m"),
      (line) => `${line} ${"and a great deal more ".repeat(40)}`,
    );
    expect(changed).not.toBe(markdown);
    editor.applyExternal(changed);
    const after = inView();
    expect(after.block).toBe(before.block);
    expect(Math.abs(after.screenTop - before.screenTop)).toBeLessThan(2);
    expect(emptiest(view)).toBeLessThan(40);
  });

  it("draws a block appended hidden when it is first rendered, as the view draws it, without taking that for an edit", async () => {
    const { view, editor } = await open(longMarkdown());
    const find = (start: string) => {
      let pos = -1;
      view.state.doc.forEach((node, offset) => {
        if (pos < 0 && node.textContent.startsWith(start)) pos = offset;
      });
      return pos;
    };
    const paragraph = find("Paragraph 40.3 ");
    const list = find("item 40.7");
    const paragraphDom = view.nodeDOM(paragraph) as HTMLElement;
    const listDom = view.nodeDOM(list) as HTMLElement;
    for (const dom of [paragraphDom, listDom]) {
      expect(shown(dom)).toBe(false);
      expect(dom.textContent).toBe("");
    }
    const doc = view.state.doc;
    // Rendered for the selection, and for a reveal.
    view.dispatch(view.state.tr.setSelection(TextSelection.create(doc, paragraph + 3)));
    blockWindowOf(view)!.show(listDom);
    // The same blocks drawn by a view without a window.
    const alone = await createEditor({
      root: document.body.appendChild(document.createElement("div")),
      markdown: `${doc.nodeAt(paragraph)!.textContent}\n\n- item 40.7\n- another\n`,
    });
    editors.push(alone);
    const [soloParagraph, soloList] = kids(viewOf(alone)!.dom);
    for (const [dom, solo] of [
      [paragraphDom, soloParagraph!],
      [listDom, soloList!],
    ] as const) {
      expect(shown(dom)).toBe(true);
      expect(dom.innerHTML).toBe(solo.innerHTML);
      expect(dom.hasAttribute("contenteditable")).toBe(solo.hasAttribute("contenteditable"));
      expect(dom.hasAttribute("draggable")).toBe(solo.hasAttribute("draggable"));
    }
    // Positions map through the drawn content.
    const text = paragraphDom.firstChild!;
    expect(view.posAtDOM(text, 3)).toBe(paragraph + 4);
    expect(view.domAtPos(paragraph + 4).node).toBe(text);
    // The DOM observer reads nothing back from the drawing.
    await new Promise((resolve) => setTimeout(resolve, 60));
    expect(view.state.doc).toBe(doc);
    expect(editor.isDirty()).toBe(false);
    // And typing there goes into the drawn text.
    view.dispatch(view.state.tr.insertText("X"));
    expect(paragraphDom.textContent!.startsWith("PaXragraph 40.3 ")).toBe(true);
    expect(view.state.doc.nodeAt(paragraph)!.textContent.startsWith("PaXragraph 40.3 ")).toBe(true);
    expect(editor.isDirty()).toBe(true);
  });

  it("draws a block changed while hidden anew when it is rendered again, as the view draws it", async () => {
    const { view, editor } = await open(longMarkdown());
    const window = blockWindowOf(view)!;
    let pos = -1;
    view.state.doc.forEach((node, offset) => {
      if (pos < 0 && node.textContent.startsWith("Paragraph 1.3 ")) pos = offset;
    });
    const dom = view.nodeDOM(pos) as HTMLElement;
    expect(shown(dom)).toBe(true);
    scroller.scrollTop = 40_000;
    window.update();
    expect(shown(dom)).toBe(false);
    // Changed out of view, as a replace-all changes it.
    view.dispatch(view.state.tr.insertText("Changed ", pos + 1));
    const doc = view.state.doc;
    scroller.scrollTop = 0;
    window.update();
    expect(shown(dom)).toBe(true);
    const alone = await createEditor({
      root: document.body.appendChild(document.createElement("div")),
      markdown: `${doc.nodeAt(pos)!.textContent}\n`,
    });
    editors.push(alone);
    expect(dom.innerHTML).toBe(kids(viewOf(alone)!.dom)[0]!.innerHTML);
    expect(dom.hasAttribute("contenteditable")).toBe(false);
    // Positions map through the new drawing, and the observer read nothing back.
    expect(view.posAtDOM(dom.firstChild!, 3)).toBe(pos + 4);
    await new Promise((resolve) => setTimeout(resolve, 60));
    expect(view.state.doc).toBe(doc);
    view.dispatch(view.state.tr.insertText("X", pos + 2));
    expect(dom.textContent!.startsWith("CXhanged Paragraph 1.3 ")).toBe(true);
    expect(editor.isDirty()).toBe(true);
  });

  it("keeps the blocks in view after a replace-all changed most blocks above and below them", async () => {
    const { view, editor } = await open(longMarkdown(25));
    const window = blockWindowOf(view)!;
    const total = stack(view.dom, false).get(view.dom)!.height;
    // Down to the middle in steps: the blocks above are measured on the way.
    for (let top = 0; top < total / 2; top += 2 * VIEW_HEIGHT - 50) {
      scroller.scrollTop = top;
      window.update();
    }
    const inView = () =>
      rendered(view).filter((block) => {
        const box = block.getBoundingClientRect();
        return box.bottom > 0 && box.top < VIEW_HEIGHT;
      });
    const before = inView();
    const tops = before.map((block) => block.getBoundingClientRect().top);
    const scrolled = scroller.scrollTop;
    expect(editor.search.setQuery("wrap", true).total).toBeGreaterThan(1000);
    // As long as the text it replaces: every block holding it keeps its height.
    editor.search.replaceAll("WRAP");
    window.update();
    expect(scroller.scrollTop).toBe(scrolled);
    expect(inView()).toEqual(before);
    expect(inView().map((block) => block.getBoundingClientRect().top)).toEqual(tops);
  });

  it("takes Ctrl+End and Ctrl+Shift+Home to the document's ends", async () => {
    const { view } = await open(longMarkdown());
    const press = (key: string, shiftKey = false) =>
      view.someProp("handleKeyDown", (f) => f(view, new KeyboardEvent("keydown", { key, ctrlKey: true, shiftKey })));
    expect(press("End")).toBe(true);
    const end = view.state.doc.content.size - 1;
    expect(view.state.selection.head).toBe(end);
    expect(press("Home", true)).toBe(true);
    expect(view.state.selection.anchor).toBe(end);
    expect(view.state.selection.head).toBe(1);
  });

  it("renders every block of a short document, and only those near the view once a large paste made it long", async () => {
    const editor = await createEditor({ root, markdown: "# Short\n\nText.\n" });
    editors.push(editor);
    const view = viewOf(editor)!;
    const window = blockWindowOf(view)!;
    expect(window.hiddenCount()).toBe(0);
    vi.stubGlobal("ClipboardEvent", class extends Event {});
    const pasted = Array.from({ length: 800 }, (_, i) => `Pasted paragraph ${i} with **some words** to fill a line.`).join("\n\n");
    view.dispatch(view.state.tr.setSelection(TextSelection.atEnd(view.state.doc)));
    editor.pastePlainText(pasted);
    expect(view.state.doc.childCount).toBeGreaterThan(800);
    expect(window.hiddenCount()).toBeGreaterThan(700);
    // Drawn are only the blocks shown: the hidden ones have no text in the page yet.
    expect(root.querySelector(".ProseMirror")!.textContent!.length).toBeLessThan(pasted.length / 4);
  });

  it("scales the space standing in for hidden blocks at a zoom, in a pane not shown once it is shown", async () => {
    const { view } = await open(longMarkdown(25));
    const window = blockWindowOf(view)!;
    const total = stack(view.dom, false).get(view.dom)!.height;
    // Down to the middle in steps: the blocks above are measured on the way.
    for (let top = 0; top < total / 2; top += 2 * VIEW_HEIGHT - 50) {
      scroller.scrollTop = top;
      window.update();
    }
    const standIn = () => {
      const first = rendered(view).find((block, i) => i > 0 && (block as HTMLElement).style.marginTop !== "");
      return parseFloat((first as HTMLElement).style.marginTop);
    };
    const before = standIn();
    expect(before).toBeGreaterThan(VIEW_HEIGHT);
    Object.defineProperty(scroller, "clientHeight", { configurable: true, get: () => 0 });
    contentZoomChanged(2);
    expect(standIn()).toBe(before);
    Object.defineProperty(scroller, "clientHeight", { configurable: true, get: () => VIEW_HEIGHT });
    contentZoomCatchUp();
    expect(standIn() / before).toBeCloseTo(2, 1);
  });

  it("gives every block's top in one pass as blockBox gives it, and the outline marks the heading in view, a quoted one too", async () => {
    const { view, editor } = await open(longMarkdown().replace("## Section 30\n", "## Section 30\n\n> ## Quoted 30\n"));
    let at = -1;
    view.state.doc.forEach((block, offset) => {
      if (block.type.name === "blockquote") at = offset;
    });
    const quote = () => view.nodeDOM(at) as Element;
    const window = blockWindowOf(view)!;
    // Down in steps, the blocks above measured on the way, until the quote is rendered; then it is put 40 px below the top.
    for (let step = 0; step < 80 && !shown(quote()); step++) {
      scroller.scrollTop += 2 * VIEW_HEIGHT - 50;
      window.update();
    }
    for (let step = 0; step < 3; step++) {
      scroller.scrollTop = stack(view.dom, true).get(quote())!.top - 40;
      window.update();
    }
    expect(shown(quote())).toBe(true);
    const boxes = topLevelBoxes(view)!;
    expect(boxes.filter((box) => !box.rendered).length).toBeGreaterThan(500);
    view.state.doc.forEach((_block, offset, index) => {
      expect(boxes[index]!.top).toBeCloseTo(blockBox(view, view.nodeDOM(offset) as Element).top, 6);
    });
    Object.defineProperty(scroller, "scrollHeight", { configurable: true, get: () => stack(view.dom, true).get(view.dom)!.height });
    // The headings: Notebook, Section 1 to 30, then the quoted one.
    expect(editor.currentHeadingIndex()).toBe(31);
  });
});
