// TeX → HTML through KaTeX, for the math views, the inline-math preview and
// the export builders. Never throws: whatever cannot be rendered comes back
// as a visible error span.
//
// KaTeX takes about 0.35 ms a formula; documents repeat formulas and views
// repaint the same ones (undo, the block window drawing a block again), so
// the HTML is kept by source and mode.

import katex from "katex";
import { translate } from "../../i18n/translate";

/** Sources longer than this are not rendered: a pathological formula could block the page. */
export const MAX_SOURCE = 10_000;
/** How much of an over-long source its error text shows. */
const PREVIEW_CHARS = 100;
/** Rendered formulas kept; the oldest go first. */
const CACHE_SIZE = 4_000;

const CHEMISTRY = /\\(?:ce|pu)(?![A-Za-z])/;

const cache = new Map<string, string>();

export function escapeHtml(text: string): string {
  return text.replace(/[&<>"]/g, (c) => (c === "&" ? "&amp;" : c === "<" ? "&lt;" : c === ">" ? "&gt;" : "&quot;"));
}

function errorSpan(title: string, text: string): string {
  return `<span class="katex-error" title="${escapeHtml(title)}">${escapeHtml(text)}</span>`;
}

/** The formula `source` as HTML; `display` for block math. */
export function renderMath(source: string, display: boolean): string {
  if (source.length > MAX_SOURCE) {
    return errorSpan(translate("editor.mathTooLong"), translate("editor.mathTooLongPreview", { source: source.slice(0, PREVIEW_CHARS) }));
  }
  const key = (display ? "D" : "I") + source;
  const known = cache.get(key);
  if (known !== undefined) {
    // Most recently used last, so that eviction takes the least used.
    cache.delete(key);
    cache.set(key, known);
    return known;
  }
  let html: string;
  try {
    html = katex.renderToString(source, {
      displayMode: display,
      throwOnError: false,
      errorColor: "var(--danger)",
      trust: false,
      strict: "ignore",
      maxSize: 50,
      maxExpand: 1000,
    });
  } catch {
    html = errorSpan(translate("editor.mathFailed"), source);
  }
  if (cache.size >= CACHE_SIZE) cache.delete(cache.keys().next().value!);
  cache.set(key, html);
  return html;
}

/** Whether `source` uses the chemistry commands, which need mhchem. */
export function needsChemistry(source: string): boolean {
  return CHEMISTRY.test(source);
}

let chemistry: Promise<void> | null = null;
let chemistryReady = false;

/** Whether mhchem is loaded (it stays loaded for the life of the page). */
export function chemistryLoaded(): boolean {
  return chemistryReady;
}

/**
 * Loads mhchem once; concurrent calls share the load, and a failed load is
 * forgotten so that the next formula needing it tries again.
 */
export function loadChemistry(load: () => Promise<unknown> = () => import("katex/contrib/mhchem")): Promise<void> {
  if (chemistryReady) return Promise.resolve();
  chemistry ??= load().then(
    () => {
      chemistryReady = true;
      // Formulas rendered before showed \ce and \pu as errors.
      cache.clear();
    },
    (error: unknown) => {
      chemistry = null;
      throw error;
    },
  );
  return chemistry;
}

/** Forgets mhchem's state (tests only: the extension itself stays registered with KaTeX). */
export function resetChemistryForTests(): void {
  chemistry = null;
  chemistryReady = false;
  cache.clear();
}
