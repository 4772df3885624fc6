import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setLocale } from "../i18n/translate";
import { RenameField, type CommitVia } from "./RenameField";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLElement;
let root: Root;
let commits: Array<[string, CommitVia]>;
let answers: Array<Promise<boolean> | boolean>;
let cancels: number;
let windowFocused: boolean;
let outside: string[];

beforeEach(() => {
  setLocale("en");
  commits = [];
  answers = [];
  cancels = 0;
  windowFocused = true;
  outside = [];
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  vi.spyOn(document, "hasFocus").mockImplementation(() => windowFocused);
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  vi.restoreAllMocks();
  setLocale("zh");
});

function show(name: string, isDir = false): HTMLInputElement {
  const heard = (what: string) => () => outside.push(what);
  act(() =>
    root.render(
      <div onMouseDown={heard("mousedown")} onClick={heard("click")} onContextMenu={heard("contextmenu")} onKeyDown={heard("keydown")}>
        <RenameField
          name={name}
          isDir={isDir}
          onCommit={async (value, via) => {
            commits.push([value, via]);
            return answers.shift() ?? true;
          }}
          onCancel={() => (cancels += 1)}
        />
      </div>,
    ),
  );
  return container.querySelector<HTMLInputElement>("input.tree-rename")!;
}

async function press(field: HTMLElement, key: string, init: KeyboardEventInit = {}): Promise<KeyboardEvent> {
  const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init });
  await act(async () => {
    field.dispatchEvent(event);
  });
  return event;
}

/** Moves the focus to another element of the page. */
async function leave(): Promise<void> {
  const other = document.createElement("button");
  container.append(other);
  await act(async () => other.focus());
  other.remove();
}

const selected = (field: HTMLInputElement) => field.value.slice(field.selectionStart ?? 0, field.selectionEnd ?? 0);

it("is a labelled text field holding the name, with the writing aids off", () => {
  const field = show("Plan.md");
  expect(field.value).toBe("Plan.md");
  expect(field.getAttribute("aria-label")).toBe("New name");
  expect(["spellcheck", "autocomplete", "autocorrect", "autocapitalize"].map((attribute) => field.getAttribute(attribute))).toEqual([
    "false",
    "off",
    "off",
    "off",
  ]);
});

it.each([
  ["a file: its name before the extension", "Plan.md", false, "Plan"],
  ["a name starting with its only dot: all of it", ".env", false, ".env"],
  ["a name with several dots: up to the last", "a.b.md", false, "a.b"],
  ["a name without a dot: all of it", "README", false, "README"],
  ["a folder: all of it", "v1.2", true, "v1.2"],
])("takes the focus and selects %s", (_name, name, isDir, stem) => {
  const field = show(name, isDir);
  expect(document.activeElement).toBe(field);
  expect(field.selectionStart).toBe(0);
  expect(selected(field)).toBe(stem);
});

describe("committing", () => {
  it("Enter commits the typed name", async () => {
    const field = show("Plan.md");
    field.value = "Goals.md";
    const event = await press(field, "Enter");
    expect(commits).toEqual([["Goals.md", "enter"]]);
    expect(event.defaultPrevented).toBe(true);
  });

  it("a refused commit takes the focus back and selects the stem of the typed name; the field stays usable", async () => {
    let refuse = (_answer: boolean) => {};
    answers = [new Promise((resolve) => (refuse = resolve)), true];
    const field = show("Plan.md");
    field.value = "Taken name.md";
    await press(field, "Enter");
    // Leaving while the answer is pending is no second commit.
    await leave();
    expect(document.activeElement).not.toBe(field);
    await act(async () => refuse(false));
    expect(commits).toEqual([["Taken name.md", "enter"]]);
    expect(document.activeElement).toBe(field);
    expect(selected(field)).toBe("Taken name");
    await press(field, "Enter");
    expect(commits).toHaveLength(2);
  });

  it.each([
    ["while the window keeps the focus commits", true, [["Plan.md", "blur"]]],
    ["to another window does nothing", false, []],
  ])("leaving the field %s", async (_name, focused, expected) => {
    show("Plan.md");
    windowFocused = focused;
    await leave();
    expect(commits).toEqual(expected);
  });

  it("after a commit that finished, Enter and leaving do nothing", async () => {
    const field = show("Plan.md");
    await press(field, "Enter");
    await press(field, "Enter");
    await leave();
    expect(commits).toEqual([["Plan.md", "enter"]]);
  });

  it.each([
    ["composing", { isComposing: true }],
    ["an input method's key", { keyCode: 229 }],
  ])("Enter while %s is left to the input method", async (_name, init) => {
    const field = show("Plan.md");
    const event = await press(field, "Enter", init);
    expect(commits).toEqual([]);
    expect(event.defaultPrevented).toBe(false);
  });
});

it("Escape cancels and goes no further", async () => {
  const later = vi.fn();
  document.addEventListener("keydown", later);
  const field = show("Plan.md");
  const event = await press(field, "Escape");
  document.removeEventListener("keydown", later);
  expect(cancels).toBe(1);
  expect(event.defaultPrevented).toBe(true);
  expect(later).not.toHaveBeenCalled();
  expect(outside).toEqual([]);
  expect(commits).toEqual([]);
});

it("presses, clicks and context menus inside the field stay inside", () => {
  const field = show("Plan.md");
  act(() => {
    for (const type of ["mousedown", "click", "contextmenu"]) {
      field.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true }));
    }
  });
  expect(outside).toEqual([]);
});
