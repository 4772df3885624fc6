import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setLocale } from "../i18n";
import { createQuitController, createQuitHandler, FORGET_WAIT_MS, QUIT_AGAIN_MS } from "./quit";

beforeEach(() => {
  setLocale("en");
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
  setLocale("zh");
});

function handler(options: { byKey?: boolean | Error; visible?: boolean | Error; unsaved?: boolean } = {}) {
  let clock = 10_000;
  const calls: string[] = [];
  const answer = <T>(value: T | Error) => (value instanceof Error ? Promise.reject(value) : Promise.resolve(value));
  const deps = {
    quitViaKey: vi.fn(() => answer(options.byKey ?? false)),
    isVisible: vi.fn(() => answer(options.visible ?? true)),
    showWindow: vi.fn(async () => void calls.push("show")),
    hasUnsaved: () => options.unsaved ?? false,
    quit: vi.fn(async () => void calls.push("quit")),
    toasts: { push: vi.fn(() => 7), dismiss: vi.fn() },
    now: () => clock,
  };
  return { run: createQuitHandler(deps), deps, calls, advance: (ms: number) => (clock += ms) };
}

describe("the quit item", () => {
  it("from the keyboard with the window in view: the first press only asks for a second", async () => {
    const h = handler({ byKey: true });
    await h.run();
    expect(h.deps.quit).not.toHaveBeenCalled();
    expect(h.deps.toasts.push).toHaveBeenCalledWith("Press Ctrl+Q again to quit Quelnor");
    vi.advanceTimersByTime(QUIT_AGAIN_MS);
    expect(h.deps.toasts.dismiss).toHaveBeenCalledWith(7);
  });

  it.each([
    ["within the time quits", QUIT_AGAIN_MS, 1],
    ["too late asks again", QUIT_AGAIN_MS + 1, 0],
    ["2 s later asks again", 2_000, 0],
  ])("a second key press %s", async (_name, gap, quits) => {
    const h = handler({ byKey: true });
    await h.run();
    h.advance(gap);
    await h.run();
    expect(h.deps.quit).toHaveBeenCalledTimes(quits);
    expect(h.deps.toasts.push).toHaveBeenCalledTimes(2 - quits);
  });

  it.each<[string, Parameters<typeof handler>[0], string[]]>([
    ["chosen with the mouse quits at once", { byKey: false }, ["quit"]],
    ["by key while the window is hidden quits at once", { byKey: true, visible: false }, ["quit"]],
    ["hidden with unsaved documents shows the window before asking", { visible: false, unsaved: true }, ["show", "quit"]],
    ["with a failing key check counts as the mouse", { byKey: new Error("gone") }, ["quit"]],
    ["with a failing visibility check counts as visible", { byKey: true, visible: new Error("gone") }, []],
  ])("%s", async (_name, options, expected) => {
    const h = handler(options);
    await h.run();
    expect(h.calls).toEqual(expected);
  });
});

describe("the quit item through the controller", () => {
  type Press = { byKey: boolean; visible?: boolean; unsaved?: boolean; after?: number };
  const quits = ["tell the AI panel", "ask", "forget", "destroy"];
  it.each<[string, Press[], string[]]>([
    ["Ctrl+Q once shows the hint", [{ byKey: true }], ["hint"]],
    ["Ctrl+Q twice within 1.5 s quits", [{ byKey: true }, { byKey: true, after: 1_400 }], ["hint", ...quits]],
    ["Ctrl+Q again after 2 s shows the hint again", [{ byKey: true }, { byKey: true, after: 2_000 }], ["hint", "hint"]],
    ["Quit chosen with the mouse quits at once", [{ byKey: false }], quits],
    [
      "Ctrl+Q with the window hidden and unsaved documents shows it, then asks",
      [{ byKey: true, visible: false, unsaved: true }],
      ["show", ...quits],
    ],
  ])("%s", async (_name, presses, expected) => {
    const log: string[] = [];
    let clock = 50_000;
    let press: Press = presses[0]!;
    const controller = createQuitController({
      beforeQuit: () => log.push("tell the AI panel"),
      closeAll: async () => (log.push("ask"), true),
      forgetAll: async () => log.push("forget"),
      destroyWindow: async () => log.push("destroy"),
      notify: (m) => log.push(`error ${m}`),
    });
    const run = createQuitHandler({
      quitViaKey: async () => press.byKey,
      isVisible: async () => press.visible ?? true,
      showWindow: async () => log.push("show"),
      hasUnsaved: () => press.unsaved ?? false,
      quit: () => controller.quit(),
      toasts: { push: () => (log.push("hint"), 1), dismiss: () => {} },
      now: () => clock,
    });
    for (const p of presses) {
      press = p;
      clock += p.after ?? 0;
      await run();
    }
    expect(log).toEqual(expected);
  });
});

describe("quitController.quit", () => {
  it.each([
    ["destroys the window once every question is answered", true, ["closeAll", "destroy"]],
    ["does nothing more when a question is cancelled", false, ["closeAll"]],
  ])("%s", async (_name, closed, expected) => {
    const calls: string[] = [];
    const controller = createQuitController({
      closeAll: async () => (calls.push("closeAll"), closed),
      destroyWindow: async () => calls.push("destroy"),
      notify: vi.fn(),
    });
    expect(await controller.quit()).toBe(closed);
    expect(calls).toEqual(expected);
  });

  it.each([
    ["as soon as the folders are gone", 10, 10],
    ["after 1 s at most when removing them hangs", 60_000, FORGET_WAIT_MS],
  ])("removes the untitled folders before the window goes, waiting %s", async (_name, takes, waited) => {
    const calls: string[] = [];
    const controller = createQuitController({
      closeAll: async () => true,
      forgetAll: () => new Promise((resolve) => setTimeout(() => resolve(calls.push("forgotten")), takes)),
      destroyWindow: async () => calls.push("destroy"),
      notify: vi.fn(),
    });
    const quitting = controller.quit();
    await vi.advanceTimersByTimeAsync(waited - 1);
    expect(calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(await quitting).toBe(true);
    expect(calls).toEqual(takes === waited ? ["forgotten", "destroy"] : ["destroy"]);
  });

  it("a second quit while the questions are open joins the first", async () => {
    const calls: string[] = [];
    let answer: (closed: boolean) => void = () => {};
    const answered = new Promise<boolean>((resolve) => (answer = resolve));
    const controller = createQuitController({
      closeAll: () => (calls.push("closeAll"), answered),
      destroyWindow: async () => calls.push("destroy"),
      notify: vi.fn(),
    });
    const first = controller.quit();
    const second = controller.quit();
    answer(true);
    expect(await Promise.all([first, second])).toEqual([true, true]);
    expect(calls).toEqual(["closeAll", "destroy"]);
  });

  it("reports a failing close of the documents and destroys nothing", async () => {
    const notify = vi.fn();
    const destroyWindow = vi.fn(async () => {});
    const controller = createQuitController({ closeAll: () => Promise.reject(new Error("no dialog")), destroyWindow, notify });
    expect(await controller.quit()).toBe(false);
    expect(notify).toHaveBeenCalledWith("no dialog");
    expect(destroyWindow).not.toHaveBeenCalled();
  });

  it("reports a failing destroy and stays open", async () => {
    const notify = vi.fn();
    const controller = createQuitController({
      closeAll: async () => true,
      destroyWindow: () => Promise.reject("Command plugin:window|destroy not found"),
      notify,
    });
    expect(await controller.quit()).toBe(false);
    expect(notify).toHaveBeenCalledWith("Command plugin:window|destroy not found");
  });
});
