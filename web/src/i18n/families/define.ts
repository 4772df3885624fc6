import type { DictValue, Language } from "../types";

/**
 * The texts of one key family in all five languages. Each feature keeps its
 * family in a file of its own under families/, so features can add texts
 * without touching one another's; the type makes every language carry the
 * same keys.
 */
export type Family<K extends string> = { readonly [L in Language]: Readonly<Record<K, DictValue>> };

export function defineFamily<K extends string>(family: Family<K>): Family<K> {
  return family;
}
