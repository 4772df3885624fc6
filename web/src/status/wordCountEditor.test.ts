import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createStore } from "zustand/vanilla";
import { createDocumentStore } from "../documents/documentStore";
import { setLocale } from "../i18n";
import { editorsForTests, posOf, select, stubLayout } from "../test/editors";
import { wordCountText } from "./StatusCorner";
import { createWordCount, WORD_COUNT_DELAY_MS } from "./wordCount";

// The whole way from a real editor's selection to the button's text.

const open = editorsForTests();

beforeEach(() => {
  stubLayout();
  setLocale("en");
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

async function counted(markdown: string, word: string) {
  const { editor, view } = await open(markdown);
  const documents = createDocumentStore();
  const id = documents.getState().newDoc();
  const wordCount = createWordCount({
    documents,
    prefs: createStore(() => ({ wordCount: true })),
    statsOf: (doc) => (doc === id ? editor.textStats() : null),
    selectionEvents: null,
  });
  const stop = wordCount.start();
  const from = posOf(view, word);
  select(view, from, from + word.length);
  wordCount.changed(id);
  vi.advanceTimersByTime(WORD_COUNT_DELAY_MS);
  stop();
  return wordCountText(wordCount.store.getState().stats!, String);
}

describe("the word count of a selection in the editor", () => {
  it("of the one word of a document uses the one form", async () => {
    expect(await counted("Hello\n", "Hello")).toBe("1 of 1 word");
  });

  it("of one word of three uses the form of the document's count", async () => {
    expect(await counted("one two three\n", "two")).toBe("1 of 3 words");
  });

  it("inside a word counts that word once", async () => {
    expect(await counted("one two three\n", "hre")).toBe("1 of 3 words");
  });
});
