import { describe, expect, it } from "vitest";
import { countText, TextCounter } from "./countText";

describe("countText: words", () => {
  it.each([
    ["a word with an apostrophe", "don't", 1],
    ["a typographic apostrophe", "it\u2019s", 1],
    ["a hyphenated word", "well-known", 1],
    ["non-breaking and Unicode hyphens", "e\u2011mail co\u2010op", 2],
    ["a decimal number", "3.14", 1],
    ["a number with thousands separators", "1,000,000", 1],
    ["a version number", "3.5.7", 1],
    ["a number followed by a point and a letter", "3.a", 2],
    ["a number ending a sentence", "in 2024. Then", 3],
    ["letters joined by a point", "e.g.", 2],
    ["two joiners in a row", "rock--roll", 2],
    ["a joiner and then a point", "x-.y", 2],
    ["quotes around a word", "'quoted'", 1],
    ["a leading minus", "-5", 1],
    ["a hyphen dangling at the end", "pre- and post-", 3],
    ["two CJK characters before a Latin word", "中文English", 3],
    ["kanji, hiragana and katakana", "漢字かなカナ", 6],
    ["the long-vowel mark among katakana", "ラーメン", 4],
    ["Korean syllables", "한국어 문장", 5],
    ["full-width digits", "１２３", 1],
    ["a letter with a combining accent", "cafe\u0301 au lait", 3],
    ["a combining mark after a joiner ends the word", "a-\u0301b", 2],
    ["non-ASCII letters", "Grüße, Ελλάδα", 2],
    ["an emoji between words", "a😀b", 2],
    ["a CJK Extension B character", "𠀀", 1],
    ["CJK Extension B characters from the start and the end of the block", "𠀀𪛖", 2],
    ["mathematical letters and digits beyond the first plane", "𝐀𝐁𝟏 x", 2],
    ["CJK punctuation", "你好。再见！", 4],
    ["blanks only", " \t\n\u3000", 0],
  ])("%s: %j is %i words", (_name, text, words) => {
    expect(countText(text).words).toBe(words);
  });
});

describe("countText: characters", () => {
  it.each([
    ["ASCII blanks", "a  b\tc", 6, 3],
    ["a non-breaking and an ideographic space", "a\u00a0b\u3000c", 5, 3],
    ["emoji are one character each", "😀👍", 2, 2],
    ["a CJK Extension B character", "𠀀𠀁", 2, 2],
    ["a combining accent is a character of its own", "e\u0301", 2, 2],
    ["a lone surrogate still counts", "a\ud800b", 3, 3],
    ["full-width digits", "１２３", 3, 3],
  ])("%s", (_name, text, withSpace, noSpace) => {
    const counts = countText(text);
    expect(counts.charsWithSpace).toBe(withSpace);
    expect(counts.charsNoSpace).toBe(noSpace);
  });
});

describe("TextCounter: runs", () => {
  it("continues a word across pieces of one run and ends it at a run break", () => {
    const counter = new TextCounter();
    counter.add("well-");
    counter.add("known");
    expect(counter.words).toBe(1);
    counter.add(" well-");
    counter.endRun();
    counter.add("known");
    expect(counter.words).toBe(3);
  });

  it("counts only the given stretch and keeps a surrogate pair inside it whole", () => {
    const counter = new TextCounter();
    counter.add("xx hello😀 yy", 3, 10);
    expect(counter.words).toBe(1);
    expect(counter.charsWithSpace).toBe(6);
  });
});
