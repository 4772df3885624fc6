// The viewer's geometry: content drawn at its natural size, then translated
// by (x, y) and scaled by s inside the stage.
export interface ViewTransform {
  readonly x: number;
  readonly y: number;
  readonly s: number;
}

export interface Extent {
  readonly width: number;
  readonly height: number;
}

export interface StagePoint {
  readonly x: number;
  readonly y: number;
}

export const MIN_SCALE = 0.1;
export const MAX_SCALE = 8;
/** Room kept around fitted content: 40 px on each side. */
export const FIT_PADDING = 80;
export const ZOOM_STEP = 1.25;
/** Within this of the fit scale, a double click counts as "fitted" and goes to actual size. */
export const FIT_TOLERANCE = 0.005;

export const clampScale = (s: number): number => Math.min(MAX_SCALE, Math.max(MIN_SCALE, s));

/** Diagrams may be blown up to twice their size when fitted; images never beyond their pixels. */
export const fitLimit = (kind: "image" | "svg"): number => (kind === "svg" ? 2 : 1);

const hasSize = (content: Extent) => content.width > 0 && content.height > 0;

function centred(stage: Extent, content: Extent, s: number): ViewTransform {
  return { x: (stage.width - content.width * s) / 2, y: (stage.height - content.height * s) / 2, s };
}

export function fitScale(stage: Extent, content: Extent, limit: number): number {
  if (!hasSize(content)) return 1;
  const s = Math.min((stage.width - FIT_PADDING) / content.width, (stage.height - FIT_PADDING) / content.height, limit);
  return clampScale(s);
}

export function fitTransform(stage: Extent, content: Extent, limit: number): ViewTransform {
  return centred(stage, content, fitScale(stage, content, limit));
}

export function actualSizeTransform(stage: Extent, content: Extent): ViewTransform {
  return centred(stage, content, 1);
}

/** Scales by `factor` keeping the content point under `p` where it is. */
export function zoomAround(t: ViewTransform, factor: number, p: StagePoint): ViewTransform {
  const s = clampScale(t.s * factor);
  if (s === t.s) return t;
  const k = s / t.s;
  return { x: p.x - (p.x - t.x) * k, y: p.y - (p.y - t.y) * k, s };
}

/** The zoom factor of a ⌘/Control wheel step. */
export const wheelZoomFactor = (deltaY: number): number => Math.exp(-deltaY * 0.01);
