// One picture as the editor shows it: the image, or a placeholder when it is
// held back, cannot be shown or failed to load; the "View larger" button; and
// the resize handle with its width label.
//
// A held web image never gets a src: the gate is asked before every load.

import { translate } from "../../i18n/translate";
import type { ImageSizePreset, ImageMenuTarget } from "../../contextMenu/editorEntries";
import { viewableImage, zoomButton } from "../../viewer/viewable";
import { viewerStore } from "../../viewer/viewerStore";
import { isRemoteUrl, localImagePath, resolveImageSrc, urlHostLabel } from "../../assets/references";
import type { RemoteImageGate } from "../../assets/remoteImages";
import { presetSize } from "./imageEdits";

export interface FaceSize {
  width: { value: number; unit: "px" | "%" } | null;
  /** Pixels. */
  height: number | null;
}

export interface FaceSpec {
  src: string;
  alt: string;
  title: string;
  size: FaceSize;
}

/** Where images resolve: the editor's document, image root, URL builder and remote-image gate. */
export interface ImageContext {
  docPath(): string | null;
  imageRoot(): string | null;
  /** Without it local images are not shown. */
  readonly imageUrl: ((path: string) => string) | null;
  readonly gate: RemoteImageGate | null;
}

export interface FaceActions {
  /** Write the new size (unzoomed pixels) into the document. */
  resize(width: number, height: number): void;
  /** Take the size out of the document. */
  reset(): void;
  /** The picture's height may have changed (loaded, failed, resized). */
  changed(): void;
}

/** Pictures are shown at least this wide while dragging (times the content zoom). */
const MIN_DRAG_PX = 32;

/** The content zoom of the page (1 when unset). */
export function contentZoom(): number {
  const value = parseFloat(getComputedStyle(document.documentElement).getPropertyValue("--content-zoom"));
  return Number.isFinite(value) && value > 0 ? value : 1;
}

function isInline(el: Element): boolean {
  return getComputedStyle(el).display.startsWith("inline");
}

/** The nearest ancestor that is not laid out inline. */
function blockAncestor(el: Element): HTMLElement | null {
  for (let at = el.parentElement; at; at = at.parentElement) if (!isInline(at)) return at;
  return null;
}

function contentWidth(el: HTMLElement): number {
  const style = getComputedStyle(el);
  return el.clientWidth - (parseFloat(style.paddingLeft) || 0) - (parseFloat(style.paddingRight) || 0);
}

/**
 * The click that ends a drag lands on whatever lies under the pointer then
 * (the picture that grew under it): it is no click on the picture.
 */
function swallowClick(): void {
  const swallow = (event: MouseEvent) => {
    event.stopPropagation();
    event.preventDefault();
  };
  window.addEventListener("click", swallow, { capture: true, once: true });
  setTimeout(() => window.removeEventListener("click", swallow, { capture: true }), 0);
}

function span(className: string): HTMLSpanElement {
  const el = document.createElement("span");
  el.className = className;
  return el;
}

type Shown = "image" | "held" | "broken";

interface Drag {
  pointer: number;
  startX: number;
  startWidth: number;
  startHeight: number;
  zoom: number;
  min: number;
  max: number;
  factor: number;
  width: number;
}

export class ImageFace {
  readonly img: HTMLImageElement;
  private readonly broken: HTMLElement;
  private readonly brokenMessage: HTMLElement;
  private readonly brokenAlt: HTMLElement;
  private readonly held: HTMLElement;
  private readonly heldMessage: HTMLElement;
  private readonly heldAlt: HTMLElement;
  readonly loadButton: HTMLButtonElement;
  readonly zoom: HTMLButtonElement;
  readonly handle: HTMLElement;
  private readonly label: HTMLElement;
  private spec: FaceSpec = { src: "", alt: "", title: "", size: { width: null, height: null } };
  /** The URL the image was given, or null while it has none. */
  private url: string | null = null;
  private failed = false;
  private loaded = false;
  private shown: Shown | null = null;
  private drag: Drag | null = null;
  private readonly stopDrag: (() => void)[] = [];

  /** `host` is the element the face lives in; it carries the classes "zoomable", "resizable" and "resizing". */
  constructor(
    readonly host: HTMLElement,
    private readonly context: ImageContext,
    private readonly actions: FaceActions,
  ) {
    this.img = document.createElement("img");
    this.img.className = "image-img";
    this.img.draggable = false;
    this.img.addEventListener("load", () => this.onLoad());
    this.img.addEventListener("error", () => this.onError());

    this.broken = span("image-broken");
    this.brokenMessage = span("image-broken-message");
    this.brokenAlt = span("image-broken-alt");
    this.broken.append(this.brokenMessage, this.brokenAlt);

    this.held = span("image-held");
    this.heldMessage = span("image-held-message");
    this.heldAlt = span("image-held-alt");
    this.loadButton = document.createElement("button");
    this.loadButton.type = "button";
    this.loadButton.className = "image-held-load";
    this.loadButton.tabIndex = -1;
    this.loadButton.textContent = translate("editor.imageHeldLoad");
    this.loadButton.addEventListener("mousedown", (event) => event.preventDefault());
    this.loadButton.addEventListener("click", (event) => {
      event.preventDefault();
      // The gate tells every view; this one included.
      if (isRemoteUrl(this.spec.src)) this.context.gate?.allow(this.spec.src);
    });
    this.held.append(this.heldMessage, this.heldAlt, this.loadButton);

    this.zoom = zoomButton(() => this.openViewer());

    this.handle = span("image-resize");
    this.handle.title = translate("editor.imageResize");
    this.label = span("image-resize-label");
    this.handle.append(this.label);
    this.handle.addEventListener("pointerdown", (event) => this.startDrag(event));
    // No text selection and no drag of the node from the handle.
    this.handle.addEventListener("mousedown", (event) => event.preventDefault());
    this.handle.addEventListener("dblclick", (event) => {
      event.preventDefault();
      if (this.sized()) this.actions.reset();
    });

    host.append(this.img, this.broken, this.held, this.zoom, this.handle);
  }

  /** Shows `spec`; a source that resolves as before keeps the loaded picture. */
  set(spec: FaceSpec): void {
    this.spec = spec;
    this.render();
  }

  /** The document path, image root or the gate changed: resolve again. */
  refresh(): void {
    this.render();
  }

  /** The picture shows and can be resized. */
  visible(): boolean {
    return this.shown === "image" && this.loaded && !this.failed;
  }

  sized(): boolean {
    return this.spec.size.width !== null || this.spec.size.height !== null;
  }

  /** The elements of the face that take their own clicks. */
  ownsTarget(target: EventTarget | null): boolean {
    return target instanceof Node && (this.zoom.contains(target) || this.handle.contains(target) || this.loadButton.contains(target));
  }

  menuTarget(): ImageMenuTarget {
    const canResize = this.visible();
    return {
      src: this.spec.src,
      localPath: localImagePath(this.spec.src, this.context.docPath(), this.context.imageRoot()),
      canResize,
      sized: this.sized(),
      canZoom: this.visible() && viewableImage(this.img, this.spec.alt) !== null,
      resize: (preset) => this.menuResize(preset),
      zoom: () => this.openViewer(),
    };
  }

  destroy(): void {
    this.endDrag();
  }

  private menuResize(preset: ImageSizePreset): void {
    if (preset === "natural") {
      if (this.sized()) this.actions.reset();
      return;
    }
    if (!this.visible()) return;
    if (preset === 100 && !this.sized()) return;
    const { naturalWidth: width, naturalHeight: height } = this.img;
    if (width <= 0 || height <= 0) return;
    const size = presetSize({ width, height }, preset);
    this.actions.resize(size.width, size.height);
  }

  private openViewer(): void {
    if (!this.visible()) return;
    const content = viewableImage(this.img, this.spec.alt);
    if (content) viewerStore.open(content);
  }

  private render(): void {
    const { src, alt, title } = this.spec;
    this.img.alt = alt;
    if (title) this.img.title = title;
    else this.img.removeAttribute("title");
    const gate = this.context.gate;
    if (gate && isRemoteUrl(src) && gate.isHeld(src)) {
      this.setUrl(null);
      this.heldMessage.textContent = translate("editor.imageHeld", { host: urlHostLabel(src) });
      this.heldAlt.textContent = alt;
      this.show("held");
      return;
    }
    let local = false;
    const resolved = resolveImageSrc(
      src,
      this.context.docPath(),
      (path) => {
        local = true;
        return this.context.imageUrl?.(path) ?? "";
      },
      this.context.imageRoot(),
    );
    if (resolved.kind === "unsaved") {
      this.setUrl(null);
      this.showBroken(translate("editor.imageUnsaved", { src }));
    } else if (resolved.kind === "blocked" || (local && !this.context.imageUrl)) {
      this.setUrl(null);
      this.showBroken(this.failedText());
    } else {
      this.setUrl(resolved.url);
      if (this.failed) this.showBroken(this.failedText());
      else this.show("image");
    }
    if (!this.drag) this.applySize();
    this.updateClasses();
  }

  private failedText(): string {
    return translate("editor.imageFailed", { src: this.spec.src === "" ? translate("editor.imageEmptySrc") : this.spec.src });
  }

  private setUrl(url: string | null): void {
    if (url === this.url) return;
    this.url = url;
    this.failed = false;
    this.loaded = false;
    this.host.classList.remove("zoomable", "resizable");
    if (url === null) this.img.removeAttribute("src");
    else this.img.src = url;
  }

  private showBroken(message: string): void {
    this.brokenMessage.textContent = message;
    this.brokenAlt.textContent = this.spec.alt;
    this.show("broken");
  }

  private show(what: Shown): void {
    this.brokenAlt.hidden = this.spec.alt === "";
    this.heldAlt.hidden = this.spec.alt === "";
    if (what === this.shown) return;
    this.shown = what;
    this.img.hidden = what !== "image";
    this.broken.hidden = what !== "broken";
    this.held.hidden = what !== "held";
    this.actions.changed();
  }

  private applySize(): void {
    const { width, height } = this.spec.size;
    const img = this.img;
    img.style.removeProperty("width");
    img.style.removeProperty("height");
    this.host.style.removeProperty("width");
    img.classList.remove("px-width", "pct-width", "px-height");
    img.style.removeProperty("--image-width");
    img.style.removeProperty("--image-height");
    if (width?.unit === "px") {
      img.style.setProperty("--image-width", `${width.value}px`);
      img.classList.add("px-width");
    } else if (width?.unit === "%") {
      this.host.style.width = `${width.value}%`;
      img.classList.add("pct-width");
    } else if (height !== null) {
      img.style.setProperty("--image-height", `${height}px`);
      img.classList.add("px-height");
    }
  }

  private updateClasses(): void {
    const visible = this.visible();
    this.host.classList.toggle("resizable", visible);
    this.host.classList.toggle("zoomable", visible && viewableImage(this.img, this.spec.alt) !== null);
  }

  private onLoad(): void {
    if (!this.img.getAttribute("src")) return;
    this.loaded = true;
    this.failed = false;
    this.show("image");
    this.updateClasses();
    this.actions.changed();
  }

  private onError(): void {
    // A src taken away (held, unresolvable) is not a failure of the picture.
    if (this.url === null) return;
    this.failed = true;
    this.loaded = false;
    this.showBroken(this.failedText());
    this.updateClasses();
  }

  private startDrag(event: PointerEvent): void {
    if (event.button !== 0 || !this.visible() || this.drag) return;
    event.preventDefault();
    event.stopPropagation();
    const rect = this.img.getBoundingClientRect();
    if (rect.width <= 0 || rect.height <= 0) return;
    const zoom = contentZoom();
    const block = blockAncestor(this.host);
    const max = block ? contentWidth(block) : Infinity;
    const align = block ? getComputedStyle(block).textAlign : "";
    this.drag = {
      pointer: event.pointerId,
      startX: event.clientX,
      startWidth: rect.width,
      startHeight: rect.height,
      zoom,
      min: MIN_DRAG_PX * zoom,
      max: Math.max(MIN_DRAG_PX * zoom, max > 0 ? max : Infinity),
      // A centred picture grows to both sides: its edge follows the pointer at twice the width.
      factor: align === "center" || align === "-webkit-center" ? 2 : 1,
      width: rect.width,
    };
    this.handle.setPointerCapture?.(event.pointerId);
    this.host.classList.add("resizing");
    const move = (e: PointerEvent) => this.moveDrag(e);
    const up = (e: PointerEvent) => this.finishDrag(e, true);
    const cancel = (e: PointerEvent) => this.finishDrag(e, false);
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    window.addEventListener("pointercancel", cancel);
    this.stopDrag.push(() => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      window.removeEventListener("pointercancel", cancel);
    });
    this.showWidth(rect.width);
  }

  private moveDrag(event: PointerEvent): void {
    const drag = this.drag;
    if (!drag || event.pointerId !== drag.pointer) return;
    const width = Math.min(drag.max, Math.max(drag.min, drag.startWidth + (event.clientX - drag.startX) * drag.factor));
    drag.width = width;
    this.img.style.width = `${width}px`;
    this.img.style.height = "auto";
    this.showWidth(width);
  }

  private showWidth(width: number): void {
    this.label.textContent = translate("editor.imageResizeLabel", { width: Math.round(width / (this.drag?.zoom ?? 1)) });
  }

  private finishDrag(event: PointerEvent, commit: boolean): void {
    const drag = this.drag;
    if (!drag || event.pointerId !== drag.pointer) return;
    this.endDrag();
    swallowClick();
    const width = Math.round(drag.width / drag.zoom);
    if (commit && width !== Math.round(drag.startWidth / drag.zoom)) {
      this.actions.resize(width, Math.max(1, Math.round((width * drag.startHeight) / drag.startWidth)));
    }
    this.actions.changed();
  }

  /** Ends a running drag and puts the document's size back on the picture. */
  private endDrag(): void {
    if (!this.drag) return;
    this.drag = null;
    for (const stop of this.stopDrag.splice(0)) stop();
    this.host.classList.remove("resizing");
    this.label.textContent = "";
    this.applySize();
  }
}
