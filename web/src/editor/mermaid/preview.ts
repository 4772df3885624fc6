// The drawing under a diagram block's source. It is repainted when the text
// differs from what it last painted (300 ms after the last edit), when the
// theme changes, and when the content gate starts or stops holding it. A
// held diagram is not rendered at all: Mermaid makes the pictures it
// measures in the page, so rendering alone would load them.

import type { EditorView } from "@milkdown/kit/prose/view";
import type { RemoteImageGate } from "../../assets/remoteImages";
import type { Theme } from "../../appearance/theme";
import { currentTheme, onThemeChange } from "../../appearance/theme";
import { translate } from "../../i18n/translate";
import { viewableSvg, zoomButton } from "../../viewer/viewable";
import { viewerStore } from "../../viewer/viewerStore";
import { blockResized } from "../factory/blockWindow";
import { mermaidHint } from "./hint";
import type { DiagramRenderer } from "./renderMermaid";
import { renderMermaid } from "./renderMermaid";

/** Quiet time after an edit before the diagram is drawn again. */
export const MERMAID_DEBOUNCE_MS = 300;

const STATES = ["empty", "has-diagram", "render-error", "held"] as const;
type State = (typeof STATES)[number];

export interface MermaidPreviewOptions {
  view: EditorView;
  /** The block the preview sits in: told when the drawing changes its height. */
  block: HTMLElement;
  /** Puts the caret at the end of the block's source and focuses the editor. */
  enter: () => void;
  /** The document's content gate; without one nothing is held. */
  gate?: RemoteImageGate | null;
  render?: DiagramRenderer;
  theme?: () => Theme;
  onThemeChange?: (listener: (theme: Theme) => void) => () => void;
}

/** The pixel width in an SVG's inline max-width, made to follow the content zoom. */
export function zoomedMaxWidth(svg: SVGSVGElement): void {
  const width = /max-width:\s*([\d.]+)px/i.exec(svg.getAttribute("style") ?? "")?.[1];
  if (width) svg.style.maxWidth = `calc(${width}px * var(--content-zoom))`;
}

export class MermaidPreview {
  readonly dom: HTMLDivElement;
  private source: string;
  /** The text last painted; null before the first painting or when a repaint is forced. */
  private painted: string | null = null;
  /** Whether the last painting showed the held state. */
  private heldShown = false;
  private visible = false;
  private renderNumber = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private destroyed = false;
  private readonly render: DiagramRenderer;
  private readonly theme: () => Theme;
  private readonly stopTheme: () => void;
  private readonly stopGate: () => void;

  constructor(
    source: string,
    private readonly options: MermaidPreviewOptions,
  ) {
    this.source = source;
    this.render = options.render ?? renderMermaid;
    this.theme = options.theme ?? (() => currentTheme());
    this.dom = document.createElement("div");
    this.dom.className = "mermaid-preview empty";
    this.dom.contentEditable = "false";
    this.dom.addEventListener("mousedown", this.onPress);
    // Links in a diagram lead nowhere: a click only places the caret.
    this.dom.addEventListener("click", this.onClick);
    this.stopTheme = (options.onThemeChange ?? onThemeChange)(() => this.force());
    this.stopGate = options.gate?.subscribe(() => this.gateChanged()) ?? (() => {});
  }

  /** The block is drawn: the diagram may be painted now. */
  shown(): void {
    this.visible = true;
    if (this.painted !== this.source) this.repaint();
  }

  /** The block's text, after every update of the node. */
  setSource(source: string): void {
    this.source = source;
    if (!this.visible || source === this.painted) return;
    this.clearTimer();
    this.timer = setTimeout(() => {
      this.timer = null;
      this.repaint();
    }, MERMAID_DEBOUNCE_MS);
  }

  contains(target: Node): boolean {
    return this.dom.contains(target);
  }

  destroy(): void {
    this.destroyed = true;
    this.renderNumber++;
    this.clearTimer();
    this.stopTheme();
    this.stopGate();
    this.dom.removeEventListener("mousedown", this.onPress);
    this.dom.removeEventListener("click", this.onClick);
  }

  /** The theme changed, or the gate changed its mind: the same text is painted again. */
  private force(): void {
    this.painted = null;
    if (this.visible) this.repaint();
  }

  private gateChanged(): void {
    if (this.isHeld() !== this.heldShown) this.force();
  }

  private isHeld(): boolean {
    return this.options.gate?.isDiagramHeld(this.source) ?? false;
  }

  private repaint(): void {
    if (this.destroyed) return;
    this.clearTimer();
    const source = this.source;
    const number = ++this.renderNumber;
    this.painted = source;
    if (source.trim() === "") {
      this.heldShown = false;
      this.show("empty", this.message("mermaid-label", translate("editor.mermaidLabel")));
      return;
    }
    if (this.isHeld()) {
      this.heldShown = true;
      this.show("held", ...this.heldContent(source));
      return;
    }
    if (this.heldShown) {
      this.heldShown = false;
      this.show("empty", this.message("mermaid-label", translate("editor.mermaidRendering")));
    } else if (this.dom.childElementCount === 0) {
      this.show("empty", this.message("mermaid-label", translate("editor.mermaidLabel")));
    }
    this.render(source, this.theme()).then(
      (markup) => {
        if (number === this.renderNumber && !this.destroyed) this.showDiagram(markup);
      },
      (error: unknown) => {
        if (number === this.renderNumber && !this.destroyed) this.showError(source, error);
      },
    );
  }

  private showDiagram(markup: string): void {
    const holder = document.createElement("template");
    holder.innerHTML = markup;
    const svg = holder.content.querySelector("svg");
    if (!svg) return;
    zoomedMaxWidth(svg);
    const parts: Element[] = [svg];
    const viewable = viewableSvg(svg) !== null;
    if (viewable) {
      parts.push(
        zoomButton(() => {
          const content = viewableSvg(svg);
          if (content) viewerStore.open(content);
        }),
      );
    }
    this.show("has-diagram", ...parts);
    this.dom.classList.toggle("zoomable", viewable);
  }

  private showError(source: string, error: unknown): void {
    const detail = error instanceof Error ? error.message : String(error);
    const parts = [this.message("mermaid-error", translate("editor.mermaidError", { detail }))];
    const hint = mermaidHint(source, detail);
    if (hint) parts.push(this.message("mermaid-hint", hint));
    this.show("render-error", ...parts);
  }

  private heldContent(source: string): Element[] {
    const button = document.createElement("button");
    button.type = "button";
    button.className = "mermaid-held-draw";
    button.textContent = translate("editor.mermaidHeldDraw");
    button.addEventListener("mousedown", (event) => {
      // The press allows the diagram; it does not go into the source.
      event.preventDefault();
      event.stopPropagation();
    });
    button.addEventListener("click", (event) => {
      event.preventDefault();
      event.stopPropagation();
      // The gate tells every view holding this text, this one included.
      this.options.gate?.allowDiagram(source);
    });
    return [this.message("mermaid-held-message", translate("editor.mermaidHeld")), button];
  }

  private message(className: string, text: string): HTMLElement {
    const div = document.createElement("div");
    div.className = className;
    div.textContent = text;
    return div;
  }

  private show(state: State, ...content: Element[]): void {
    for (const name of STATES) this.dom.classList.toggle(name, name === state);
    this.dom.classList.remove("zoomable");
    this.dom.replaceChildren(...content);
    if (this.options.block.isConnected) blockResized(this.options.view, this.options.block);
  }

  private clearTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private readonly onPress = (event: MouseEvent): void => {
    event.preventDefault();
    this.options.enter();
  };

  private readonly onClick = (event: MouseEvent): void => {
    event.preventDefault();
  };
}
