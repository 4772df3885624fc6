// Menus through the framework's menu service. Every menu and item lives on the
// native side as a resource with a numeric id ("rid"); the objects here only
// hold that id. A resource stays alive until `close()`, also after it was
// removed from its menu, so it can be put back.
import { invokePlugin, listen } from "./bridge";

export type MenuKind = "menu" | "submenu" | "item" | "check" | "predefined" | "separator";

export type PredefinedItem = "undo" | "redo" | "cut" | "copy" | "paste" | "selectAll" | "separator" | "quit";

/** What `items()` reports of each entry. */
export interface MenuEntryInfo {
  rid: number;
  kind: MenuKind;
  id: string;
  text: string;
}

const call = <T>(cmd: string, args: object) => invokePlugin<T>(`plugin:menu|${cmd}`, args);

async function create(options: object): Promise<number> {
  return call<number>("new", options);
}

const rids = (items: readonly MenuResource[]) => items.map((item) => item.rid);

export class MenuResource {
  constructor(
    readonly rid: number,
    readonly kind: MenuKind,
  ) {}

  /** Frees the native resource; the object must not be used afterwards. */
  close(): Promise<null> {
    return invokePlugin<null>("plugin:resources|close", { rid: this.rid });
  }
}

/** The operations a menu bar and a submenu share. */
abstract class MenuContainer extends MenuResource {
  append(items: readonly MenuResource[]) {
    return call<null>("append", { rid: this.rid, items: rids(items) });
  }

  prepend(items: readonly MenuResource[]) {
    return call<null>("prepend", { rid: this.rid, items: rids(items) });
  }

  insert(items: readonly MenuResource[], position: number) {
    return call<null>("insert", { rid: this.rid, items: rids(items), position });
  }

  remove(item: MenuResource) {
    return call<null>("remove", { rid: this.rid, item: item.rid });
  }

  /** The rid of the entry removed, or null when there was none at that position. */
  removeAt(position: number) {
    return call<number | null>("remove_at", { rid: this.rid, position });
  }

  items() {
    return call<MenuEntryInfo[]>("items", { rid: this.rid });
  }

  /** The rid of the entry with this id, searched through submenus too, or null. */
  get(id: string) {
    return call<number | null>("get", { rid: this.rid, id });
  }

  /** Shows the menu as a context menu, at the pointer or at a point of the page. */
  popup(at?: { x: number; y: number }) {
    return call<null>("popup", { rid: this.rid, ...at });
  }
}

/** The shared label and enabled state of submenus and items. */
// eslint-disable-next-line @typescript-eslint/no-explicit-any -- TypeScript takes only any[] as a mixin's constructor arguments
function labelled<T extends abstract new (...args: any[]) => MenuResource>(Base: T) {
  abstract class Labelled extends Base {
    text() {
      return call<string>("text", { rid: this.rid });
    }

    setText(text: string) {
      return call<null>("set_text", { rid: this.rid, text });
    }

    isEnabled() {
      return call<boolean>("is_enabled", { rid: this.rid });
    }

    setEnabled(enabled: boolean) {
      return call<null>("set_enabled", { rid: this.rid, enabled });
    }
  }
  return Labelled;
}

export class Menu extends MenuContainer {
  static async new(options: { id?: string; items?: readonly MenuResource[] } = {}) {
    return new Menu(await create({ kind: "menu", id: options.id, items: rids(options.items ?? []) }), "menu");
  }

  /** Makes this the window's menu bar. */
  setAsAppMenu() {
    return call<null>("set_as_app_menu", { rid: this.rid });
  }
}

export class Submenu extends labelled(MenuContainer) {
  static async new(options: { id?: string; text: string; enabled?: boolean; items?: readonly MenuResource[] }) {
    const rid = await create({
      kind: "submenu",
      id: options.id,
      text: options.text,
      enabled: options.enabled ?? true,
      items: rids(options.items ?? []),
    });
    return new Submenu(rid, "submenu");
  }

  // macOS names a Window and a Help menu specially; elsewhere these do nothing.
  setAsWindowsMenuForNSApp() {
    return call<null>("set_as_windows_menu_for_nsapp", { rid: this.rid });
  }

  setAsHelpMenuForNSApp() {
    return call<null>("set_as_help_menu_for_nsapp", { rid: this.rid });
  }
}

export interface ItemOptions {
  /** Reported by `onMenuEvent` when the item is activated. */
  id: string;
  text: string;
  /** Like "CmdOrCtrl+Shift+G", "Alt+CmdOrCtrl+F", "F8", "CmdOrCtrl+Backquote". */
  accelerator?: string;
  enabled?: boolean;
}

export class MenuItem extends labelled(MenuResource) {
  static async new(options: ItemOptions) {
    return new MenuItem(await create({ kind: "item", ...options, enabled: options.enabled ?? true }), "item");
  }

  /** null removes the accelerator. */
  setAccelerator(accelerator: string | null) {
    return call<null>("set_accelerator", { rid: this.rid, accelerator });
  }
}

export class CheckMenuItem extends labelled(MenuResource) {
  static async new(options: ItemOptions & { checked?: boolean }) {
    const rid = await create({
      kind: "check",
      ...options,
      enabled: options.enabled ?? true,
      checked: options.checked ?? false,
    });
    return new CheckMenuItem(rid, "check");
  }

  setAccelerator(accelerator: string | null) {
    return call<null>("set_accelerator", { rid: this.rid, accelerator });
  }

  isChecked() {
    return call<boolean>("is_checked", { rid: this.rid });
  }

  setChecked(checked: boolean) {
    return call<null>("set_checked", { rid: this.rid, checked });
  }
}

/** An item whose action the system performs (edit commands, quit) or a separator. */
export class PredefinedMenuItem extends MenuResource {
  static async new(options: { item: PredefinedItem; text?: string }) {
    const rid = await create({ kind: "predefined", predefined: options.item, text: options.text });
    return new PredefinedMenuItem(rid, "predefined");
  }
}

/** A shown menu item's place on the screen, in root-window pixels. */
export interface MenuItemRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/**
 * Where an item of the menu bar or an open menu is, by its id, or a submenu by
 * its text (for top-level menus made without an id). Answered only when the
 * program runs under --automation, for end-to-end tests that click menus; it
 * fails when the item is not shown (its menu is closed).
 */
export function menuItemRect(target: { id: string } | { text: string }) {
  return invokePlugin<MenuItemRect>("plugin:menu|item_rect", target);
}

/** Activations of items created with an id (plain and check items). */
export function onMenuEvent(handler: (id: string) => void) {
  return listen<{ id: string }>("quelnor://menu", (payload) => handler(payload.id));
}
