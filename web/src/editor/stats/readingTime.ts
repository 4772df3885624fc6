// Reading time shown in the word-count panel, at 300 words a minute.
import type { MessageKey } from "../../i18n/messageKey";
import { localeTag, translate } from "../../i18n/translate";

const WORDS_PER_MINUTE = 300;

export type ReadingTime =
  { key: Extract<MessageKey, "wordCount.underMinute"> } | { key: Extract<MessageKey, "wordCount.minutes">; count: number };

export function readingTime(words: number): ReadingTime {
  if (words < WORDS_PER_MINUTE) return { key: "wordCount.underMinute" };
  return { key: "wordCount.minutes", count: Math.round(words / WORDS_PER_MINUTE) };
}

/** The reading time of `words` in the current language, its number written as the language writes numbers. */
export function readingTimeText(words: number): string {
  const time = readingTime(words);
  if (!("count" in time)) return translate(time.key);
  return translate(time.key, { count: time.count, n: new Intl.NumberFormat(localeTag()).format(time.count) });
}
