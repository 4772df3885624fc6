// Which entries of a folder listing the tree shows, and in which order.
import type { ListedEntry } from "../documents/docFiles";
import { localeTag } from "../i18n/translate";

export type TreeEntry = Readonly<ListedEntry>;

const DOC_NAME = /\.(md|markdown|txt)$/i;

// One collator for every comparison: building one per call costs more than
// sorting a large folder. Numeric mode puts "Note 2" before "Note 10"; base
// sensitivity ignores case and accents. It follows the interface language:
// the system's default under LANG=C is a POSIX collation that sorts capitals
// first whatever the sensitivity.
let collator: Intl.Collator | null = null;

/** Two names as the tree orders them; names equal under the collation keep a stable code-unit order. */
export function compareNames(a: string, b: string): number {
  collator ??= new Intl.Collator(localeTag(), { numeric: true, sensitivity: "base" });
  const order = collator.compare(a, b);
  if (order !== 0) return order;
  return a < b ? -1 : a > b ? 1 : 0;
}

function byName(a: TreeEntry, b: TreeEntry): number {
  if (a.isDir !== b.isDir) return a.isDir ? -1 : 1;
  return compareNames(a.name, b.name);
}

/** Hidden names, node_modules and files that are not documents dropped; folders first, then by name. */
export function visibleEntries(listing: readonly ListedEntry[]): TreeEntry[] {
  return listing.filter((e) => !e.name.startsWith(".") && (e.isDir ? e.name !== "node_modules" : DOC_NAME.test(e.name))).sort(byName);
}

/**
 * The new listing, reusing the entry objects (and the whole list when nothing
 * changed) of the cached one, so that rows whose entry did not change are not
 * drawn again.
 */
export function keepUnchanged(cached: readonly TreeEntry[] | undefined, next: readonly TreeEntry[]): readonly TreeEntry[] {
  if (!cached) return next;
  const old = new Map(cached.map((e) => [e.path, e]));
  let same = cached.length === next.length;
  const merged = next.map((e, i) => {
    const kept = old.get(e.path);
    const entry = kept && kept.name === e.name && kept.isDir === e.isDir ? kept : e;
    if (entry !== cached[i]) same = false;
    return entry;
  });
  return same ? cached : merged;
}
