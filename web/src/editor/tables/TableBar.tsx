// The bar drawn above the table holding the caret: resize, the caret
// column's alignment, row and column insertions and deletions. Its buttons
// never take the focus from the editor, so the caret stays in its cell.

import { useCallback, useEffect, useLayoutEffect, useState, type MouseEvent as ReactMouseEvent } from "react";
import { translate } from "../../i18n/translate";
import type { EditorHandle, TableInfo } from "../factory/types";
import { resizeTableConfirmed, type AskLoss } from "./resizeFlow";
import { ToolbarDropdown } from "../../toolbar/ToolbarDropdown";
import { SizeGrid } from "./SizeGrid";
import { controlTitle, tableControlGroups } from "./tableControls";
import "./tableControls.css";

/** The bar's height and the gap below it. */
export const TABLE_BAR_OFFSET = 34;

/**
 * Where the bar goes inside `content` (its positioned, scrolling parent):
 * 34 px above the table's top, never above the content's top, at the
 * table's left edge.
 */
export function tableBarPosition(table: DOMRect, content: DOMRect, scrollTop: number, scrollLeft: number): { top: number; left: number } {
  return {
    top: Math.max(0, table.top - content.top + scrollTop - TABLE_BAR_OFFSET),
    left: table.left - content.left + scrollLeft,
  };
}

export interface TableBarProps {
  readonly editor: Pick<EditorHandle, "run" | "tableRect" | "tableResizeLoss">;
  /** The caret's table, null when the caret is not in one (the bar is then not drawn). */
  readonly info: TableInfo | null;
  /** The positioned element the bar is placed in (the editor's scroll content). */
  readonly content: HTMLElement;
  /** The app's yes-or-no warning, for resizes that would delete filled cells. */
  readonly ask: AskLoss;
}

const keepFocus = (event: ReactMouseEvent) => event.preventDefault();

export function TableBar({ editor, info, content, ask }: TableBarProps) {
  const [spot, setSpot] = useState<{ top: number; left: number } | null>(null);

  const place = useCallback(() => {
    const rect = editor.tableRect();
    setSpot(rect ? tableBarPosition(rect, content.getBoundingClientRect(), content.scrollTop, content.scrollLeft) : null);
  }, [editor, content]);

  useLayoutEffect(() => {
    if (info) place();
    else setSpot(null);
  }, [info, place]);

  useEffect(() => {
    if (!info) return;
    window.addEventListener("resize", place);
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(place);
    observer?.observe(content);
    return () => {
      window.removeEventListener("resize", place);
      observer?.disconnect();
    };
  }, [info, place, content]);

  if (!info) return null;
  const groups = tableControlGroups(info);
  return (
    <div
      className="table-bar"
      role="toolbar"
      aria-label={translate("table.label")}
      style={spot ? { top: spot.top, left: spot.left } : { visibility: "hidden" }}
      onMouseDown={keepFocus}
    >
      <ToolbarDropdown
        label={translate("table.resize")}
        title={translate("table.resize")}
        panel={(close) => (
          <SizeGrid
            current={{ rows: info.rows, cols: info.cols }}
            onCancel={close}
            onPick={(size) => {
              close();
              void resizeTableConfirmed(editor, size.rows, size.cols, ask);
            }}
          />
        )}
      />
      {groups.map((group, i) => (
        <div key={i} className="table-bar-group">
          <span className="table-bar-sep" aria-hidden="true" />
          {group.map((control) => (
            <button
              key={control.key}
              type="button"
              className={control.dangerous ? "tb-btn tb-btn-danger" : "tb-btn"}
              title={controlTitle(control)}
              aria-label={control.label}
              disabled={!control.enabled}
              {...(control.pressed === undefined ? {} : { "aria-pressed": control.pressed })}
              onClick={() => editor.run(control.command)}
            >
              {control.label}
            </button>
          ))}
        </div>
      ))}
    </div>
  );
}
