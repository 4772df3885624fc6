// What the editor's image and diagram blocks may show enlarged, and their
// "View larger" button.
import { translate } from "../i18n/translate";
import type { ViewerContent } from "./viewerStore";
import "./zoomButton.css";

/** Images smaller than this in either direction gain nothing from the viewer. */
export const MIN_VIEWABLE_PX = 64;

const SVG_NS = "http://www.w3.org/2000/svg";

function parseViewBox(value: string | null): { width: number; height: number } | null {
  if (!value) return null;
  const parts = value.trim().split(/[\s,]+/);
  if (parts.length !== 4) return null;
  const numbers = parts.map(Number);
  if (!numbers.every(Number.isFinite)) return null;
  const [, , width = 0, height = 0] = numbers;
  return width > 0 && height > 0 ? { width, height } : null;
}

/** A copy of the diagram sized to its viewBox, or null when it has no usable viewBox. */
export function viewableSvg(svg: SVGSVGElement): ViewerContent | null {
  const box = parseViewBox(svg.getAttribute("viewBox"));
  if (!box) return null;
  const copy = svg.cloneNode(true) as SVGSVGElement;
  copy.setAttribute("width", String(box.width));
  copy.setAttribute("height", String(box.height));
  // Diagram renderers cap the width inline ("max-width: 300px", "width: 100%"),
  // which would squeeze the copy inside the viewer.
  copy.style.removeProperty("max-width");
  copy.style.removeProperty("width");
  copy.style.removeProperty("min-width");
  return { kind: "svg", svg: copy, width: box.width, height: box.height };
}

/** The image as it is shown now, or null while it is too small (or not loaded). */
export function viewableImage(img: HTMLImageElement, alt: string): ViewerContent | null {
  const { naturalWidth: width, naturalHeight: height } = img;
  if (width < MIN_VIEWABLE_PX || height < MIN_VIEWABLE_PX) return null;
  return { kind: "image", src: img.currentSrc || img.src, alt, width, height };
}

function expandIcon(): SVGSVGElement {
  const svg = document.createElementNS(SVG_NS, "svg");
  svg.setAttribute("width", "16");
  svg.setAttribute("height", "16");
  svg.setAttribute("viewBox", "0 0 16 16");
  svg.setAttribute("aria-hidden", "true");
  const path = document.createElementNS(SVG_NS, "path");
  path.setAttribute("d", "M9.5 2.5h4v4M13.5 2.5 9 7M6.5 13.5h-4v-4M2.5 13.5 7 9");
  path.setAttribute("fill", "none");
  path.setAttribute("stroke", "currentColor");
  path.setAttribute("stroke-width", "1.5");
  path.setAttribute("stroke-linecap", "round");
  path.setAttribute("stroke-linejoin", "round");
  svg.append(path);
  return svg;
}

/**
 * The "View larger" button of an image or diagram block: outside the tab
 * order and the editable text, and keeping its presses from the editor so
 * clicking it neither moves the caret nor selects the block.
 */
export function zoomButton(onOpen: () => void): HTMLButtonElement {
  const button = document.createElement("button");
  button.type = "button";
  button.className = "zoom-button";
  button.title = translate("viewer.open");
  button.setAttribute("aria-label", translate("viewer.open"));
  button.tabIndex = -1;
  button.contentEditable = "false";
  button.append(expandIcon());
  button.addEventListener("mousedown", (event) => {
    event.preventDefault();
    event.stopPropagation();
  });
  button.addEventListener("click", (event) => {
    event.preventDefault();
    event.stopPropagation();
    onOpen();
  });
  return button;
}
