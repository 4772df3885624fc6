import { afterEach, describe, expect, it, vi } from "vitest";
import {
  currentLocale,
  errorText,
  formatList,
  localeTag,
  setLocale,
  sitePath,
  translate as typedTranslate,
  type TranslateParams,
} from "./translate";

// The made-up keys below are not in the real dictionaries' key type.
const translate = typedTranslate as (key: string, params?: TranslateParams) => string;

// The runtime's rules, against small dictionaries made for them; the real
// dictionaries are checked by the parity test.
vi.mock("./dictionaries", () => {
  const lists = (sep: string, more: string) => ({ "list.separator": sep, "list.more": more });
  return {
    allDictionaries: {
      zh: { ...lists("、", " 等"), "only.zh": "简体", "files.count": "{count} 个文件" },
      "zh-Hant": { ...lists("、", " 等"), "files.count": "{count} 個檔案" },
      en: {
        ...lists(", ", ", and more"),
        "only.en": "English",
        "files.count": { one: "{count} file", other: "{count} files" },
        "greet.both": "{first} and {second}",
        "error.not-found": "File not found: {detail}",
        "error.internal": "{detail}",
      },
      ja: lists("、", " など"),
      de: { ...lists(", ", " und weitere"), "files.count": { one: "{count} Datei", other: "{count} Dateien" } },
    },
  };
});

afterEach(() => setLocale("en"));

describe("translate", () => {
  it("chooses the plural form by count taken as a number", () => {
    setLocale("en");
    const cases: Array<[unknown, string]> = [
      [1, "1 file"],
      ["1", "1 file"],
      [0, "0 files"],
      [2, "2 files"],
      [undefined, "undefined files"],
    ];
    for (const [count, expected] of cases) expect(translate("files.count", { count })).toBe(expected);
  });

  it("leaves a placeholder without a parameter visible, and fills the others", () => {
    setLocale("en");
    expect(translate("greet.both", { first: "A" })).toBe("A and {second}");
    expect(translate("greet.both")).toBe("{first} and {second}");
    expect(translate("greet.both", { first: 0, second: null })).toBe("0 and null");
  });

  it("falls back to Simplified Chinese for zh-Hant and to English for German, else shows the key", () => {
    setLocale("zh-Hant");
    expect(translate("files.count", { count: 3 })).toBe("3 個檔案");
    expect(translate("only.zh")).toBe("简体");
    expect(translate("only.en")).toBe("only.en");
    setLocale("de");
    expect(translate("only.en")).toBe("English");
    expect(translate("only.zh")).toBe("only.zh");
    expect(translate("constructor")).toBe("constructor");
  });
});

describe("formatList", () => {
  const cases: Array<[string, string[], number | undefined, string]> = [
    ["en", ["a", "b", "c", "d"], undefined, "a, b, c, and more"],
    ["en", ["a", "b", "c"], undefined, "a, b, c"],
    ["ja", ["a", "b", "c", "d", "e", "f"], 5, "a、b、c、d、e など"],
    ["de", ["a", "b"], 1, "a und weitere"],
  ];
  it.each(cases)("%s %j max %s", (language, items, max, expected) => {
    setLocale(language as "en");
    expect(formatList(items, max)).toBe(expected);
  });
});

describe("errorText", () => {
  const cases: Array<[string, unknown, string]> = [
    ["an Error shows its message", new Error("boom"), "boom"],
    ["a known code fills its detail", { code: "not-found", detail: "/a.md" }, "File not found: /a.md"],
    ["a known code without detail fills nothing", { code: "not-found" }, "File not found: "],
    ["internal shows its detail alone", { code: "internal", detail: "unknown paper: a5" }, "unknown paper: a5"],
    ["an unknown code with a detail", { code: "brand-new", detail: "x" }, "brand-new: x"],
    ["an unknown code alone", { code: "brand-new" }, "brand-new"],
    ["a framework message string", "Command foo not found", "Command foo not found"],
    ["a record with a non-text detail is no IPC error", { code: "x", detail: 5 }, "[object Object]"],
    ["null", null, "null"],
  ];
  it.each(cases)("%s", (_name, value, expected) => {
    setLocale("en");
    expect(errorText(value)).toBe(expected);
  });
});

describe("setLocale", () => {
  const cases: Array<[Parameters<typeof setLocale>[0], string, string, string]> = [
    ["zh", "zh-CN", "zh-CN", "/zh/"],
    ["zh-Hant", "zh-TW", "zh-TW", "/zh-hant/"],
    ["en", "en", "en-US", "/"],
    ["ja", "ja-JP", "ja-JP", "/ja/"],
    ["de", "de-DE", "de-DE", "/de/"],
  ];
  it.each(cases)("%s sets lang %s", (language, lang, tag, path) => {
    setLocale(language);
    expect(currentLocale()).toBe(language);
    expect(document.documentElement.lang).toBe(lang);
    expect(localeTag()).toBe(tag);
    expect(sitePath()).toBe(path);
    expect(localeTag("ja")).toBe("ja-JP");
  });
});
