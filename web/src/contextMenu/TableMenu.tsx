// The table menu while one is open: the in-page menu of tableMenu.ts, or,
// after "Resize Table…", the size grid at the same place.

import { useEffect, useLayoutEffect, useRef } from "react";
import { useStore } from "zustand";
import { translate } from "../i18n/translate";
import { SizeGrid } from "../editor/tables/SizeGrid";
import { resizeTableConfirmed, type AskLoss } from "../editor/tables/resizeFlow";
import "../editor/tables/tableControls.css";
import { ContextMenu } from "./ContextMenu";
import type { ShortcutKeys } from "./editorEntries";
import { placeMenu } from "./placement";
import {
  closeTableMenu,
  runTableMenuCommand,
  tableMenuEntries,
  tableMenuStore,
  type OpenTableMenu,
  type TableMenuServices,
} from "./tableMenu";

export interface TableMenuProps {
  readonly services: TableMenuServices;
  readonly glyphs: (keys: ShortcutKeys) => string;
  /** The app's yes-or-no warning, for resizes that would delete filled cells. */
  readonly ask: AskLoss;
}

function GridAt({ menu, services, ask }: { menu: OpenTableMenu; services: TableMenuServices; ask: AskLoss }) {
  const ref = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const spot = placeMenu(
      menu.x,
      menu.y,
      { width: el.offsetWidth, height: el.offsetHeight },
      { width: window.innerWidth, height: window.innerHeight },
    );
    el.style.left = `${spot.left}px`;
    el.style.top = `${spot.top}px`;
    el.style.visibility = "visible";
  }, [menu]);
  useEffect(() => {
    const onDown = (event: MouseEvent) => {
      if (!ref.current?.contains(event.target as Node)) closeTableMenu();
    };
    const close = () => closeTableMenu();
    window.addEventListener("mousedown", onDown, true);
    window.addEventListener("resize", close);
    window.addEventListener("blur", close);
    window.addEventListener("scroll", close, true);
    return () => {
      window.removeEventListener("mousedown", onDown, true);
      window.removeEventListener("resize", close);
      window.removeEventListener("blur", close);
      window.removeEventListener("scroll", close, true);
    };
  }, []);
  return (
    <div ref={ref} className="popup-panel tb-menu table-menu" style={{ position: "fixed", visibility: "hidden", zIndex: 1000 }}>
      <SizeGrid
        current={{ rows: menu.info.rows, cols: menu.info.cols }}
        onCancel={closeTableMenu}
        onPick={(size) => {
          closeTableMenu();
          services.editor.focus();
          void resizeTableConfirmed(services.editor, size.rows, size.cols, ask).catch(services.reportError);
        }}
      />
    </div>
  );
}

/** The table menu or its size grid, while open. */
export function TableMenu({ services, glyphs, ask }: TableMenuProps) {
  const menu = useStore(tableMenuStore, (s) => s.menu);
  const seq = useStore(tableMenuStore, (s) => s.seq);
  if (!menu) return null;
  if (menu.grid) return <GridAt key={`grid-${seq}`} menu={menu} services={services} ask={ask} />;
  return (
    <ContextMenu
      key={seq}
      x={menu.x}
      y={menu.y}
      entries={tableMenuEntries(menu.info, menu.hasSelection, glyphs)}
      label={translate("table.label")}
      onClose={closeTableMenu}
      onPick={(command) => void runTableMenuCommand(command, menu, services)}
    />
  );
}
