// The image size suffix: an alt text ending in "|" + width, optionally
// "x" + height, shows the image at that size ("logo|120" or "logo|120x40").

const SUFFIX = /^([\s\S]*)\|(\d+)(?:x(\d+))?$/;

export interface ImageSize {
  /** The alt text without the suffix. */
  alt: string;
  width: number;
  height: number | null;
}

export function parseImageSize(alt: string): ImageSize | null {
  const match = SUFFIX.exec(alt);
  if (!match) return null;
  const width = Number(match[2]);
  const height = match[3] !== undefined ? Number(match[3]) : null;
  if (!(width > 0) || (height !== null && !(height > 0))) return null;
  return { alt: match[1]!, width, height };
}

function escapeAttr(value: string): string {
  return value.replace(/[&"<>|\n\r]/g, (c) => {
    switch (c) {
      case "&":
        return "&amp;";
      case '"':
        return "&quot;";
      case "<":
        return "&lt;";
      case ">":
        return "&gt;";
      default:
        return `&#${c.charCodeAt(0)};`;
    }
  });
}

export type Resized = { kind: "alt"; alt: string } | { kind: "html"; html: string };

/**
 * A resize to `width` pixels: an image with a suffix gets the new width (and
 * its height scaled to match); one without becomes an HTML image.
 */
export function resizeImage(image: { src: string; alt: string; title: string }, width: number): Resized {
  const w = Math.max(1, Math.round(width));
  const size = parseImageSize(image.alt);
  if (size) {
    const height = size.height === null ? null : Math.max(1, Math.round((size.height * w) / size.width));
    return { kind: "alt", alt: `${size.alt}|${w}${height === null ? "" : `x${height}`}` };
  }
  let html = `<img src="${escapeAttr(image.src)}"`;
  if (image.alt) html += ` alt="${escapeAttr(image.alt)}"`;
  if (image.title) html += ` title="${escapeAttr(image.title)}"`;
  return { kind: "html", html: `${html} width="${w}">` };
}
