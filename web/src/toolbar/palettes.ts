// The toolbar's two colour palettes: eight text colours, and eight highlight
// colours of which the first is the plain highlight ("default"), drawn yellow.
import type { MessageKey } from "../i18n/messageKey";

export interface Swatch {
  /** What the editor command receives. */
  readonly value: string;
  /** What the swatch is painted with. */
  readonly swatch: string;
  readonly name: MessageKey;
}

export const TEXT_COLORS: readonly Swatch[] = [
  { value: "#e11d48", swatch: "#e11d48", name: "color.red" },
  { value: "#ea580c", swatch: "#ea580c", name: "color.orange" },
  { value: "#ca8a04", swatch: "#ca8a04", name: "color.yellow" },
  { value: "#16a34a", swatch: "#16a34a", name: "color.green" },
  { value: "#0891b2", swatch: "#0891b2", name: "color.cyan" },
  { value: "#2563eb", swatch: "#2563eb", name: "color.blue" },
  { value: "#7c3aed", swatch: "#7c3aed", name: "color.purple" },
  { value: "#6b7280", swatch: "#6b7280", name: "color.gray" },
];

/** The colour a highlight without a colour of its own is drawn with. */
export const DEFAULT_HIGHLIGHT = "#fef08a";

export const BG_COLORS: readonly Swatch[] = [
  { value: "default", swatch: DEFAULT_HIGHLIGHT, name: "color.yellowDefault" },
  { value: "#fecaca", swatch: "#fecaca", name: "color.red" },
  { value: "#fed7aa", swatch: "#fed7aa", name: "color.orange" },
  { value: "#bbf7d0", swatch: "#bbf7d0", name: "color.green" },
  { value: "#a5f3fc", swatch: "#a5f3fc", name: "color.cyan" },
  { value: "#bfdbfe", swatch: "#bfdbfe", name: "color.blue" },
  { value: "#ddd6fe", swatch: "#ddd6fe", name: "color.purple" },
  { value: "#e5e7eb", swatch: "#e5e7eb", name: "color.gray" },
];

/** Colours written by hand in a document may differ from the palette's only in case. */
export function sameColor(a: string | null, b: string | null): boolean {
  if (a === null || b === null) return a === b;
  return a.trim().toLowerCase() === b.trim().toLowerCase();
}

/**
 * Which entry of a palette is the current one: -1 for the palette's
 * "Default" / "None" entry (no colour), the swatch's index, or null when the
 * colour is none of the palette's.
 */
export function currentSwatch(palette: readonly Swatch[], color: string | null): number | null {
  if (color === null) return -1;
  const index = palette.findIndex((s) => sameColor(s.value, color));
  return index < 0 ? null : index;
}

/** What the background colour button's bar shows: the highlight's colour, or null for an empty outline. */
export function highlightBar(highlight: string | null): string | null {
  if (highlight === null) return null;
  return highlight === "default" ? DEFAULT_HIGHLIGHT : highlight;
}
