import { describe, expect, it, vi } from "vitest";
import { setLocale } from "../i18n";
import { viewableImage, viewableSvg, zoomButton } from "./viewable";

const SVG_NS = "http://www.w3.org/2000/svg";

function diagram(viewBox: string | null): SVGSVGElement {
  const svg = document.createElementNS(SVG_NS, "svg");
  if (viewBox !== null) svg.setAttribute("viewBox", viewBox);
  svg.setAttribute("width", "100%");
  svg.setAttribute("style", "max-width: 300px; width: 100%; color: red;");
  svg.append(document.createElementNS(SVG_NS, "rect"));
  return svg;
}

function image(width: number, height: number): HTMLImageElement {
  const img = document.createElement("img");
  img.src = "qelimg://localhost/docs/a.png";
  Object.defineProperty(img, "naturalWidth", { value: width });
  Object.defineProperty(img, "naturalHeight", { value: height });
  return img;
}

describe("viewableSvg", () => {
  it.each([
    ["four numbers", "0 0 300 100", { width: 300, height: 100 }],
    ["commas and an offset origin", "-8,-8, 316.5,116", { width: 316.5, height: 116 }],
    ["no viewBox", null, null],
    ["three numbers", "0 0 300", null],
    ["a zero width", "0 0 0 100", null],
    ["a negative height", "0 0 300 -1", null],
    ["something not a number", "0 0 300 auto", null],
  ])("%s", (_name, viewBox, size) => {
    const content = viewableSvg(diagram(viewBox));
    expect(content && { width: content.width, height: content.height }).toEqual(size);
  });

  it("is a copy sized to the viewBox without the inline width limits; the diagram itself is untouched", () => {
    const original = diagram("0 0 300 100");
    const content = viewableSvg(original);
    if (content?.kind !== "svg") throw new Error("not viewable");
    expect(content.svg).not.toBe(original);
    expect([content.svg.getAttribute("width"), content.svg.getAttribute("height")]).toEqual(["300", "100"]);
    expect(content.svg.style.maxWidth).toBe("");
    expect(content.svg.style.width).toBe("");
    expect(content.svg.style.color).toBe("red");
    expect(content.svg.querySelector("rect")).not.toBeNull();
    expect(original.getAttribute("style")).toContain("max-width");
  });
});

describe("viewableImage", () => {
  it.each([
    ["48 × 200 is too small", 48, 200, false],
    ["200 × 63 is too small", 200, 63, false],
    ["64 × 64 is enough", 64, 64, true],
    ["2,000 × 1,000", 2000, 1000, true],
    ["an image not loaded yet has no size", 0, 0, false],
  ])("%s", (_name, w, h, viewable) => {
    const content = viewableImage(image(w, h), "Chart");
    expect(content).toEqual(viewable ? { kind: "image", src: "qelimg://localhost/docs/a.png", alt: "Chart", width: w, height: h } : null);
  });
});

describe("zoomButton", () => {
  it("is a labelled, unfocusable, non-editable button", () => {
    setLocale("en");
    const button = zoomButton(() => {});
    expect(button.className).toBe("zoom-button");
    expect(button.title).toBe("View larger");
    expect(button.getAttribute("aria-label")).toBe("View larger");
    expect(button.tabIndex).toBe(-1);
    expect(button.contentEditable).toBe("false");
  });

  it("keeps its presses from the editor underneath and opens on click", () => {
    const open = vi.fn();
    const button = zoomButton(open);
    const host = document.createElement("div");
    const editorSaw = vi.fn();
    host.addEventListener("mousedown", editorSaw);
    host.addEventListener("click", editorSaw);
    host.append(button);
    const press = new MouseEvent("mousedown", { bubbles: true, cancelable: true });
    button.dispatchEvent(press);
    button.click();
    expect(press.defaultPrevented).toBe(true);
    expect(editorSaw).not.toHaveBeenCalled();
    expect(open).toHaveBeenCalledTimes(1);
  });
});
