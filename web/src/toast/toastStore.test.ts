import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setLocale } from "../i18n";
import { createToastStore, pushError, type ToastStore } from "./toastStore";

let store: ToastStore;
const messages = () => store.getState().toasts.map((t) => t.message);
const action = { label: "Undo", run: () => {} };

beforeEach(() => {
  vi.useFakeTimers();
  store = createToastStore();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("push", () => {
  it("numbers toasts from 1 and keeps them in the order pushed", () => {
    expect([store.push("a"), store.push("b", action)]).toEqual([1, 2]);
    store.progress("c");
    expect(store.getState().toasts.map((t) => [t.id, t.message])).toEqual([
      [1, "a"],
      [2, "b"],
      [3, "c"],
    ]);
  });

  it("shows the same error pushed three times within six seconds once, until six seconds after the last push", () => {
    const id = store.push("Disk full");
    vi.advanceTimersByTime(2_000);
    expect(store.push("Disk full")).toBe(id);
    vi.advanceTimersByTime(2_000);
    expect(store.push("Disk full")).toBe(id);
    expect(messages()).toEqual(["Disk full"]);
    vi.advanceTimersByTime(5_999);
    expect(messages()).toEqual(["Disk full"]);
    vi.advanceTimersByTime(1);
    expect(messages()).toEqual([]);
  });

  // What the earlier toast is decides whether a push of the same text merges into it.
  it.each([
    ["a plain toast of the same text", (s: ToastStore) => s.push("x"), true],
    ["a toast of another text", (s: ToastStore) => s.push("y"), false],
    ["a toast of the same text with an action", (s: ToastStore) => s.push("x", action), false],
    ["a progress toast of the same text", (s: ToastStore) => void s.progress("x"), false],
    ["a task toast of the same text", (s: ToastStore) => void s.task("x"), false],
  ])("after %s: merged = %s", (_name, first, merged) => {
    first(store);
    store.push("x");
    expect(store.getState().toasts.length).toBe(merged ? 1 : 2);
  });

  it("never merges a push that carries an action", () => {
    store.push("x", action);
    store.push("x", action);
    expect(messages()).toEqual(["x", "x"]);
  });

  it("pushes a fresh toast once the earlier one of the same text is gone", () => {
    const first = store.push("x");
    vi.advanceTimersByTime(6_000);
    expect(store.push("x")).not.toBe(first);
  });

  it.each([
    ["without an action", undefined, 6_000],
    ["with an action", action, 12_000],
  ])("dismisses a toast %s after %i ms", (_name, withAction, ms) => {
    store.push("x", withAction);
    vi.advanceTimersByTime(ms - 1);
    expect(messages()).toEqual(["x"]);
    vi.advanceTimersByTime(1);
    expect(messages()).toEqual([]);
  });
});

describe("hold and release", () => {
  it.each([
    ["without an action", undefined, 6_000],
    ["with an action", action, 12_000],
  ])("a toast %s held for a minute stays, and goes %i ms after the release", (_name, withAction, ms) => {
    const id = store.push("x", withAction);
    vi.advanceTimersByTime(5_000);
    store.hold(id);
    vi.advanceTimersByTime(60_000);
    expect(messages()).toEqual(["x"]);
    store.release(id);
    vi.advanceTimersByTime(ms - 1);
    expect(messages()).toEqual(["x"]);
    vi.advanceTimersByTime(1);
    expect(messages()).toEqual([]);
  });

  it("counts holds: pointer and focus together need two releases", () => {
    const id = store.push("x");
    store.hold(id);
    store.hold(id);
    store.release(id);
    vi.advanceTimersByTime(60_000);
    expect(messages()).toEqual(["x"]);
    store.release(id);
    vi.advanceTimersByTime(6_000);
    expect(messages()).toEqual([]);
  });

  it("a repeat pushed while held does not restart the timer; the release does", () => {
    const id = store.push("x");
    store.hold(id);
    store.push("x");
    vi.advanceTimersByTime(60_000);
    expect(messages()).toEqual(["x"]);
    store.release(id);
    vi.advanceTimersByTime(6_000);
    expect(messages()).toEqual([]);
  });

  it("ignores a release without a hold, and a hold of a toast no longer shown", () => {
    const id = store.push("x");
    vi.advanceTimersByTime(3_000);
    store.release(id);
    vi.advanceTimersByTime(3_000);
    expect(messages()).toEqual([]);
    store.hold(id);
    store.release(id);
    expect(messages()).toEqual([]);
  });

  it("releasing a progress toast starts no timer", () => {
    store.progress("Exporting…");
    const [toast] = store.getState().toasts;
    store.hold(toast!.id);
    store.release(toast!.id);
    vi.advanceTimersByTime(60_000);
    expect(messages()).toEqual(["Exporting…"]);
  });
});

describe("progress and task toasts", () => {
  it("a progress toast stays until its closer runs", () => {
    const close = store.progress("Exporting…");
    vi.advanceTimersByTime(600_000);
    expect(messages()).toEqual(["Exporting…"]);
    close();
    expect(messages()).toEqual([]);
  });

  it("update replaces the message while shown and does nothing afterwards", () => {
    const task = store.task("Importing 1 of 3");
    task.update("Importing 2 of 3");
    expect(messages()).toEqual(["Importing 2 of 3"]);
    task.close();
    task.update("Importing 3 of 3");
    expect(messages()).toEqual([]);
  });

  it.each([
    ["closed by the user (dismiss)", (s: ToastStore, id: number) => s.dismiss(id), 1],
    ["closed by its owner", (_s: ToastStore, _id: number, close: () => void) => close(), 0],
  ])("the close callback of a task %s runs %i time(s)", (_name, closeIt, calls) => {
    const onClose = vi.fn();
    const task = store.task("Fetching", undefined, onClose);
    const id = store.getState().toasts[0]!.id;
    closeIt(store, id, () => task.close());
    store.dismiss(id);
    task.close();
    expect(messages()).toEqual([]);
    expect(onClose).toHaveBeenCalledTimes(calls);
  });
});

it("pushError shows the dictionary text of an IPC failure", () => {
  setLocale("en");
  pushError(store, { code: "clipboard-failed" });
  expect(messages()).toEqual(["Couldn’t copy to the clipboard"]);
});
