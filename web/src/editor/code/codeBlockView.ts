// The view of a code block: the code itself, a language label that turns
// into a field with suggestions, a copy button, and line numbers when they
// are switched on; a diagram block also shows its drawing. The controls
// and the drawing are the view's own: the editor neither handles their
// events nor reads their DOM changes.

import type { Node } from "@milkdown/kit/prose/model";
import { TextSelection } from "@milkdown/kit/prose/state";
import type { EditorView, ViewMutationRecord } from "@milkdown/kit/prose/view";
import type { RemoteImageGate } from "../../assets/remoteImages";
import { translate } from "../../i18n/translate";
import { clipboardService } from "../../ipc/clipboard";
import type { WindowedNodeView } from "../factory/blockWindow";
import { blockResized } from "../factory/blockWindow";
import { MermaidPreview } from "../mermaid/preview";
import type { DiagramRenderer } from "../mermaid/renderMermaid";
import { AFTER_COMPOSITION_MS } from "../tables/tableKeys";
import { highlightShown } from "./highlight";
import { DIAGRAM_LANGUAGE, languageDatalist, LANGUAGE_LIST_ID } from "./languages";
import type { Flag } from "./lineNumbers";
import { codeLineNumbersFlag } from "./lineNumbers";

/** How long the copy button shows how the copy went. */
export const COPY_FEEDBACK_MS = 1500;

export interface CodeBlockViewOptions {
  /** Replaces the clipboard service's writeText for the copy button. */
  copyText?: (text: string) => Promise<void>;
  /** The line-number switch; the page's own by default. */
  lineNumbers?: Flag;
  /** The document's content gate, for diagrams written by AI; without it nothing is held. */
  gate?: RemoteImageGate | null;
  /** Draws diagrams; `renderMermaid` by default. */
  renderDiagram?: DiagramRenderer;
}

type GetPos = () => number | undefined;

const SVG = "http://www.w3.org/2000/svg";

/** A 16 px stroke icon from path data. */
function icon(paths: string[]): SVGSVGElement {
  const svg = document.createElementNS(SVG, "svg");
  svg.setAttribute("viewBox", "0 0 24 24");
  svg.setAttribute("width", "14");
  svg.setAttribute("height", "14");
  svg.setAttribute("aria-hidden", "true");
  svg.setAttribute("class", "code-icon");
  for (const d of paths) {
    const path = document.createElementNS(SVG, "path");
    path.setAttribute("d", d);
    svg.append(path);
  }
  return svg;
}

const copyIcon = () => icon(["M9 9h11v11H9z", "M5 15H4V4h11v1"]);
const checkIcon = () => icon(["M5 12.5l4.5 4.5L19 7.5"]);

/** The number of lines of a code text: its line feeds plus one. */
export function lineCount(text: string): number {
  let count = 1;
  for (let i = text.indexOf("\n"); i >= 0; i = text.indexOf("\n", i + 1)) count++;
  return count;
}

/** The language a field's text gives: its first run of characters that are neither blanks nor back quotes. */
export function languageFromField(text: string): string {
  return /[^\s`]+/.exec(text)?.[0] ?? "";
}

/**
 * Moves text and line breaks the web view put into `pre` beside `code` into
 * `code` (those before it to its start, those after to its end, in their
 * order), keeping the caret in them. True when anything moved.
 */
export function adoptStrays(pre: HTMLElement, code: HTMLElement): boolean {
  const before: ChildNode[] = [];
  const after: ChildNode[] = [];
  let seen = false;
  for (const child of [...pre.childNodes]) {
    if (child === code) seen = true;
    else if (child.nodeType === 3 || child.nodeName === "BR") (seen ? after : before).push(child);
  }
  if (before.length === 0 && after.length === 0) return false;
  const selection = pre.ownerDocument.getSelection();
  const caret = selection && selection.rangeCount > 0 ? { node: selection.anchorNode, offset: selection.anchorOffset } : null;
  code.prepend(...before);
  code.append(...after);
  if (caret?.node && code.contains(caret.node)) selection!.collapse(caret.node, caret.offset);
  return true;
}

export class CodeBlockView implements WindowedNodeView {
  readonly dom: HTMLElement;
  readonly contentDOM: HTMLElement;
  private readonly pre: HTMLElement;
  private readonly controls: HTMLElement;
  private readonly label: HTMLButtonElement;
  private readonly copyButton: HTMLButtonElement;
  private readonly copyStatus: HTMLElement;
  private field: HTMLInputElement | null = null;
  /** The language the open field started with. */
  private fieldLanguage = "";
  private gutter: HTMLElement | null = null;
  private copyTimer: ReturnType<typeof setTimeout> | null = null;
  private measureFrame = 0;
  private resizeWatch: ResizeObserver | null = null;
  private compositionEnded = -Infinity;
  private composing = false;
  private readonly stopFlag: () => void;
  private readonly lineNumbers: Flag;
  /** The drawing of a diagram block. */
  private preview: MermaidPreview | null = null;
  private drawn = false;
  private destroyed = false;

  constructor(
    private node: Node,
    private readonly view: EditorView,
    private readonly getPos: GetPos,
    private readonly options: CodeBlockViewOptions = {},
  ) {
    this.lineNumbers = options.lineNumbers ?? codeLineNumbersFlag;
    this.dom = document.createElement("div");
    this.dom.className = "code-block";
    this.pre = document.createElement("pre");
    this.contentDOM = document.createElement("code");
    this.pre.append(this.contentDOM);

    this.controls = document.createElement("div");
    this.controls.className = "code-controls";
    this.controls.contentEditable = "false";
    this.label = document.createElement("button");
    this.label.type = "button";
    this.label.className = "code-lang";
    this.label.addEventListener("mousedown", (event) => event.preventDefault());
    this.label.addEventListener("click", () => this.openField());

    this.copyButton = document.createElement("button");
    this.copyButton.type = "button";
    this.copyButton.className = "code-copy";
    const copyText = translate("editor.codeCopy");
    this.copyButton.title = copyText;
    this.copyButton.setAttribute("aria-label", copyText);
    this.copyButton.append(copyIcon());
    this.copyButton.addEventListener("mousedown", (event) => event.preventDefault());
    this.copyButton.addEventListener("click", () => void this.copy());
    this.copyStatus = document.createElement("span");
    this.copyStatus.className = "code-copy-status";
    this.copyStatus.setAttribute("role", "status");
    this.copyStatus.setAttribute("aria-live", "polite");

    this.controls.append(this.label, this.copyButton, this.copyStatus);
    this.dom.append(this.pre, this.controls);

    this.showLanguage();
    this.stopFlag = this.lineNumbers.subscribe(() => this.syncGutter());
    this.syncGutter();
    this.syncPreview();
  }

  /** The block is drawn: its highlighting goes first, and wrapped lines are measured. */
  shown(): void {
    highlightShown(this.view, this.node);
    if (this.gutter) this.measureSoon();
    this.drawn = true;
    this.preview?.shown();
  }

  update(node: Node): boolean {
    if (node.type !== this.node.type) return false;
    const before = this.node;
    this.node = node;
    if (node.attrs.language !== before.attrs.language) {
      // Changed elsewhere (undo, say): the open field's text is stale.
      if (this.field) this.closeField(false, false);
      this.showLanguage();
    }
    this.syncGutter(node.textContent !== before.textContent);
    this.syncPreview();
    return true;
  }

  stopEvent(event: Event): boolean {
    const target = event.target;
    return (
      target instanceof globalThis.Node &&
      (this.controls.contains(target) || (this.gutter?.contains(target) ?? false) || (this.preview?.contains(target) ?? false))
    );
  }

  ignoreMutation(mutation: ViewMutationRecord): boolean {
    if (mutation.type === "selection") return false;
    const target = mutation.target;
    if (this.controls.contains(target) || (this.gutter?.contains(target) ?? false) || (this.preview?.contains(target) ?? false)) {
      return true;
    }
    if (target === this.dom) return true;
    if (target === this.pre && mutation.type === "childList") {
      // Typing at the edge of the code element can land beside it.
      adoptStrays(this.pre, this.contentDOM);
      return true;
    }
    if (target === this.contentDOM && mutation.type === "childList" && !this.contentDOM.firstChild) {
      this.contentDOM.append(document.createTextNode(""));
    }
    return false;
  }

  /** Puts the caret at the end of the block's text and focuses the editor. */
  enter(): void {
    const pos = this.getPos();
    if (pos === undefined) return;
    const end = pos + this.node.nodeSize - 1;
    this.view.dispatch(this.view.state.tr.setSelection(TextSelection.create(this.view.state.doc, end)).scrollIntoView());
    this.view.focus();
  }

  destroy(): void {
    this.destroyed = true;
    this.stopFlag();
    if (this.copyTimer !== null) clearTimeout(this.copyTimer);
    this.copyTimer = null;
    if (this.measureFrame) cancelAnimationFrame(this.measureFrame);
    this.measureFrame = 0;
    this.resizeWatch?.disconnect();
    this.resizeWatch = null;
    this.preview?.destroy();
    this.preview = null;
  }

  private language(): string {
    return String(this.node.attrs.language ?? "");
  }

  /** A diagram block has a drawing after its source; it goes, with any render pending, when the language changes. */
  private syncPreview(): void {
    const diagram = this.language().trim().toLowerCase() === DIAGRAM_LANGUAGE;
    if (!diagram) {
      if (!this.preview) return;
      this.preview.destroy();
      this.preview.dom.remove();
      this.preview = null;
      this.dom.classList.remove("is-mermaid");
      blockResized(this.view, this.dom);
      return;
    }
    if (!this.preview) {
      this.preview = new MermaidPreview(this.node.textContent, {
        view: this.view,
        block: this.dom,
        enter: () => this.enter(),
        gate: this.options.gate,
        render: this.options.renderDiagram,
      });
      this.pre.after(this.preview.dom);
      this.dom.classList.add("is-mermaid");
      if (this.drawn) this.preview.shown();
      return;
    }
    this.preview.setSource(this.node.textContent);
  }

  private showLanguage(): void {
    const language = this.language();
    this.dom.dataset.language = language;
    this.label.textContent = language || translate("editor.codeLanguage");
    this.label.classList.toggle("empty", language === "");
  }

  private openField(): void {
    if (this.field || this.destroyed) return;
    languageDatalist();
    const field = document.createElement("input");
    field.className = "code-lang-input";
    field.type = "text";
    field.spellcheck = false;
    field.setAttribute("list", LANGUAGE_LIST_ID);
    field.setAttribute("aria-label", translate("editor.codeLanguage"));
    field.value = this.language();
    this.fieldLanguage = field.value;
    field.addEventListener("compositionstart", () => {
      this.composing = true;
    });
    field.addEventListener("compositionend", () => {
      this.composing = false;
      this.compositionEnded = performance.now();
    });
    field.addEventListener("keydown", (event) => {
      if (event.key !== "Enter" && event.key !== "Escape") return;
      if (event.isComposing || this.composing || performance.now() - this.compositionEnded < AFTER_COMPOSITION_MS) return;
      event.preventDefault();
      this.closeField(event.key === "Enter", true);
    });
    field.addEventListener("blur", () => {
      if (this.field === field) this.closeField(true, false);
    });
    this.field = field;
    this.label.replaceWith(field);
    this.dom.classList.add("picking-language");
    field.focus();
    field.select();
  }

  /** Closes the language field, committing its language when asked; gives the editor the focus back when asked. */
  private closeField(commit: boolean, refocus: boolean): void {
    const field = this.field;
    if (!field) return;
    this.field = null;
    const language = languageFromField(field.value);
    field.replaceWith(this.label);
    this.dom.classList.remove("picking-language");
    if (commit && language !== this.fieldLanguage) {
      const pos = this.getPos();
      if (pos !== undefined && this.view.state.doc.nodeAt(pos) === this.node) {
        this.view.dispatch(this.view.state.tr.setNodeMarkup(pos, undefined, { ...this.node.attrs, language }));
      }
    }
    if (refocus) this.view.focus();
  }

  private async copy(): Promise<void> {
    const write = this.options.copyText ?? clipboardService.writeText;
    let ok = true;
    try {
      await write(this.node.textContent);
    } catch (error) {
      ok = false;
      console.error("[Quelnor] Copying a code block failed", error);
    }
    if (this.destroyed) return;
    this.copyButton.classList.add("copied");
    this.copyButton.classList.toggle("failed", !ok);
    this.copyButton.replaceChildren(ok ? checkIcon() : copyIcon());
    this.copyStatus.textContent = translate(ok ? "editor.codeCopied" : "editor.codeCopyFailed");
    if (this.copyTimer !== null) clearTimeout(this.copyTimer);
    this.copyTimer = setTimeout(() => {
      this.copyTimer = null;
      this.copyButton.classList.remove("copied", "failed");
      this.copyButton.replaceChildren(copyIcon());
      this.copyStatus.textContent = "";
    }, COPY_FEEDBACK_MS);
  }

  /** Adds, removes or refills the gutter as the switch and the text say. */
  private syncGutter(textChanged = false): void {
    const want = this.lineNumbers.get() && this.language().trim().toLowerCase() !== DIAGRAM_LANGUAGE;
    if (!want) {
      if (!this.gutter) return;
      this.gutter.remove();
      this.gutter = null;
      this.resizeWatch?.disconnect();
      this.resizeWatch = null;
      this.dom.classList.remove("has-line-numbers");
      blockResized(this.view, this.dom);
      return;
    }
    const count = lineCount(this.node.textContent);
    if (!this.gutter) {
      this.gutter = document.createElement("div");
      this.gutter.className = "code-gutter";
      this.gutter.contentEditable = "false";
      this.gutter.setAttribute("aria-hidden", "true");
      this.dom.insertBefore(this.gutter, this.pre);
      this.dom.classList.add("has-line-numbers");
      if (typeof ResizeObserver === "function") {
        this.resizeWatch = new ResizeObserver(() => this.measureSoon());
        this.resizeWatch.observe(this.contentDOM);
      }
      blockResized(this.view, this.dom);
    } else if (!textChanged && this.gutter.childElementCount === count) return;
    if (this.gutter.childElementCount !== count) {
      const spans: HTMLElement[] = [];
      for (let i = 0; i < count; i++) spans.push(document.createElement("span"));
      this.gutter.replaceChildren(...spans);
    }
    this.measureSoon();
  }

  private measureSoon(): void {
    if (this.measureFrame || typeof requestAnimationFrame !== "function") return;
    this.measureFrame = requestAnimationFrame(() => {
      this.measureFrame = 0;
      this.measureLines();
    });
  }

  /**
   * Gives the number of a line that wraps the height of its rows. Where a
   * line starts is read from its first character; an empty line, whose line
   * feed the engine places at the end of the row before, takes one row.
   */
  private measureLines(): void {
    const gutter = this.gutter;
    if (!gutter || this.destroyed || !this.contentDOM.isConnected) return;
    const spans = [...gutter.children] as HTMLElement[];
    const lineHeight = parseFloat(getComputedStyle(this.contentDOM).lineHeight);
    const box = this.contentDOM.getBoundingClientRect();
    if (!(lineHeight > 0) || box.height === 0) return;
    for (const span of spans) span.style.removeProperty("height");
    const rows = Math.round(box.height / lineHeight);
    if (rows <= spans.length) return;
    // Per line, where it starts: the top of its first character, or null for an empty line.
    const tops: (number | null)[] = [box.top];
    const range = document.createRange();
    const startAt = (node: Text, offset: number) => {
      if (node.data[offset] === "\n") {
        tops.push(null);
        return;
      }
      range.setStart(node, offset);
      range.setEnd(node, offset + 1);
      // Right after a line feed the engine adds an empty box at the end of the row before.
      const boxes = [...range.getClientRects()];
      tops.push((boxes.filter((b) => b.width > 0).pop() ?? boxes.pop() ?? range.getBoundingClientRect()).top);
    };
    let startsLine = false;
    const walker = document.createTreeWalker(this.contentDOM, NodeFilter.SHOW_TEXT);
    for (let text = walker.nextNode() as Text | null; text; text = walker.nextNode() as Text | null) {
      const data = text.data;
      if (startsLine && data.length > 0) {
        startAt(text, 0);
        startsLine = false;
      }
      for (let i = data.indexOf("\n"); i >= 0; i = data.indexOf("\n", i + 1)) {
        if (i + 1 < data.length) startAt(text, i + 1);
        else startsLine = true;
      }
    }
    while (tops.length < spans.length) tops.push(null);
    // Between two lines whose starts are known, the empty lines take a row each and the first line the rest.
    const take = new Array<number>(spans.length).fill(1);
    let known = 0;
    for (let i = 1; i <= spans.length; i++) {
      const top = i < spans.length ? tops[i]! : null;
      if (i < spans.length && top === null) continue;
      const span =
        i < spans.length ? Math.round((top! - tops[known]!) / lineHeight) : rows - Math.round((tops[known]! - box.top) / lineHeight);
      take[known] = Math.max(1, span - (i - known - 1));
      known = i;
    }
    spans.forEach((span, i) => {
      if (take[i]! > 1) span.style.height = `${take[i]! * lineHeight}px`;
    });
  }
}
