import { describe, expect, it } from "vitest";
import { allDictionaries } from "./dictionaries";
import errorCodes from "./error-codes.json";
import { LANGUAGES, type DictValue } from "./types";

// The five dictionaries must be interchangeable: a key, a placeholder or a
// plural form that exists in one language only would show up as a raw key or
// a visible "{name}" in the others.

const placeholders = (value: DictValue): string[] => {
  const texts = typeof value === "string" ? [value] : [value.one, value.other];
  const names = texts.flatMap((t) => [...t.matchAll(/\{([A-Za-z0-9_]+)\}/g)].map((m) => m[1] ?? ""));
  return [...new Set(names)].sort();
};

const en = allDictionaries.en;
const keys = Object.keys(en).sort();

describe.each(LANGUAGES.map((l) => [l]))("the %s dictionary", (language) => {
  const dict = allDictionaries[language];

  it("holds exactly the English keys", () => {
    expect(Object.keys(dict).sort()).toEqual(keys);
  });

  it("uses the same placeholders per key as English", () => {
    const differing = keys.filter((k) => {
      const value = dict[k];
      const reference = en[k];
      return value === undefined || reference === undefined || placeholders(value).join() !== placeholders(reference).join();
    });
    expect(differing).toEqual([]);
  });

  it("has no empty text, and plural objects only where English and German have them", () => {
    for (const key of keys) {
      const value = dict[key];
      if (typeof value === "string") {
        expect(value.trim(), key).not.toBe("");
        continue;
      }
      expect(["en", "de"], `plural object for ${key}`).toContain(language);
      expect(value?.one && value.other, key).toBeTruthy();
    }
  });
});

it("English and German use plural objects for the same keys", () => {
  const plural = (l: "en" | "de") =>
    Object.entries(allDictionaries[l])
      .filter(([, v]) => typeof v !== "string")
      .map(([k]) => k)
      .sort();
  expect(plural("de")).toEqual(plural("en"));
});

it("has one error text for each code the native side can send, and no other", () => {
  expect(new Set(errorCodes).size).toBe(89);
  const errorKeys = keys.filter((k) => k.startsWith("error.")).map((k) => k.slice("error.".length));
  expect(errorKeys.sort()).toEqual([...errorCodes].sort());
});
