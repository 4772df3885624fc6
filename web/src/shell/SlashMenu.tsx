// The slash menu's popup: the rows the editor reports, under (or above) the
// typed slash. The editor keeps the keyboard focus throughout; the popup only
// shows the list and passes hover and clicks back.
import { useLayoutEffect, useRef } from "react";
import { EDGE_MARGIN, type Point, type Size } from "../contextMenu/placement";
import type { SlashMenuReport } from "../editor/factory/types";
import type { MessageKey } from "../i18n/messageKey";
import { translate } from "../i18n/translate";
import "./slashMenu.css";

/** Distance between the slash and the popup. */
const GAP = 6;

const ICONS: Readonly<Record<string, string>> = {
  h1: "H1",
  h2: "H2",
  h3: "H3",
  bulletList: "•",
  orderedList: "1.",
  taskList: "☑",
  quote: "❝",
  callout: "!",
  table: "▦",
  codeBlock: "</>",
  math: "∑",
  mermaid: "◇",
  mindmap: "✲",
  timeline: "⋯",
  hr: "—",
};

/**
 * Below the anchor, or above it when the room below (keeping the window
 * margin) is too small for the popup and smaller than the room above;
 * horizontally at the anchor, kept inside the window margins.
 */
export function placeSlashMenu(anchor: SlashMenuReport["anchor"], menu: Size, view: Size): Point {
  const below = view.height - EDGE_MARGIN - (anchor.bottom + GAP);
  const above = anchor.top - GAP - EDGE_MARGIN;
  const top = below < menu.height && below < above ? anchor.top - GAP - menu.height : anchor.bottom + GAP;
  const left = Math.max(EDGE_MARGIN, Math.min(anchor.left, view.width - EDGE_MARGIN - menu.width));
  return { left, top };
}

export interface SlashMenuProps {
  readonly menu: SlashMenuReport;
}

export function SlashMenu({ menu }: SlashMenuProps) {
  const ref = useRef<HTMLDivElement>(null);

  // Drawn invisibly first, then measured and placed before the browser paints.
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const spot = placeSlashMenu(
      menu.anchor,
      { width: el.offsetWidth, height: el.offsetHeight },
      { width: window.innerWidth, height: window.innerHeight },
    );
    el.style.left = `${spot.left}px`;
    el.style.top = `${spot.top}px`;
    el.style.visibility = "visible";
    el.querySelector<HTMLElement>('[aria-selected="true"]')?.scrollIntoView({ block: "nearest" });
  }, [menu]);

  return (
    <div
      ref={ref}
      className="popup-panel slash-menu"
      role="listbox"
      aria-label={translate("slash.menu")}
      style={{ visibility: "hidden" }}
      // A press on the popup must not take the focus from the editor (that would close the menu).
      onMouseDown={(event) => event.preventDefault()}
    >
      {menu.items.map((item, index) => (
        <div
          key={item.id}
          className="slash-menu-item"
          role="option"
          aria-selected={index === menu.selected}
          data-id={item.id}
          // Moves only: a row scrolled under a resting pointer does not take the selection.
          onMouseMove={() => {
            if (index !== menu.selected) menu.hover(index);
          }}
          onClick={() => menu.choose(index)}
        >
          <span className="slash-menu-icon" aria-hidden="true">
            {ICONS[item.id] ?? "•"}
          </span>
          <span className="slash-menu-label">{translate(item.labelKey as MessageKey)}</span>
        </div>
      ))}
    </div>
  );
}
