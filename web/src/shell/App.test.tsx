import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { setLocale } from "../i18n";
import type { NativeIpc } from "../ipc/bridge";
import { App } from "./App";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLElement;
let root: Root;

beforeEach(() => {
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  delete window.__QUELNOR_IPC__;
});

function injectSystemInfo(outcome: () => Promise<unknown>) {
  const invoke = vi.fn<NativeIpc["invoke"]>(outcome);
  window.__QUELNOR_IPC__ = { invoke, invokeRaw: vi.fn(), invokeBytes: vi.fn(), listen: vi.fn() };
  return invoke;
}

const cases: Array<[string, (() => Promise<unknown>) | null, string]> = [
  ["the native reply as os/arch", () => Promise.resolve({ os: "6.1.0", arch: "x86_64" }), "6.1.0/x86_64"],
  ["a string rejection", () => Promise.reject("Command system_info not found"), "error: Command system_info not found"],
  ["an error record", () => Promise.reject({ code: "io", detail: "uname failed" }), "error: io: uname failed"],
  ["a missing bridge", null, "error: IPC bridge unavailable"],
];

it.each(cases)("#bridge-status shows %s", async (_name, outcome, expected) => {
  const spy = outcome ? injectSystemInfo(outcome) : null;
  setLocale("de");

  await act(async () => root.render(<App />));

  expect(container.querySelector("#app-title")?.textContent).toBe("Quelnor");
  expect(container.querySelector("#boot-status")?.textContent).toBe("de");
  expect(container.querySelector("#bridge-status")?.textContent).toBe(expected);
  if (spy) expect(spy).toHaveBeenCalledWith("system_info", {});
});
