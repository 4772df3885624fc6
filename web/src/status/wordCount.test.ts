import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createStore, type StoreApi } from "zustand/vanilla";
import { createDocumentStore, type DocumentStore } from "../documents/documentStore";
import type { TextStats } from "../editor/stats/textStats";
import { createWordCount, WORD_COUNT_DELAY_MS, type WordCount } from "./wordCount";

const stats = (words: number, selected: number | null = null): TextStats => ({
  doc: { words, charsNoSpace: words * 4, charsWithSpace: words * 5, paragraphs: 1 },
  selection: selected === null ? null : { words: selected, charsNoSpace: selected * 4, charsWithSpace: selected * 5, paragraphs: 1 },
});

let documents: DocumentStore;
let prefs: StoreApi<{ wordCount: boolean }>;
/** What each document's editor would count now; absent while it has no editor. */
let counts: Map<string, TextStats>;
let statsOf: ReturnType<typeof vi.fn<(id: string) => TextStats | null>>;
let selection: EventTarget;
let wordCount: WordCount;
let stop: () => void;
let a: string;
let b: string;

beforeEach(() => {
  vi.useFakeTimers();
  documents = createDocumentStore();
  a = documents.getState().newDoc();
  b = documents.getState().newDoc();
  documents.getState().setActive(a);
  prefs = createStore<{ wordCount: boolean }>()(() => ({ wordCount: true }));
  counts = new Map([
    [a, stats(10)],
    [b, stats(20)],
  ]);
  statsOf = vi.fn((id: string) => counts.get(id) ?? null);
  selection = new EventTarget();
  wordCount = createWordCount({ documents, prefs, statsOf, selectionEvents: selection as Document });
});

afterEach(() => {
  stop?.();
  vi.useRealTimers();
});

const shown = () => wordCount.store.getState().stats?.doc.words ?? null;

describe("the status corner's counts", () => {
  it("reads at start, then 300 ms after the last of several edits, once", () => {
    stop = wordCount.start();
    expect(shown()).toBe(10);
    statsOf.mockClear();

    counts.set(a, stats(11));
    wordCount.changed(a);
    vi.advanceTimersByTime(200);
    counts.set(a, stats(12));
    wordCount.changed(a);
    vi.advanceTimersByTime(WORD_COUNT_DELAY_MS - 1);
    expect(statsOf).not.toHaveBeenCalled();
    expect(shown()).toBe(10);
    vi.advanceTimersByTime(1);
    expect(statsOf).toHaveBeenCalledTimes(1);
    expect(shown()).toBe(12);
  });

  it("reads at once when the active document changes, and ignores edits of other documents", () => {
    stop = wordCount.start();
    documents.getState().setActive(b);
    expect(shown()).toBe(20);
    statsOf.mockClear();
    wordCount.changed(a);
    vi.advanceTimersByTime(1000);
    expect(statsOf).not.toHaveBeenCalled();
  });

  it("reads nothing while off and at once when switched on", () => {
    prefs.setState({ wordCount: false });
    stop = wordCount.start();
    wordCount.changed(a);
    selection.dispatchEvent(new Event("selectionchange"));
    documents.getState().setActive(b);
    vi.advanceTimersByTime(1000);
    expect(statsOf).not.toHaveBeenCalled();
    expect(wordCount.store.getState().stats).toBeNull();

    prefs.setState({ wordCount: true });
    expect(shown()).toBe(20);

    // Switched off with a read pending: the read never comes.
    statsOf.mockClear();
    wordCount.changed(b);
    prefs.setState({ wordCount: false });
    vi.advanceTimersByTime(1000);
    expect(statsOf).not.toHaveBeenCalled();
    expect(wordCount.store.getState().stats).toBeNull();
  });

  it("reads a selection change after the same pause", () => {
    stop = wordCount.start();
    counts.set(a, stats(10, 1));
    selection.dispatchEvent(new Event("selectionchange"));
    expect(wordCount.store.getState().stats?.selection).toBeNull();
    vi.advanceTimersByTime(WORD_COUNT_DELAY_MS);
    expect(wordCount.store.getState().stats?.selection?.words).toBe(1);
  });

  it("leaves the store alone when the figures are the same", () => {
    stop = wordCount.start();
    const listener = vi.fn();
    wordCount.store.subscribe(listener);
    counts.set(a, stats(10));
    wordCount.changed(a);
    vi.advanceTimersByTime(WORD_COUNT_DELAY_MS);
    expect(statsOf).toHaveBeenCalledTimes(2);
    expect(listener).not.toHaveBeenCalled();
  });

  it("asks an editor still being built again until it can count", () => {
    counts.delete(b);
    stop = wordCount.start();
    documents.getState().setActive(b);
    expect(wordCount.store.getState().stats).toBeNull();
    vi.advanceTimersByTime(WORD_COUNT_DELAY_MS);
    expect(wordCount.store.getState().stats).toBeNull();
    counts.set(b, stats(7));
    vi.advanceTimersByTime(WORD_COUNT_DELAY_MS);
    expect(shown()).toBe(7);
    // Once it counts, nothing more is asked until something changes.
    statsOf.mockClear();
    vi.advanceTimersByTime(10 * WORD_COUNT_DELAY_MS);
    expect(statsOf).not.toHaveBeenCalled();
  });

  it("keeps the figures while the editor of the same document changes (source mode)", () => {
    stop = wordCount.start();
    counts.delete(a);
    documents.getState().enterSource(a, "text");
    expect(shown()).toBe(10);
    counts.set(a, stats(9));
    vi.advanceTimersByTime(WORD_COUNT_DELAY_MS);
    expect(shown()).toBe(9);
  });

  it("stops reading when stopped", () => {
    stop = wordCount.start();
    statsOf.mockClear();
    wordCount.changed(a);
    stop();
    selection.dispatchEvent(new Event("selectionchange"));
    vi.advanceTimersByTime(1000);
    expect(statsOf).not.toHaveBeenCalled();
  });
});
