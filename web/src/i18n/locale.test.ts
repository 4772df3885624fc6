import { describe, expect, it } from "vitest";
import { installFakeNative } from "../test/fakeNative";
import { pickLocale } from ".";
import { chooseLanguage, mapLanguageTag } from "./locale";

describe("mapLanguageTag", () => {
  const cases: Array<[string, string | null]> = [
    ["zh-Hans-CN", "zh"],
    ["zh-Hant-HK", "zh-Hant"],
    ["zh-Hant-TW", "zh-Hant"],
    ["zh_TW.UTF-8", "zh-Hant"],
    ["zh_HK", "zh-Hant"],
    ["zh-MO", "zh-Hant"],
    ["zh_CN.UTF-8", "zh"],
    ["zh-SG", "zh"],
    ["zh", "zh"],
    ["yue", "zh-Hant"],
    ["yue-Hans", "zh"],
    ["cmn", "zh"],
    ["ja-JP", "ja"],
    ["ja", "ja"],
    ["de-CH", "de"],
    ["de_DE.UTF-8", "de"],
    ["en-GB", "en"],
    ["fr-FR", null],
    ["pt", null],
    // A language code is matched whole: "zhx", "jam" and "den" are other languages.
    ["zhx", null],
    ["jam", null],
    ["den", null],
    // "tw" must be a component of its own.
    ["zh-twx", "zh"],
  ];
  it.each(cases)("%s → %s", (tag, expected) => {
    expect(mapLanguageTag(tag)).toBe(expected);
  });
});

describe("choosing the language", () => {
  const cases: Array<[string, string[], string[], string]> = [
    ["the first system tag that maps", ["fr-FR", "zh-Hant-TW"], ["en-US"], "zh-Hant"],
    ["English when no system tag maps, whatever the browser says", ["fr-FR"], ["ja"], "en"],
    ["the browser's languages when the system list is empty", [], ["ja"], "ja"],
    ["the first browser tag that maps", [], ["fr", "de-AT"], "de"],
    ["English when nothing is known", [], [], "en"],
  ];
  it.each(cases)("%s", async (_name, system, browser, expected) => {
    expect(chooseLanguage(system, browser)).toBe(expected);
    await expect(
      pickLocale(
        () => Promise.resolve(system),
        () => browser,
      ),
    ).resolves.toBe(expected);
  });

  it("asks system_locales through the bridge, and a failure counts as an empty list", async () => {
    const fake = installFakeNative();
    try {
      fake.handle("system_locales", () => ["fr-FR", "de-DE"]);
      await expect(pickLocale(undefined, () => ["ja"])).resolves.toBe("de");
      fake.handle("system_locales", () => {
        throw { code: "internal", detail: "no locale" };
      });
      await expect(pickLocale(undefined, () => ["ja"])).resolves.toBe("ja");
    } finally {
      fake.uninstall();
    }
  });
});
