// The small field under a selected image in which its Markdown (or HTML) is
// edited in place: one line, or a text area without wrapping for HTML that
// spans lines. It sizes itself to its text and stays inside the editor.

import { translate } from "../../i18n/translate";
import { displayWidth } from "../markdown/displayWidth";
import { contentZoom } from "./imageFace";

/** Keys right after an input method's composition ended belong to it. */
const AFTER_COMPOSITION_MS = 500;
const MIN_CHARS = 24;
const MAX_ROWS = 12;
const MAX_WIDTH_PX = 560;

export interface FieldHost {
  /** The text the field opens with. */
  source(): string;
  /** Whether a text can be committed. */
  valid(text: string): boolean;
  /**
   * Commits the text: `after` puts the caret after the image, otherwise the
   * image stays selected. False when the text was not taken.
   */
  commit(text: string, after: boolean): boolean;
  /** Selects the image and gives the editor the focus. */
  selectAndFocus(): void;
  /** Gives the editor the focus. */
  focusEditor(): void;
  /** The editor's element, which the field stays inside. */
  editorDom(): HTMLElement;
  /** The field was hidden. */
  hidden(): void;
}

/** The nearest ancestor of `el` below `stop` that clips horizontally, else `stop`. */
function boundOf(el: HTMLElement, stop: HTMLElement): HTMLElement {
  for (let at = el.parentElement; at && at !== stop; at = at.parentElement) {
    const overflow = getComputedStyle(at).overflowX;
    if (overflow !== "visible" && overflow !== "") return at;
  }
  return stop;
}

export class SourceField {
  /** The area "image-source" holding the field. */
  readonly area: HTMLElement;
  private input: HTMLInputElement | HTMLTextAreaElement;
  private opening = "";
  private composing = false;
  private composedAt = -Infinity;
  /** Set while the field itself hands the focus away, so its blur commits nothing. */
  private leaving = false;

  constructor(private readonly host: FieldHost) {
    this.area = document.createElement("span");
    this.area.className = "image-source";
    this.area.hidden = true;
    this.area.setAttribute("contenteditable", "false");
    // A drag from the field selects its text instead of dragging the image.
    this.area.draggable = false;
    this.input = this.makeInput(false);
    this.area.append(this.input);
  }

  get element(): HTMLInputElement | HTMLTextAreaElement {
    return this.input;
  }

  isShown(): boolean {
    return !this.area.hidden;
  }

  /** The field has the focus: the user is editing. */
  isEditing(): boolean {
    return this.input.ownerDocument.activeElement === this.input;
  }

  /** Shows the field with the image's current source; with `focus`, the caret goes to its end. */
  show(focus: boolean): void {
    if (!this.isEditing()) this.load(this.host.source());
    this.area.hidden = false;
    this.layout();
    if (!focus) return;
    this.input.focus({ preventScroll: true });
    const end = this.input.value.length;
    this.input.setSelectionRange(end, end);
  }

  hide(): void {
    if (this.area.hidden) return;
    this.area.hidden = true;
    this.host.hidden();
  }

  /** The source changed in the document: a shown field not being edited shows the new one. */
  refresh(): void {
    if (this.isEditing() || !this.isShown()) return;
    this.load(this.host.source());
    this.layout();
  }

  private load(text: string): void {
    this.opening = text;
    const multiline = text.includes("\n");
    if (multiline !== this.input instanceof HTMLTextAreaElement) {
      const next = this.makeInput(multiline);
      this.input.replaceWith(next);
      this.input = next;
    }
    this.input.value = text;
    this.input.classList.remove("invalid");
  }

  private makeInput(multiline: boolean): HTMLInputElement | HTMLTextAreaElement {
    const input = multiline ? document.createElement("textarea") : document.createElement("input");
    if (input instanceof HTMLInputElement) input.type = "text";
    else input.wrap = "off";
    input.className = "image-source-input";
    input.spellcheck = false;
    input.setAttribute("aria-label", translate("editor.imageSource"));
    input.setAttribute("autocomplete", "off");
    input.addEventListener("input", () => {
      this.input.classList.toggle("invalid", !this.host.valid(this.input.value));
      this.layout();
    });
    input.addEventListener("keydown", (event) => this.onKey(event as KeyboardEvent));
    input.addEventListener("compositionstart", () => {
      this.composing = true;
    });
    input.addEventListener("compositionend", () => {
      this.composing = false;
      this.composedAt = performance.now();
    });
    input.addEventListener("blur", () => this.onBlur());
    return input;
  }

  /** Whether a key belongs to the input method rather than to the field. */
  private imeKey(event: KeyboardEvent): boolean {
    if (this.composing || event.isComposing || event.keyCode === 229) return true;
    if (event.key !== "Enter" && event.key !== "Escape") return false;
    const recent = performance.now() - this.composedAt < AFTER_COMPOSITION_MS;
    this.composedAt = -Infinity;
    return recent;
  }

  private onKey(event: KeyboardEvent): void {
    if (this.imeKey(event)) return;
    if (event.key === "Enter") {
      const multiline = this.input instanceof HTMLTextAreaElement;
      if (multiline && !(event.ctrlKey || event.metaKey)) return;
      event.preventDefault();
      if (!this.host.commit(this.input.value, true)) return;
      // The editor first: the field's blur then commits nothing more.
      this.leave(() => {
        this.host.focusEditor();
        this.hide();
      });
    } else if (event.key === "Escape") {
      event.preventDefault();
      this.load(this.opening);
      this.leave(() => this.host.selectAndFocus());
    }
  }

  private leave(run: () => void): void {
    this.leaving = true;
    try {
      run();
    } finally {
      this.leaving = false;
    }
  }

  private onBlur(): void {
    if (this.leaving) return;
    const text = this.input.value;
    if (!this.host.valid(text) || !this.host.commit(text, false)) this.load(this.opening);
  }

  /** Width from the text, rows for a text area, and a shift that keeps the field inside the editor. */
  private layout(): void {
    const lines = this.input.value.split("\n");
    const widest = Math.max(0, ...lines.map((line) => displayWidth(line)));
    const input = this.input;
    input.style.width = `${Math.max(MIN_CHARS, widest + 2)}ch`;
    if (input instanceof HTMLTextAreaElement) input.rows = Math.min(MAX_ROWS, Math.max(2, lines.length));
    const editor = this.host.editorDom();
    const editorStyle = getComputedStyle(editor);
    const editorWidth = editor.clientWidth - (parseFloat(editorStyle.paddingLeft) || 0) - (parseFloat(editorStyle.paddingRight) || 0);
    const limit = Math.min(MAX_WIDTH_PX * contentZoom(), editorWidth > 0 ? editorWidth : Infinity);
    input.style.maxWidth = `${limit}px`;
    this.area.style.removeProperty("transform");
    const bound = boundOf(this.area, editor).getBoundingClientRect();
    const rect = this.area.getBoundingClientRect();
    const over = rect.right - bound.right;
    if (over > 0) this.area.style.transform = `translateX(${-Math.min(over, Math.max(0, rect.left - bound.left))}px)`;
  }
}
