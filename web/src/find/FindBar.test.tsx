import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createDocumentStore } from "../documents/documentStore";
import { setLocale } from "../i18n";
import { FindBar } from "./FindBar";
import { createFindController, type EditorSearch, type FindStatus } from "./findController";
import { createImeGuard } from "./imeGuard";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("the input-method guard", () => {
  const key = (k: string, keyCode = 0, isComposing = false) => ({ key: k, keyCode, nativeEvent: { isComposing } });

  it("ignores keys while composing and the first Enter or Escape within 500 ms after", () => {
    let now = 1000;
    const guard = createImeGuard(() => now);
    expect(guard.ignores(key("a", 65, true))).toBe(true);
    expect(guard.ignores(key("Enter", 229))).toBe(true);
    guard.onCompositionEnd();
    now += 499;
    expect(guard.ignores(key("a", 65))).toBe(false);
    expect(guard.ignores(key("Enter", 13))).toBe(true);
    expect(guard.ignores(key("Enter", 13))).toBe(false);
    guard.onCompositionEnd();
    now += 500;
    expect(guard.ignores(key("Escape", 27))).toBe(false);
  });
});

describe("the bar", () => {
  let root: Root;
  let host: HTMLElement;
  let total: number;
  let search: { [K in keyof EditorSearch]: ReturnType<typeof vi.fn> };

  beforeEach(() => {
    setLocale("en");
    host = document.body.appendChild(document.createElement("div"));
    root = createRoot(host);
    total = 2;
    const status = (): FindStatus => ({ current: total > 0 ? 1 : 0, total });
    search = {
      setQuery: vi.fn(status),
      next: vi.fn(status),
      prev: vi.fn(status),
      replace: vi.fn(status),
      replaceAll: vi.fn(() => {
        total = 0;
        return status();
      }),
      clear: vi.fn(),
      status: vi.fn(status),
      selectionText: vi.fn(() => ""),
    };
  });

  afterEach(() => {
    act(() => root.unmount());
    host.remove();
  });

  function open(kind: "find" | "replace") {
    const documents = createDocumentStore();
    const id = documents.getState().newDoc();
    documents.getState().setActive(id);
    const focus = vi.fn();
    const find = createFindController({ documents, editorOf: () => ({ search: search as unknown as EditorSearch, focus }) });
    act(() => root.render(<FindBar find={find} />));
    act(() => find.menu(kind));
    return { find, focus };
  }

  const field = (cls: string) => host.querySelector<HTMLInputElement>(`.${cls}`)!;
  const press = (el: Element, key: string, init: KeyboardEventInit = {}) =>
    act(() => {
      el.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init }));
    });
  const type = (el: HTMLInputElement, value: string) =>
    act(() => {
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      setter.call(el, value);
      el.dispatchEvent(new Event("input", { bubbles: true }));
    });

  it("takes the focus when opened and leaves the Enter that commits a candidate to the input method", () => {
    open("find");
    const query = field("find-query");
    expect(document.activeElement).toBe(query);
    type(query, "日本");
    act(() => {
      query.dispatchEvent(new CompositionEvent("compositionend", { bubbles: true, data: "日本" }));
    });
    press(query, "Enter");
    expect(search.next).not.toHaveBeenCalled();
    press(query, "Enter");
    expect(search.next).toHaveBeenCalledTimes(1);
    press(query, "Enter", { shiftKey: true });
    expect(search.prev).toHaveBeenCalledTimes(1);
    press(query, "Enter", { keyCode: 229 } as KeyboardEventInit);
    expect(search.next).toHaveBeenCalledTimes(1);
  });

  it("replaces on Enter in the replacement field, disables its buttons without matches, and closes on Escape", () => {
    const { focus } = open("replace");
    type(field("find-query"), "foo");
    const replacement = field("find-replacement");
    type(replacement, "bar");
    press(replacement, "Enter");
    expect(search.replace).toHaveBeenCalledWith("bar");
    const replaceAll = host.querySelector<HTMLButtonElement>(".find-replace-all")!;
    act(() => replaceAll.click());
    expect(search.replaceAll).toHaveBeenCalledWith("bar");
    expect(host.querySelector(".find-count")?.textContent).toBe("No results");
    expect(replaceAll.disabled).toBe(true);
    expect(host.querySelector<HTMLButtonElement>(".find-replace")!.disabled).toBe(true);
    press(replacement, "Escape");
    expect(host.querySelector(".find-bar")).toBeNull();
    expect(search.clear).toHaveBeenCalledWith(true);
    expect(focus).toHaveBeenCalled();
  });
});
