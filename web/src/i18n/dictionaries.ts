import { de } from "./dict/de";
import { en } from "./dict/en";
import { ja } from "./dict/ja";
import { zh } from "./dict/zh";
import { zhHant } from "./dict/zh-Hant";
import { families } from "./families";
import type { Dictionary, Language } from "./types";

function withFamilies(base: Dictionary, language: Language): Dictionary {
  const merged: Record<string, Dictionary[string]> = { ...base };
  for (const family of families as readonly { readonly [L in Language]: Dictionary }[]) {
    Object.assign(merged, family[language]);
  }
  return merged;
}

/** All five, for lookups that match words of every language (search words). */
export const allDictionaries: Readonly<Record<Language, Dictionary>> = {
  zh: withFamilies(zh, "zh"),
  "zh-Hant": withFamilies(zhHant, "zh-Hant"),
  en: withFamilies(en, "en"),
  ja: withFamilies(ja, "ja"),
  de: withFamilies(de, "de"),
};
