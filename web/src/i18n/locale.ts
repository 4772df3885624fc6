import type { Language } from "./types";

const CHINESE = /^(zh|yue|cmn|wuu|nan|hak)(-|$)/;
const OTHER = /^(ja|de|en)(-|$)/;
// A component ends at "-", or at the "." / "@" of POSIX locale names (zh_TW.UTF-8).
const component = (name: string) => new RegExp(`-(${name})([-.@]|$)`);
const HANS = component("hans");
const HANT = component("hant|tw|hk|mo");

/** The interface language for one BCP 47 tag or POSIX locale name, or null when none fits. */
export function mapLanguageTag(tag: string): Language | null {
  const t = tag.toLowerCase().replaceAll("_", "-");
  const chinese = CHINESE.exec(t);
  if (chinese) {
    if (HANS.test(t)) return "zh";
    if (HANT.test(t) || chinese[1] === "yue") return "zh-Hant";
    return "zh";
  }
  const other = OTHER.exec(t);
  return other ? (other[1] as Language) : null;
}

/**
 * The first tag of the system's list that maps to a language; the browser's
 * languages count only when the system gave none. English when nothing fits.
 */
export function chooseLanguage(systemTags: readonly string[], browserTags: readonly string[]): Language {
  const tags = systemTags.length > 0 ? systemTags : browserTags;
  for (const tag of tags) {
    const language = mapLanguageTag(tag);
    if (language) return language;
  }
  return "en";
}

export function browserLanguages(): string[] {
  if (typeof navigator === "undefined") return [];
  if (navigator.languages?.length) return [...navigator.languages];
  return navigator.language ? [navigator.language] : [];
}
