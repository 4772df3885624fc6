import { de } from "./dict/de";
import { en } from "./dict/en";
import { ja } from "./dict/ja";
import { zh } from "./dict/zh";
import { zhHant } from "./dict/zh-Hant";
import type { Dictionary, Language } from "./types";

/** All five, for lookups that match words of every language (search words). */
export const allDictionaries: Readonly<Record<Language, Dictionary>> = {
  zh,
  "zh-Hant": zhHant,
  en,
  ja,
  de,
};
