// The slash menu's insertions and how a query picks among them. Labels are
// matched in the interface language only; keywords in every language at
// once, so a word the user knows from another language still finds its item.
import { allDictionaries } from "../../i18n/dictionaries";
import type { MessageKey } from "../../i18n/messageKey";
import { translate } from "../../i18n/translate";
import { LANGUAGES } from "../../i18n/types";
import type { SlashItem } from "../factory/types";

export interface SlashEntry extends SlashItem {
  labelKey: MessageKey;
  /** Dictionary key of the blank-separated words the item is found by. */
  keywordsKey: MessageKey;
}

function entry(id: string, command: SlashItem["command"]): SlashEntry {
  return { id, labelKey: `slash.${id}` as MessageKey, keywordsKey: `slash.keys.${id}` as MessageKey, command };
}

export const SLASH_ITEMS: readonly SlashEntry[] = [
  entry("h1", { type: "heading", level: 1 }),
  entry("h2", { type: "heading", level: 2 }),
  entry("h3", { type: "heading", level: 3 }),
  entry("bulletList", { type: "bulletList" }),
  entry("orderedList", { type: "orderedList" }),
  entry("taskList", { type: "taskList" }),
  entry("quote", { type: "blockquote" }),
  entry("callout", { type: "callout", kind: "note" }),
  entry("table", { type: "table", rows: 3, cols: 3 }),
  entry("codeBlock", { type: "codeBlock" }),
  entry("math", { type: "mathBlock" }),
  entry("mermaid", { type: "mermaid", template: "flow" }),
  entry("mindmap", { type: "mermaid", template: "mindmap" }),
  entry("timeline", { type: "mermaid", template: "timeline" }),
  entry("hr", { type: "hr" }),
];

// The dictionaries never change while the page lives.
const keywordCache = new Map<MessageKey, readonly string[]>();

function keywordsOf(item: SlashEntry): readonly string[] {
  let words = keywordCache.get(item.keywordsKey);
  if (!words) {
    const all = new Set<string>();
    for (const language of LANGUAGES) {
      const text = allDictionaries[language][item.keywordsKey];
      if (typeof text !== "string") continue;
      for (const word of text.toLowerCase().split(/\s+/)) if (word) all.add(word);
    }
    words = [...all];
    keywordCache.set(item.keywordsKey, words);
  }
  return words;
}

/**
 * The items a query shows: those whose label (interface language) or one of
 * whose keywords (any language) starts with the trimmed, lower-cased query
 * first, then those where one of them merely contains it; table order within
 * each group. An empty query shows everything.
 */
export function filterSlashItems(query: string, items: readonly SlashEntry[] = SLASH_ITEMS): SlashEntry[] {
  const q = query.trim().toLowerCase();
  if (q === "") return [...items];
  const starting: SlashEntry[] = [];
  const containing: SlashEntry[] = [];
  for (const item of items) {
    const texts = [translate(item.labelKey).toLowerCase(), ...keywordsOf(item)];
    if (texts.some((text) => text.startsWith(q))) starting.push(item);
    else if (texts.some((text) => text.includes(q))) containing.push(item);
  }
  return [...starting, ...containing];
}
