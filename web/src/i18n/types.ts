/** The interface languages, in the order the dictionaries are listed. */
export const LANGUAGES = ["zh", "zh-Hant", "en", "ja", "de"] as const;
export type Language = (typeof LANGUAGES)[number];

/** Only the English and German dictionaries hold plural objects. */
export interface PluralText {
  readonly one: string;
  readonly other: string;
}

export type DictValue = string | PluralText;
export type Dictionary = Readonly<Record<string, DictValue>>;
