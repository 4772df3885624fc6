import { useMemo, useRef, useState, type RefObject } from "react";
import type { SplitDropHandlers } from "./TabBar";
import { inSplitDropZone } from "./tabDrag";

/**
 * The editor area's side of dragging a tab onto it: the right half takes the
 * tab as the right side of a split, shown by the drop zone while it would.
 */
export function useTabSplitDrop(
  area: RefObject<HTMLElement | null>,
  possible: (id: string) => boolean,
  open: (id: string) => void,
): { handlers: SplitDropHandlers; shown: boolean } {
  const [shown, setShown] = useState(false);
  const latest = useRef({ possible, open });
  latest.current = { possible, open };
  const handlers = useMemo<SplitDropHandlers>(
    () => ({
      hitTest(id, x, y) {
        const element = area.current;
        if (!element || !latest.current.possible(id)) return false;
        return inSplitDropZone(element.getBoundingClientRect(), x, y);
      },
      hover: setShown,
      drop(id) {
        setShown(false);
        latest.current.open(id);
      },
    }),
    [area],
  );
  return { handlers, shown };
}
