import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setLocale } from "../i18n";
import { CrashBoundary, describeCrash } from "./CrashBoundary";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLElement;
let root: Root;
let consoleError: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  vi.restoreAllMocks();
});

function Thrower({ value }: { value: unknown }): never {
  throw value;
}

function renderThrowing(value: unknown, reload = vi.fn()) {
  act(() =>
    root.render(
      <CrashBoundary reload={reload}>
        <Thrower value={value} />
      </CrashBoundary>,
    ),
  );
  const q = (selector: string) => container.querySelector(selector);
  return { q, reload };
}

describe("describeCrash", () => {
  const noStack = new RangeError("index 9");
  noStack.stack = undefined;
  const cases: Array<[string, unknown, string, boolean]> = [
    ["an Error: name, colon, message; its stack as details", new TypeError("x is undefined"), "TypeError: x is undefined", true],
    ["an Error without stack has no details", noStack, "RangeError: index 9", false],
    ["a thrown string as it is", "plain failure", "plain failure", false],
    ["a thrown number", 42, "42", false],
  ];
  it.each(cases)("%s", (_name, thrown, message, hasDetails) => {
    const described = describeCrash(thrown);
    expect(described.message).toBe(message);
    expect(described.details !== "").toBe(hasDetails);
  });
});

describe("CrashBoundary", () => {
  it("renders its children while healthy", () => {
    act(() =>
      root.render(
        <CrashBoundary>
          <p id="ok">fine</p>
        </CrashBoundary>,
      ),
    );
    expect(container.querySelector("#ok")?.textContent).toBe("fine");
    expect(container.querySelector(".crash-screen")).toBeNull();
  });

  it("shows the crash screen in the current language, with details, and reloads on the button", () => {
    setLocale("de");
    const error = new Error("boom");
    const { q, reload } = renderThrowing(error);

    expect(q(".crash-screen")?.getAttribute("role")).toBe("alert");
    expect(q(".crash-title")?.textContent).toBe("Etwas ist schiefgelaufen");
    expect(q(".crash-hint")?.textContent).toContain("Neuladen");
    expect(q(".crash-message")?.textContent).toBe("Error: boom");
    expect(q(".crash-details summary")?.textContent).toBe("Details");
    expect(q(".crash-details pre")?.textContent).toBe(error.stack);
    expect(q(".crash-reload")?.textContent).toBe("Neu laden");

    act(() => (q(".crash-reload") as HTMLButtonElement).click());
    expect(reload).toHaveBeenCalledTimes(1);
    expect(consoleError.mock.calls.some((c: unknown[]) => c[0] === "[quelnor] render crash" && c[1] === error)).toBe(true);
  });

  it("leaves out the details block when there is no stack", () => {
    setLocale("ja");
    const { q } = renderThrowing("not an Error");
    expect(q(".crash-title")?.textContent).toBe("問題が発生しました");
    expect(q(".crash-message")?.textContent).toBe("not an Error");
    expect(q(".crash-details")).toBeNull();
  });

  it.each([[null], [undefined]])("treats a thrown %s as an error with the message unknown", (value) => {
    setLocale("en");
    const { q } = renderThrowing(value);
    expect(q(".crash-message")?.textContent).toBe("Error: unknown");
  });
});
