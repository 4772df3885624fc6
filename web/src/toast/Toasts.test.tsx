import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setLocale } from "../i18n";
import { Toasts } from "./Toasts";
import { createToastStore, type ToastStore } from "./toastStore";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLElement;
let root: Root;
let store: ToastStore;

beforeEach(() => {
  vi.useFakeTimers();
  setLocale("en");
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  store = createToastStore();
  act(() => root.render(<Toasts store={store} />));
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  vi.useRealTimers();
});

const toastEl = () => container.querySelector<HTMLElement>(".toast");
const shown = () => [...container.querySelectorAll(".toast-message")].map((e) => e.textContent);
const advance = (ms: number) => act(() => vi.advanceTimersByTime(ms));

function press(el: Element, button = 0): MouseEvent {
  const event = new MouseEvent("mousedown", { bubbles: true, cancelable: true, button });
  act(() => el.dispatchEvent(event));
  return event;
}

function click(el: Element, detail: number) {
  act(() => el.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, detail })));
}

it("renders a polite status region with each toast's message and a labelled close button", () => {
  act(() => void store.push("Saved"));
  const region = container.querySelector(".toasts");
  expect(region?.getAttribute("role")).toBe("status");
  expect(region?.getAttribute("aria-live")).toBe("polite");
  expect(shown()).toEqual(["Saved"]);
  expect(container.querySelector(".toast-close")?.getAttribute("aria-label")).toBe("Dismiss");
});

it("is raised while the status corner shows something", () => {
  act(() => root.render(<Toasts store={store} raised />));
  expect(container.querySelector(".toasts")?.classList.contains("raised")).toBe(true);
});

describe("holding", () => {
  it("keeps a toast under the pointer, and lets it go six seconds after the pointer leaves", () => {
    act(() => void store.push("Saved"));
    act(() => toastEl()!.dispatchEvent(new MouseEvent("mouseover", { bubbles: true, relatedTarget: document.body })));
    advance(60_000);
    expect(shown()).toEqual(["Saved"]);
    act(() => toastEl()!.dispatchEvent(new MouseEvent("mouseout", { bubbles: true, relatedTarget: document.body })));
    advance(5_999);
    expect(shown()).toEqual(["Saved"]);
    advance(1);
    expect(shown()).toEqual([]);
  });

  it("keeps a toast while the keyboard focus is inside it, also when moving between its buttons", () => {
    const outside = document.createElement("button");
    document.body.append(outside);
    act(() => void store.push("Exported", { label: "Show", run: () => {} }));
    const [actionButton, closeButton] = [...toastEl()!.querySelectorAll("button")];
    act(() => actionButton!.focus());
    act(() => closeButton!.focus());
    advance(60_000);
    expect(shown()).toEqual(["Exported"]);
    act(() => outside.focus());
    advance(12_000);
    expect(shown()).toEqual([]);
    outside.remove();
  });
});

describe("buttons", () => {
  it("the close button acts on the primary press without taking the focus", () => {
    act(() => void store.push("Saved"));
    const close = container.querySelector(".toast-close")!;
    expect(press(close, 2).defaultPrevented).toBe(false);
    expect(shown()).toEqual(["Saved"]);
    expect(press(close).defaultPrevented).toBe(true);
    expect(shown()).toEqual([]);
  });

  it("the action button dismisses the toast first, then runs the action, once per mouse click", () => {
    const stillListed: boolean[] = [];
    act(() => void store.push("Exported", { label: "Show", run: () => stillListed.push(store.getState().toasts.length > 0) }));
    const button = container.querySelector(".toast-action")!;
    press(button);
    click(button, 1);
    expect(stillListed).toEqual([false]);
    expect(shown()).toEqual([]);
  });

  it("acts on keyboard activation", () => {
    const run = vi.fn();
    act(() => void store.push("Exported", { label: "Show", run }));
    click(container.querySelector(".toast-action")!, 0);
    expect(run).toHaveBeenCalledTimes(1);
    expect(shown()).toEqual([]);
  });

  it("closing a task toast by its × runs the task's close callback", () => {
    const onClose = vi.fn();
    act(() => void store.task("Fetching", undefined, onClose));
    press(container.querySelector(".toast-close")!);
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
