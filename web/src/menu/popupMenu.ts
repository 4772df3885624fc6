// A native menu popped up at a point of the page: built from its entries,
// each activated item reported by its id, and freed with its items.
import { Menu, MenuItem, onMenuEvent, PredefinedMenuItem, type MenuResource } from "../ipc/menu";

/** One entry: an item reported by its id, or a separator. */
export type PopupMenuEntry = { id: string; text: string; enabled?: boolean } | "separator";

export interface PopupMenuHandle {
  /** Shows the menu at a point of the page. */
  popup(at: { x: number; y: number }): Promise<unknown>;
  /** Frees the menu and its items. */
  close(): Promise<unknown>;
}

/** The native menus a context menu needs, so that tests can stand in for them. */
export interface PopupMenuPort {
  build(entries: readonly PopupMenuEntry[]): Promise<PopupMenuHandle>;
  /** Reports the id of every activated menu item until the returned function is called. */
  listen(handler: (id: string) => void): Promise<() => void>;
}

export const nativePopupMenu: PopupMenuPort = {
  async build(entries) {
    const items: MenuResource[] = [];
    try {
      for (const entry of entries) {
        items.push(entry === "separator" ? await PredefinedMenuItem.new({ item: "separator" }) : await MenuItem.new(entry));
      }
      const menu = await Menu.new({ items });
      return {
        popup: (at) => menu.popup({ x: at.x, y: at.y }),
        // Freeing a menu leaves its items alive on the native side.
        async close() {
          for (const resource of [menu, ...items]) await resource.close();
        },
      };
    } catch (err) {
      for (const item of items) await item.close().catch(() => {});
      throw err;
    }
  },
  listen: (handler) => onMenuEvent(handler),
};
