import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { setLocale } from "../i18n";
import { forwardToastEvents, requestToast, TOAST_EVENT } from "./toastEvent";
import { createToastStore, type ToastStore } from "./toastStore";

let store: ToastStore;
let stop: () => void;
const messages = () => store.getState().toasts.map((t) => t.message);

beforeEach(() => {
  vi.useFakeTimers();
  setLocale("en");
  store = createToastStore();
  stop = forwardToastEvents(store);
});

afterEach(() => {
  stop();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

it("turns a window event carrying a dictionary key into a toast with the key's text", () => {
  requestToast("toast.dismiss");
  expect(messages()).toEqual(["Dismiss"]);
});

it("merges repeated events like repeated pushes", () => {
  requestToast("viewer.open");
  vi.advanceTimersByTime(4_000);
  requestToast("viewer.open");
  vi.advanceTimersByTime(4_000);
  expect(messages()).toEqual(["View larger"]);
});

it("ignores an event without a key, and stops forwarding once unsubscribed", () => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
  window.dispatchEvent(new CustomEvent(TOAST_EVENT, { detail: { key: "toast.dismiss" } }));
  window.dispatchEvent(new CustomEvent(TOAST_EVENT));
  stop();
  requestToast("toast.dismiss");
  expect(messages()).toEqual([]);
});
