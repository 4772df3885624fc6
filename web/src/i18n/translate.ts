import { isIpcError } from "../ipc/ipcError";
import { allDictionaries } from "./dictionaries";
import type { MessageKey } from "./messageKey";
import type { DictValue, Language } from "./types";

// Traditional Chinese falls back to Simplified before anything else: a reader
// of one reads the other far better than English.
const FALLBACK: Readonly<Record<Language, Language>> = {
  zh: "zh",
  "zh-Hant": "zh",
  en: "en",
  ja: "en",
  de: "en",
};

const LOCALE_TAG: Readonly<Record<Language, string>> = {
  zh: "zh-CN",
  "zh-Hant": "zh-TW",
  en: "en-US",
  ja: "ja-JP",
  de: "de-DE",
};

const SITE_PATH: Readonly<Record<Language, string>> = {
  zh: "/zh/",
  "zh-Hant": "/zh-hant/",
  en: "/",
  ja: "/ja/",
  de: "/de/",
};

let current: Language = "zh";

/** Set once by the boot script; the page keeps its language for its lifetime. */
export function setLocale(language: Language): void {
  current = language;
  if (typeof document !== "undefined") {
    document.documentElement.lang = language === "en" ? "en" : LOCALE_TAG[language];
  }
}

export function currentLocale(): Language {
  return current;
}

export function localeTag(language: Language = current): string {
  return LOCALE_TAG[language];
}

export function sitePath(language: Language = current): string {
  return SITE_PATH[language];
}

function lookup(key: string): DictValue | undefined {
  for (const language of [current, FALLBACK[current]]) {
    const dict = allDictionaries[language];
    if (Object.hasOwn(dict, key)) return dict[key];
  }
  return undefined;
}

export type TranslateParams = Readonly<Record<string, unknown>>;

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;

/**
 * The text of `key` in the current language (or its fallback), with plural
 * choice by `count` and "{name}" placeholders filled from `params`. A missing
 * key shows the key itself; a placeholder without a parameter stays visible.
 */
export function translate(key: MessageKey, params?: TranslateParams): string {
  const value = lookup(key);
  if (value === undefined) return key;
  const text = typeof value === "string" ? value : Number(params?.count) === 1 ? value.one : value.other;
  if (!params) return text;
  return text.replace(PLACEHOLDER, (whole, name: string) => (Object.hasOwn(params, name) ? String(params[name]) : whole));
}

/** The first `max` items joined by the language's separator, with a "more" mark when some were left out. */
export function formatList(items: readonly string[], max = 3): string {
  const shown = items.slice(0, max).join(translate("list.separator"));
  return items.length > max ? shown + translate("list.more") : shown;
}

/** The keys of the native error codes' texts. */
export type ErrorKey = Extract<MessageKey, `error.${string}`>;

/** The dictionary key of a native error code, or undefined for a code the dictionaries don't know. */
export function errorKey(code: string): ErrorKey | undefined {
  const key = `error.${code}`;
  return lookup(key) !== undefined ? (key as ErrorKey) : undefined;
}

/** What the user sees for any failure: an Error's message, an IPC error's dictionary text, or the value's text. */
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (isIpcError(error)) {
    const key = errorKey(error.code);
    if (key !== undefined) return translate(key, { detail: error.detail ?? "" });
    return error.detail === undefined ? error.code : `${error.code}: ${error.detail}`;
  }
  return String(error);
}
