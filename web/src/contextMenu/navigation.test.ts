import { describe, expect, it } from "vitest";
import { hoverPath, menuKey, toggleSubmenuPath } from "./navigation";
import type { HighlightPath, MenuEntry } from "./types";

const item = (key: string, disabled = false): MenuEntry<string> => ({ kind: "item", key, label: key, command: key, disabled });
const sep: MenuEntry<string> = { kind: "separator" };

// 0 cut (disabled), 1 copy, 2 —, 3 paste, 4 Format ▸ [0 bold, 1 —, 2 italic (disabled), 3 code],
// 5 Insert ▸ (disabled), 6 —, 7 select-all, 8 print (disabled)
const entries: MenuEntry<string>[] = [
  item("cut", true),
  item("copy"),
  sep,
  item("paste"),
  { kind: "submenu", key: "format", label: "Format", items: [item("bold"), sep, item("italic", true), item("code")] },
  { kind: "submenu", key: "insert", label: "Insert", disabled: true, items: [item("table")] },
  sep,
  item("selectAll"),
  item("print", true),
];

describe("menuKey", () => {
  const moves: Array<[string, HighlightPath, string, HighlightPath]> = [
    ["ArrowDown from nothing starts at the first enabled", [-1], "ArrowDown", [1]],
    ["ArrowUp from nothing starts at the last enabled", [-1], "ArrowUp", [7]],
    ["ArrowDown skips a separator", [1], "ArrowDown", [3]],
    ["ArrowDown onto a submenu row", [3], "ArrowDown", [4]],
    ["ArrowDown skips a disabled submenu and a separator", [4], "ArrowDown", [7]],
    ["ArrowDown on the last enabled wraps past disabled items to the first", [7], "ArrowDown", [1]],
    ["ArrowUp on the first enabled wraps to the last", [1], "ArrowUp", [7]],
    ["ArrowRight opens the highlighted submenu at its first enabled item", [4], "ArrowRight", [4, 0]],
    ["ArrowRight on a plain item changes nothing", [1], "ArrowRight", [1]],
    ["ArrowRight on a disabled submenu changes nothing", [5], "ArrowRight", [5]],
    ["arrows move within the open submenu, skipping disabled items", [4, 0], "ArrowDown", [4, 3]],
    ["and wrap there", [4, 3], "ArrowDown", [4, 0]],
    ["ArrowLeft closes the submenu level", [4, 3], "ArrowLeft", [4]],
    ["ArrowLeft at the top level changes nothing", [3], "ArrowLeft", [3]],
    ["Enter opens a highlighted submenu", [4], "Enter", [4, 0]],
    ["Space does the same", [4], " ", [4, 0]],
    ["Enter with nothing highlighted changes nothing", [-1], "Enter", [-1]],
  ];
  it.each(moves)("%s", (_name, path, key, expected) => {
    expect(menuKey(entries, path, key)).toEqual({ kind: "move", path: expected });
  });

  it.each([
    ["Enter", [3], "paste"],
    [" ", [4, 3], "code"],
  ] as const)("%j activates the highlighted item", (key, path, command) => {
    expect(menuKey(entries, path, key)).toEqual({ kind: "pick", command });
  });

  it.each([
    ["Escape", { kind: "close", passThrough: false }],
    ["a", { kind: "close", passThrough: true }],
    ["Tab", { kind: "close", passThrough: true }],
    ["Shift", { kind: "ignore" }],
    ["Control", { kind: "ignore" }],
    ["Meta", { kind: "ignore" }],
    ["Alt", { kind: "ignore" }],
  ])("%j → %j", (key, result) => {
    expect(menuKey(entries, [1], key)).toEqual(result);
  });

  it("stays put in a menu with nothing enabled", () => {
    expect(menuKey([item("a", true), sep], [-1], "ArrowDown")).toEqual({ kind: "move", path: [-1] });
  });
});

describe("mouse", () => {
  it.each<[string, HighlightPath, number, number, HighlightPath]>([
    ["hovering an item highlights it", [-1], 0, 3, [3]],
    ["hovering an item closes an open submenu", [4, 0], 0, 1, [1]],
    ["hovering an enabled submenu opens it", [1], 0, 4, [4, -1]],
    ["coming back to the open submenu's row keeps its highlight", [4, 3], 0, 4, [4, 3]],
    ["hovering a disabled item highlights nothing", [1], 0, 0, [-1]],
    ["hovering a disabled submenu opens nothing", [4, 0], 0, 5, [-1]],
    ["hovering inside the submenu", [4, -1], 1, 3, [4, 3]],
  ])("%s", (_name, path, level, index, expected) => {
    expect(hoverPath(entries, path, level, index)).toEqual(expected);
  });

  it("clicking a submenu row toggles it", () => {
    const opened = toggleSubmenuPath([4], 0, 4);
    expect(opened).toEqual([4, -1]);
    expect(toggleSubmenuPath([4, 3], 0, 4)).toEqual([4]);
  });
});
