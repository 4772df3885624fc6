import { afterEach, describe, expect, it, vi } from "vitest";
import type { FormatCommand, FormatSnapshot } from "../editor/commands/formatCommand";
import { createFormatPainter, type FormatPainterDeps } from "./formatPainter";

const BOLD: FormatSnapshot = { marks: [{ name: "strong", attrs: { marker: "*" } }] };

function setup() {
  document.body.innerHTML = '<section id="a"><p>text</p></section><section id="b"><p>other</p></section><input id="field">';
  const runs: [string, FormatCommand][] = [];
  const listeners = new Set<() => void>();
  let active: string | null = "a";
  let menuOpen = false;
  const editorOf = (id: string) => ({ copyFormat: () => BOLD, run: (command: FormatCommand) => (runs.push([id, command]), true) });
  const deps: FormatPainterDeps = {
    activeId: () => active,
    onActiveChange: (listener) => (listeners.add(listener), () => listeners.delete(listener)),
    editorOf,
    paneOf: (id) => document.getElementById(id),
    menuOpen: () => menuOpen,
    isBlocked: () => false,
  };
  const painter = createFormatPainter(deps);
  const stop = painter.start(window);
  const click = (id: string, init: MouseEventInit = {}) => {
    const el = document.querySelector(`#${id} p, #${id}`)!;
    el.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 0, ...init }));
    el.dispatchEvent(new MouseEvent("mouseup", { bubbles: true, button: 0, ...init }));
  };
  return {
    painter,
    runs,
    stop,
    click,
    activate: (id: string) => {
      active = id;
      for (const l of listeners) l();
    },
    openMenu: () => (menuOpen = true),
  };
}

afterEach(() => {
  vi.useRealTimers();
  document.body.innerHTML = "";
});

describe("the format painter", () => {
  it("applies the copied format once, to the selection made in the same editor", () => {
    vi.useFakeTimers();
    const { painter, runs, click, stop } = setup();
    expect(painter.toggle()).toBe(true);
    click("a");
    expect(runs).toEqual([]);
    vi.runAllTimers();
    expect(runs).toEqual([["a", { type: "applyFormat", format: BOLD }]]);
    expect(painter.state.getState().painting).toBe(false);
    click("a");
    vi.runAllTimers();
    expect(runs).toHaveLength(1);
    stop();
  });

  it.each([
    ["a press with Ctrl", (t: ReturnType<typeof setup>) => t.click("a", { ctrlKey: true })],
    ["a press outside the editor", (t: ReturnType<typeof setup>) => t.click("field")],
    ["a secondary button", (t: ReturnType<typeof setup>) => t.click("a", { button: 2 })],
  ])("%s does not paint and keeps the brush", (_name, act) => {
    vi.useFakeTimers();
    const t = setup();
    t.painter.toggle();
    act(t);
    vi.runAllTimers();
    expect(t.runs).toEqual([]);
    expect(t.painter.state.getState().painting).toBe(true);
    t.stop();
  });

  it("Escape, another document and a second toggle end painting; Escape not while a menu is open", () => {
    const t = setup();
    t.painter.toggle();
    t.openMenu();
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    expect(t.painter.state.getState().painting).toBe(true);
    t.activate("b");
    expect(t.painter.state.getState().painting).toBe(false);
    t.painter.toggle();
    expect(t.painter.toggle()).toBe(false);
    t.stop();
  });
});
