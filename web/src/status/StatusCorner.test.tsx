import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createStore, type StoreApi } from "zustand/vanilla";
import { createViewPrefs, type ViewPrefs } from "../appearance/viewPrefs";
import { createDocumentStore, type DocumentStore } from "../documents/documentStore";
import type { TextCounts, TextStats } from "../editor/stats/textStats";
import { setLocale } from "../i18n";
import { StatusCorner } from "./StatusCorner";
import type { WordCountState } from "./wordCount";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLElement;
let root: Root;
let documents: DocumentStore;
let prefs: ViewPrefs;
let counts: StoreApi<WordCountState>;
let leaveSource: ReturnType<typeof vi.fn<(id: string) => void>>;

const words = (n: number): TextCounts => ({ words: n, charsNoSpace: n * 5, charsWithSpace: n * 6, paragraphs: Math.ceil(n / 100) });
const show = (doc: number, selected: number | null = null) =>
  act(() => counts.setState({ stats: { doc: words(doc), selection: selected === null ? null : words(selected) } satisfies TextStats }));

beforeEach(() => {
  setLocale("en");
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  documents = createDocumentStore();
  documents.getState().newDoc();
  prefs = createViewPrefs({ storage: null });
  prefs.set("wordCount", true);
  counts = createStore<WordCountState>()(() => ({ stats: null }));
  leaveSource = vi.fn();
  act(() => root.render(<StatusCorner documents={documents} prefs={prefs} wordCount={{ store: counts }} leaveSource={leaveSource} />));
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  setLocale("en");
});

const button = () => container.querySelector<HTMLButtonElement>(".word-count-button");
const panel = () => container.querySelector<HTMLElement>('[role="dialog"]');
const pills = () =>
  [...container.querySelectorAll<HTMLElement>(".status-modes .mode-pill")].map((p) => ({
    text: p.textContent,
    title: p.title || null,
    label: p.getAttribute("aria-label"),
  }));

function press(target: Element): MouseEvent {
  const event = new MouseEvent("mousedown", { bubbles: true, cancelable: true, button: 0 });
  act(() => void target.dispatchEvent(event));
  return event;
}
const click = (target: HTMLElement) => act(() => target.click());
const panelRows = () => [...(panel()?.querySelectorAll(".word-count-row") ?? [])].map((row) => row.textContent);

describe("the word count", () => {
  it.each([
    [1, null, "1 word"],
    [3, null, "3 words"],
    [1, 1, "1 of 1 word"],
    [3, 1, "1 of 3 words"],
    [12345, 1200, "1,200 of 12,345 words"],
  ])("of %i words with %s selected reads “%s”", (doc, selected, text) => {
    show(doc, selected);
    expect(button()?.textContent).toBe(text);
  });

  it("writes its numbers as the interface language does", () => {
    setLocale("de");
    show(12345);
    expect(button()?.textContent).toBe("12.345 Wörter");
  });

  it("shows nothing while off or before there are counts", () => {
    expect(container.querySelector(".status-corner")).toBeNull();
    show(5);
    expect(button()).not.toBeNull();
    act(() => prefs.set("wordCount", false));
    expect(container.querySelector(".status-corner")).toBeNull();
  });

  it.each([
    [299, "Less than a minute"],
    [450, "About 2 minutes"],
    [300, "About 1 minute"],
  ])("reads %i words in “%s” in its panel", (n, time) => {
    show(n);
    click(button()!);
    expect(panel()?.getAttribute("aria-label")).toBe("Word Count");
    expect(panelRows().at(-1)).toBe(`Reading time${time}`);
  });

  it("lists the document's counts", () => {
    show(1500, 2);
    click(button()!);
    expect(panelRows()).toEqual([
      "Words1,500",
      "Characters (no spaces)7,500",
      "Characters (with spaces)9,000",
      "Paragraphs15",
      "Reading timeAbout 5 minutes",
    ]);
  });

  it("closes its panel on a press outside, on Escape and on a second click, and never takes the focus", () => {
    const editor = document.createElement("div");
    editor.contentEditable = "true";
    editor.tabIndex = 0;
    document.body.append(editor);
    editor.focus();
    show(10);

    expect(press(button()!).defaultPrevented).toBe(true);
    click(button()!);
    expect(panel()).not.toBeNull();
    expect(press(panel()!).defaultPrevented).toBe(true);
    expect(panel()).not.toBeNull();
    expect(document.activeElement).toBe(editor);

    press(editor);
    expect(panel()).toBeNull();

    click(button()!);
    act(() => void document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    expect(panel()).toBeNull();

    click(button()!);
    click(button()!);
    expect(panel()).toBeNull();
    editor.remove();
  });
});

describe("the mode pills", () => {
  it("show the modes that are on, each leaving its mode when clicked", () => {
    const id = documents.getState().activeId!;
    act(() => {
      documents.getState().enterSource(id, "text");
      prefs.set("focusMode", true);
      prefs.set("typewriter", true);
    });
    expect(pills()).toEqual([
      { text: "Source Mode", title: "Source Code Mode (Ctrl+/) · Click to exit", label: "Exit Source Code Mode" },
      { text: "Focus Mode", title: "Focus Mode (F8) · Click to exit", label: "Exit Focus Mode" },
      { text: "Typewriter Mode", title: "Typewriter Mode (F9) · Click to exit", label: "Exit Typewriter Mode" },
    ]);
    const [source, focus, typewriter] = container.querySelectorAll<HTMLElement>(".status-modes .mode-pill");
    expect(press(focus!).defaultPrevented).toBe(true);
    click(focus!);
    expect(prefs.store.getState().focusMode).toBe(false);
    click(typewriter!);
    expect(prefs.store.getState().typewriter).toBe(false);
    click(source!);
    expect(leaveSource).toHaveBeenCalledWith(id);
  });

  it("show a plain-text document's mode as a pill that does nothing", () => {
    act(() => void documents.getState().openDoc("/d/list.txt", "milk\n"));
    expect(pills()).toEqual([{ text: "Plain Text Mode", title: null, label: null }]);
    expect(container.querySelector(".status-modes .mode-pill")?.tagName).toBe("SPAN");
  });
});
