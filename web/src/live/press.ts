import type { MouseEvent as ReactMouseEvent } from "react";

/**
 * The bar's and the pills' buttons act on the primary button's press, with the
 * focus change prevented so the editor keeps its caret, and on keyboard
 * activation (a click with no pointer behind it).
 */
export function pressHandlers(act: () => void) {
  return {
    onMouseDown(event: ReactMouseEvent) {
      if (event.button !== 0) return;
      event.preventDefault();
      act();
    },
    onClick(event: ReactMouseEvent) {
      if (event.detail === 0) act();
    },
  };
}
