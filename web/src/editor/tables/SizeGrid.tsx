// The size grid: hovering or the arrow keys choose rows and columns, a click
// or Enter picks them.

import { useEffect, useRef, useState } from "react";
import { translate } from "../../i18n/translate";
import { clampChoice, gridDimensions, initialChoice, moveChoice, sizeLabel, type GridSize } from "./sizeGrid";

export interface SizeGridProps {
  /** The caret table's size, or null. */
  readonly current: GridSize | null;
  readonly onPick: (size: GridSize) => void;
  /** Escape. */
  readonly onCancel?: () => void;
}

export function SizeGrid({ current, onPick, onCancel }: SizeGridProps) {
  const grid = gridDimensions(current);
  const [choice, setChoice] = useState(() => initialChoice(current, grid));
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => ref.current?.focus({ preventScroll: true }), []);

  const onKeyDown = (event: React.KeyboardEvent) => {
    const moved = moveChoice(choice, event.key, grid);
    if (moved) setChoice(moved);
    else if (event.key === "Enter") onPick(choice);
    else if (event.key === "Escape") onCancel?.();
    else return;
    event.preventDefault();
    event.stopPropagation();
  };

  const rows = [];
  for (let r = 1; r <= grid.rows; r++) {
    const cells = [];
    for (let c = 1; c <= grid.cols; c++) {
      const size = { rows: r, cols: c };
      cells.push(
        <div
          key={c}
          className="tb-grid-cell"
          role="gridcell"
          aria-label={sizeLabel(size)}
          aria-selected={r <= choice.rows && c <= choice.cols}
          data-active={r <= choice.rows && c <= choice.cols ? "" : undefined}
          onMouseEnter={() => setChoice(clampChoice(size, grid))}
          onClick={() => onPick(clampChoice(size, grid))}
        />,
      );
    }
    rows.push(
      <div key={r} role="row" className="tb-grid-row">
        {cells}
      </div>,
    );
  }

  return (
    <div
      ref={ref}
      className="tb-grid"
      role="grid"
      aria-label={translate("toolbar.tableSize")}
      tabIndex={-1}
      onKeyDown={onKeyDown}
      onMouseDown={(event) => event.preventDefault()}
    >
      <div className="tb-grid-cells">{rows}</div>
      <div className="tb-grid-label">{sizeLabel(choice)}</div>
    </div>
  );
}
