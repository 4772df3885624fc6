// The default-app card over a fake native side and a storage shared across
// page loads, each load a new controller: when the card is offered, what its
// close puts away, and how making the program the default ends.
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setLocale } from "../i18n/translate";
import { DefaultAppCard } from "../sidebar/DefaultAppCard";
import {
  cardWanted,
  CLOSED_KEY,
  createDefaultAppController,
  LAUNCHES_KEY,
  readClosed,
  readLaunches,
  type DefaultAppService,
} from "./defaultApp";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function memoryStorage() {
  const items = new Map<string, string>();
  return {
    items,
    getItem: (key: string) => items.get(key) ?? null,
    setItem: (key: string, value: string) => void items.set(key, value),
  };
}

let storage: ReturnType<typeof memoryStorage>;
let status: string;
let service: {
  status: ReturnType<typeof vi.fn<DefaultAppService["status"]>>;
  setDefault: ReturnType<typeof vi.fn<DefaultAppService["setDefault"]>>;
};
let toasts: string[];

beforeEach(() => {
  setLocale("en");
  storage = memoryStorage();
  status = "other";
  service = { status: vi.fn(async () => status), setDefault: vi.fn(async () => null) };
  toasts = [];
});

/** One page load: a new controller, started as the page's mount does. */
async function launch() {
  const controller = createDefaultAppController({ service, storage, toasts: { push: (m) => toasts.push(m) } });
  await controller.start();
  return controller;
}

describe("the card over launches", () => {
  it("appears from the third launch, and after a close at the third, again at the eighth", async () => {
    const shown: boolean[] = [];
    for (let n = 1; n <= 9; n++) {
      const controller = await launch();
      shown.push(cardWanted(controller.store.getState()));
      if (n === 3) controller.close();
    }
    expect(shown).toEqual([false, false, true, false, false, false, false, true, true]);
    expect(storage.items.get(LAUNCHES_KEY)).toBe("9");
    expect(JSON.parse(storage.items.get(CLOSED_KEY) ?? "")).toEqual({ count: 1, atLaunch: 3 });
  });

  it("counts closes and puts the card away from the launch of the last one", async () => {
    storage.setItem(LAUNCHES_KEY, "10");
    storage.setItem(CLOSED_KEY, JSON.stringify({ count: 2, atLaunch: 4 }));
    const controller = await launch();
    expect(cardWanted(controller.store.getState())).toBe(true);
    controller.close();
    expect(cardWanted(controller.store.getState())).toBe(false);
    expect(JSON.parse(storage.items.get(CLOSED_KEY) ?? "")).toEqual({ count: 3, atLaunch: 11 });
  });

  it.each([["default"], ["unavailable"], ["something else"]])("is never offered when the status is %s", async (answer) => {
    status = answer;
    storage.setItem(LAUNCHES_KEY, "5");
    const controller = await launch();
    expect(controller.store.getState().status).toBe(answer === "default" ? "default" : null);
    expect(cardWanted(controller.store.getState())).toBe(false);
  });

  it("counts one launch per page however often it is started", async () => {
    const controller = await launch();
    await controller.start();
    expect(storage.items.get(LAUNCHES_KEY)).toBe("1");
    expect(service.status).toHaveBeenCalledTimes(1);
  });

  it("is not offered before the status is known, and a failed question leaves it unknown", async () => {
    storage.setItem(LAUNCHES_KEY, "5");
    service.status.mockRejectedValueOnce(new Error("no bus"));
    const controller = await launch();
    expect(controller.store.getState()).toMatchObject({ status: null, launches: 6 });
    expect(cardWanted(controller.store.getState())).toBe(false);
    await controller.refresh();
    expect(cardWanted(controller.store.getState())).toBe(true);
  });
});

describe("the stored records", () => {
  it.each([
    [null, 0],
    ["7", 7],
    ["0", 0],
    ["-3", 0],
    ["2.5", 0],
    ["1e3", 0],
    [" 4", 0],
    ["", 0],
    ["99999999999999999999", 0],
  ])("reads the launch count %j as %i", (text, count) => {
    expect(readLaunches(text)).toBe(count);
  });

  it.each([
    ['{"count":1,"atLaunch":3}', { count: 1, atLaunch: 3 }],
    ['{"count":0,"atLaunch":3}', null],
    ['{"count":1,"atLaunch":"3"}', null],
    ['{"count":1}', null],
    ["[1,3]", null],
    ["null", null],
    ["{", null],
  ])("reads the closed record %s as %j", (text, record) => {
    expect(readClosed(text)).toEqual(record);
  });

  it("starts counting again over a broken count", async () => {
    storage.setItem(LAUNCHES_KEY, "many");
    await launch();
    expect(storage.items.get(LAUNCHES_KEY)).toBe("1");
  });
});

describe("refresh", () => {
  it("follows the status, keeps it on a failure and forgets it when it becomes unavailable", async () => {
    const controller = await launch();
    status = "default";
    await controller.refresh();
    expect(controller.store.getState().status).toBe("default");
    service.status.mockRejectedValueOnce(new Error("no bus"));
    await controller.refresh();
    expect(controller.store.getState().status).toBe("default");
    status = "unavailable";
    await controller.refresh();
    expect(controller.store.getState().status).toBeNull();
  });
});

describe("setDefault", () => {
  it("on success sets the status, says so, and answers default", async () => {
    const controller = await launch();
    await expect(controller.setDefault()).resolves.toBe("default");
    expect(controller.store.getState().status).toBe("default");
    expect(toasts).toEqual(["Quelnor is now the default app for .md files"]);
  });

  it("on failure shows the error and answers the status asked afresh", async () => {
    const controller = await launch();
    service.setDefault.mockRejectedValueOnce({ code: "set-default-failed", detail: "default unchanged" });
    await expect(controller.setDefault()).resolves.toBe("other");
    expect(toasts).toEqual(["Couldn’t make Quelnor the default app: default unchanged"]);
    expect(service.status).toHaveBeenCalledTimes(2);

    // Another program took over meanwhile; asking fails: the known status stands.
    service.setDefault.mockRejectedValueOnce(new Error("no bus"));
    service.status.mockRejectedValueOnce(new Error("no bus"));
    await expect(controller.setDefault()).resolves.toBe("other");
    expect(toasts.at(-1)).toBe("no bus");
  });
});

describe("DefaultAppCard", () => {
  let container: HTMLElement;
  let root: Root;
  afterEach(() => {
    act(() => root.unmount());
    container.remove();
  });

  it("shows its texts, keeps its buttons out of the keyboard order and the focus where it was", () => {
    container = document.createElement("div");
    document.body.append(container);
    root = createRoot(container);
    const onSetDefault = vi.fn();
    const onClose = vi.fn();
    const editor = document.createElement("textarea");
    document.body.append(editor);
    editor.focus();
    act(() => root.render(<DefaultAppCard onSetDefault={onSetDefault} onClose={onClose} />));

    const card = container.querySelector(".update-card.default-app-card");
    expect(card?.textContent).toBe("×Make Quelnor the default for .md files?Double-click a .md file to open it in Quelnor.Make Default");
    const buttons = [...container.querySelectorAll("button")];
    expect(buttons.map((b) => [b.title, b.tabIndex])).toEqual([
      ["Close", -1],
      ["", -1],
    ]);
    for (const button of buttons) {
      const press = new MouseEvent("mousedown", { bubbles: true, cancelable: true });
      button.dispatchEvent(press);
      expect(press.defaultPrevented).toBe(true);
      button.click();
    }
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(onSetDefault).toHaveBeenCalledTimes(1);
    expect(document.activeElement).toBe(editor);
    editor.remove();
  });
});
