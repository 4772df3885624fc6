// The typed wrappers over the framework's fs, dialog, window and menu services:
// each must name the right command with the argument keys the native side reads.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeNative, type FakeNative } from "../test/fakeNative";
import { dialogPlugin } from "./dialog";
import { fsPlugin } from "./fs";
import { appInfo } from "./app";
import { CheckMenuItem, Menu, MenuItem, menuItemRect, onMenuEvent, PredefinedMenuItem, Submenu } from "./menu";
import { appWindow, type DragDropEvent } from "./window";

let fake: FakeNative;

beforeEach(() => {
  fake = installFakeNative();
});

afterEach(() => fake.uninstall());

/** Every command answers null; the list records what was asked. */
function recordAll(answer: (cmd: string) => unknown = () => null) {
  const seen: Array<[string, unknown]> = [];
  fake.ipc.invoke.mockImplementation(async (cmd, args) => {
    seen.push([cmd, args]);
    return answer(cmd);
  });
  fake.ipc.invokeBytes.mockImplementation(async (cmd, args) => {
    seen.push([cmd, args]);
    return new Uint8Array();
  });
  return seen;
}

describe("commands and arguments", () => {
  const cases: Array<[string, () => Promise<unknown>, string, object]> = [
    ["fs exists", () => fsPlugin.exists("/a"), "plugin:fs|exists", { path: "/a" }],
    ["fs stat", () => fsPlugin.stat("/a"), "plugin:fs|stat", { path: "/a" }],
    ["fs read_file", () => fsPlugin.readFile("/a"), "plugin:fs|read_file", { path: "/a" }],
    ["fs read_text_file", () => fsPlugin.readTextFile("/a"), "plugin:fs|read_text_file", { path: "/a" }],
    ["fs read_dir", () => fsPlugin.readDir("/d"), "plugin:fs|read_dir", { path: "/d" }],
    ["fs mkdir", () => fsPlugin.mkdir("/d/e", { recursive: true }), "plugin:fs|mkdir", { path: "/d/e", recursive: true }],
    ["fs write_text_file", () => fsPlugin.writeTextFile("/a", "x"), "plugin:fs|write_text_file", { path: "/a", data: "x" }],
    [
      "dialog message",
      () => dialogPlugin.message("Sure?", { title: "T", kind: "error", buttons: ["OK"] }),
      "plugin:dialog|message",
      { title: "T", message: "Sure?", kind: "error", buttons: ["OK"] },
    ],
    ["window set_title", () => appWindow.setTitle("a — Quelnor"), "plugin:window|set_title", { value: "a — Quelnor" }],
    ["window set_theme", () => appWindow.setTheme(null), "plugin:window|set_theme", { value: null }],
    ["window set_fullscreen", () => appWindow.setFullscreen(true), "plugin:window|set_fullscreen", { value: true }],
    ["window inner_size", () => appWindow.innerSize(), "plugin:window|inner_size", {}],
    ["window hide", () => appWindow.hide(), "plugin:window|hide", {}],
    ["app show_about", () => appInfo.showAbout(), "plugin:app|show_about", {}],
    ["menu item_rect by id", () => menuItemRect({ id: "format-bold" }), "plugin:menu|item_rect", { id: "format-bold" }],
    ["menu item_rect by text", () => menuItemRect({ text: "View" }), "plugin:menu|item_rect", { text: "View" }],
  ];
  it.each(cases)("%s", async (_name, call, cmd, args) => {
    const seen = recordAll();
    await call();
    expect(seen).toEqual([[cmd, args]]);
  });
});

describe("dialogPlugin.ask", () => {
  const cases: Array<[string | null, boolean]> = [
    ["Delete", true],
    ["Cancel", false],
    [null, false],
  ];
  it.each(cases)("answer %s → %s", async (answer, expected) => {
    const seen = recordAll(() => answer);
    await expect(dialogPlugin.ask("Delete it?", { okLabel: "Delete", cancelLabel: "Cancel" })).resolves.toBe(expected);
    expect(seen[0]?.[1]).toMatchObject({ kind: "warning", buttons: ["Delete", "Cancel"] });
  });
});

describe("window events", () => {
  it("merges the four drag events into one stream and removes them together", async () => {
    const events: DragDropEvent[] = [];
    const off = await appWindow.onDragDrop((e) => events.push(e));
    fake.emit("quelnor://drag-enter", { position: { x: 1, y: 2 } });
    fake.emit("quelnor://drag-over", { position: { x: 3, y: 4 } });
    fake.emit("quelnor://drag-drop", { paths: ["/a.png"], position: { x: 5, y: 6 } });
    fake.emit("quelnor://drag-leave", null);
    off();
    fake.emit("quelnor://drag-drop", { paths: ["/late.png"], position: { x: 0, y: 0 } });

    expect(events).toEqual([
      { type: "enter", position: { x: 1, y: 2 } },
      { type: "over", position: { x: 3, y: 4 } },
      { type: "drop", paths: ["/a.png"], position: { x: 5, y: 6 } },
      { type: "leave" },
    ]);
    for (const e of ["enter", "over", "drop", "leave"]) expect(fake.listenerCount(`quelnor://drag-${e}`)).toBe(0);
  });

  it("reports focus and blur as one boolean, and the theme from its payload", async () => {
    const seen: unknown[] = [];
    await appWindow.onFocusChanged((focused) => seen.push(focused));
    await appWindow.onThemeChanged((theme) => seen.push(theme));
    fake.emit("quelnor://blur", null);
    fake.emit("quelnor://focus", null);
    fake.emit("quelnor://theme-changed", { theme: "dark" });
    expect(seen).toEqual([false, true, "dark"]);
  });

  it("reports the full-screen state from its payload", async () => {
    const seen: boolean[] = [];
    const off = await appWindow.onFullscreenChanged((fullscreen) => seen.push(fullscreen));
    fake.emit("quelnor://fullscreen-changed", { fullscreen: true });
    fake.emit("quelnor://fullscreen-changed", { fullscreen: false });
    off();
    fake.emit("quelnor://fullscreen-changed", { fullscreen: true });
    expect(seen).toEqual([true, false]);
  });
});

describe("menus", () => {
  it("creates resources, passes item rids, and reports activations by id", async () => {
    let nextRid = 10;
    const seen = recordAll((cmd) => (cmd === "plugin:menu|new" ? nextRid++ : null));

    const save = await MenuItem.new({ id: "save", text: "Save", accelerator: "CmdOrCtrl+S" });
    const wrap = await CheckMenuItem.new({ id: "wrap", text: "Wrap", checked: true });
    const quit = await PredefinedMenuItem.new({ item: "quit" });
    const file = await Submenu.new({ text: "File", items: [save, wrap, quit] });
    const bar = await Menu.new({ items: [file] });
    await bar.setAsAppMenu();
    await wrap.setChecked(false);
    await save.setAccelerator(null);
    await file.removeAt(1);
    await bar.popup({ x: 4, y: 5 });
    await save.close();

    expect(seen).toEqual([
      ["plugin:menu|new", { kind: "item", id: "save", text: "Save", accelerator: "CmdOrCtrl+S", enabled: true }],
      ["plugin:menu|new", { kind: "check", id: "wrap", text: "Wrap", enabled: true, checked: true }],
      ["plugin:menu|new", { kind: "predefined", predefined: "quit", text: undefined }],
      ["plugin:menu|new", { kind: "submenu", id: undefined, text: "File", enabled: true, items: [10, 11, 12] }],
      ["plugin:menu|new", { kind: "menu", id: undefined, items: [13] }],
      ["plugin:menu|set_as_app_menu", { rid: 14 }],
      ["plugin:menu|set_checked", { rid: 11, checked: false }],
      ["plugin:menu|set_accelerator", { rid: 10, accelerator: null }],
      ["plugin:menu|remove_at", { rid: 13, position: 1 }],
      ["plugin:menu|popup", { rid: 14, x: 4, y: 5 }],
      ["plugin:resources|close", { rid: 10 }],
    ]);

    const ids: string[] = [];
    await onMenuEvent((id) => ids.push(id));
    fake.emit("quelnor://menu", { id: "save" });
    expect(ids).toEqual(["save"]);
  });
});
