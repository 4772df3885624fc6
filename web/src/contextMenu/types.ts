/** One row of an in-page context menu; `C` is what picking an item hands back. */
export interface MenuItem<C> {
  readonly kind: "item";
  readonly key: string;
  readonly label: string;
  /** Shortcut glyphs shown at the right. */
  readonly hint?: string;
  readonly command: C;
  readonly checked?: boolean;
  readonly disabled?: boolean;
}

export interface MenuSeparator {
  readonly kind: "separator";
}

export interface MenuSubmenu<C> {
  readonly kind: "submenu";
  readonly key: string;
  readonly label: string;
  readonly disabled?: boolean;
  readonly items: readonly MenuEntry<C>[];
}

export type MenuEntry<C> = MenuItem<C> | MenuSeparator | MenuSubmenu<C>;

/** The highlighted index on each open level, outermost first; -1 = nothing highlighted there. */
export type HighlightPath = readonly number[];
