// Mermaid places a timeline's labels at a fixed offset from the top of their
// shapes, which leaves them off centre once a label wraps or the font is not
// the one it assumed. They are moved into the middle with the page's own
// layout of the finished SVG.

const TRANSLATE = /^\s*translate\(\s*(-?[\d.]+(?:e[-+]?\d+)?)\s*(?:,\s*|\s+)(-?[\d.]+(?:e[-+]?\d+)?)\s*\)\s*$/i;

const round2 = (n: number) => Math.round(n * 100) / 100;

/** The markup with each timeline label centred vertically in its shape (unchanged when nothing moved). */
export function centreTimelineLabels(markup: string, doc: Document = document): string {
  if (!markup.includes("timeline-node")) return markup;
  const host = doc.createElement("div");
  host.setAttribute("aria-hidden", "true");
  host.style.cssText = "position:fixed;left:-100000px;top:-100000px;visibility:hidden;pointer-events:none;contain:layout";
  host.innerHTML = markup;
  const svg = host.querySelector("svg");
  if (!svg) return markup;
  doc.body.append(host);
  try {
    let moved = false;
    for (const node of svg.querySelectorAll("g.timeline-node")) {
      const groups = [...node.children].filter((child): child is SVGGElement => child.localName === "g");
      const shape = groups[0]?.querySelector<SVGGraphicsElement>("path, rect");
      const label = groups.find((group) => group.querySelector(":scope > text"));
      const text = label?.querySelector<SVGGraphicsElement>(":scope > text");
      if (!shape || !label || !text || typeof shape.getBBox !== "function") continue;
      const offset = TRANSLATE.exec(label.getAttribute("transform") ?? "");
      if (!offset) continue;
      const s = shape.getBBox();
      const t = text.getBBox();
      const y = round2(s.y + (s.height - t.height) / 2 - t.y);
      if (!Number.isFinite(y) || y === Number(offset[2])) continue;
      label.setAttribute("transform", `translate(${offset[1]}, ${y})`);
      moved = true;
    }
    return moved ? new XMLSerializer().serializeToString(svg) : markup;
  } finally {
    host.remove();
  }
}
