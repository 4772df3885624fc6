// Highlight movement of the context menu, kept apart from the component so
// the rules can be checked without a DOM.
import type { HighlightPath, MenuEntry, MenuItem, MenuSubmenu } from "./types";

export function isEnabled<C>(entry: MenuEntry<C> | undefined): entry is MenuItem<C> | MenuSubmenu<C> {
  return entry !== undefined && entry.kind !== "separator" && !entry.disabled;
}

/** The entries shown on `level` when `path` is open, or undefined when that level is not open. */
export function levelEntries<C>(entries: readonly MenuEntry<C>[], path: HighlightPath, level: number): readonly MenuEntry<C>[] | undefined {
  let list = entries;
  for (let i = 0; i < level; i++) {
    const entry = list[path[i] ?? -1];
    if (entry?.kind !== "submenu") return undefined;
    list = entry.items;
  }
  return list;
}

/**
 * The next enabled entry from `from` in direction `dir`, wrapping; from -1,
 * forward starts at the first entry and backward at the last. Stays at
 * `from` when nothing is enabled.
 */
export function stepHighlight<C>(list: readonly MenuEntry<C>[], from: number, dir: 1 | -1): number {
  const n = list.length;
  for (let k = 1; k <= n; k++) {
    const i = from < 0 ? (dir > 0 ? k - 1 : n - k) : (((from + dir * k) % n) + n) % n;
    if (isEnabled(list[i])) return i;
  }
  return from;
}

function highlighted<C>(entries: readonly MenuEntry<C>[], path: HighlightPath): MenuEntry<C> | undefined {
  const level = path.length - 1;
  return levelEntries(entries, path, level)?.[path[level] ?? -1];
}

function openHighlighted<C>(entries: readonly MenuEntry<C>[], path: HighlightPath): HighlightPath {
  const entry = highlighted(entries, path);
  if (entry?.kind !== "submenu" || !isEnabled(entry)) return path;
  return [...path, stepHighlight(entry.items, -1, 1)];
}

export type MenuKeyResult<C> =
  | { readonly kind: "move"; readonly path: HighlightPath }
  | { readonly kind: "pick"; readonly command: C }
  /** `passThrough`: the key closes the menu but still goes on to its target. */
  | { readonly kind: "close"; readonly passThrough: boolean }
  | { readonly kind: "ignore" };

const MODIFIER_KEYS = new Set(["Shift", "Control", "Alt", "Meta", "AltGraph", "CapsLock", "Fn", "OS", "Super", "Hyper"]);

/** What a key pressed while the menu is open does. */
export function menuKey<C>(entries: readonly MenuEntry<C>[], path: HighlightPath, key: string): MenuKeyResult<C> {
  const level = path.length - 1;
  switch (key) {
    case "ArrowDown":
    case "ArrowUp": {
      const list = levelEntries(entries, path, level) ?? [];
      const next = stepHighlight(list, path[level] ?? -1, key === "ArrowDown" ? 1 : -1);
      return { kind: "move", path: [...path.slice(0, level), next] };
    }
    case "ArrowRight":
      return { kind: "move", path: openHighlighted(entries, path) };
    case "ArrowLeft":
      return { kind: "move", path: path.length > 1 ? path.slice(0, -1) : path };
    case "Enter":
    case " ": {
      const entry = highlighted(entries, path);
      if (entry?.kind === "item" && isEnabled(entry)) return { kind: "pick", command: entry.command };
      return { kind: "move", path: openHighlighted(entries, path) };
    }
    case "Escape":
      return { kind: "close", passThrough: false };
    default:
      return MODIFIER_KEYS.has(key) ? { kind: "ignore" } : { kind: "close", passThrough: true };
  }
}

/** Pointing at row `index` of `level`. */
export function hoverPath<C>(entries: readonly MenuEntry<C>[], path: HighlightPath, level: number, index: number): HighlightPath {
  const entry = levelEntries(entries, path, level)?.[index];
  const head = path.slice(0, level);
  if (!isEnabled(entry)) return [...head, -1];
  if (entry.kind === "item") return [...head, index];
  // Coming back to the row of the submenu already open keeps what is open below it.
  if (path[level] === index && path.length > level + 1) return path;
  return [...head, index, -1];
}

/** Clicking the row of a submenu opens it, or closes it when it is open. */
export function toggleSubmenuPath(path: HighlightPath, level: number, index: number): HighlightPath {
  const head = path.slice(0, level);
  const open = path[level] === index && path.length > level + 1;
  return open ? [...head, index] : [...head, index, -1];
}
