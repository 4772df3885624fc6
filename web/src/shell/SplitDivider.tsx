import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type RefObject } from "react";
import { ratioAt, SPLIT_DEFAULT_RATIO, stackTooNarrow, survivorAt, type StackBox } from "./splitView";

export interface SplitDividerProps {
  /** The stack the two panes share. */
  readonly stack: RefObject<HTMLElement | null>;
  onRatio(ratio: number): void;
  /** Closes the split with that side's document active. */
  onClose(survivor: "left" | "right"): void;
}

function boxOf(element: HTMLElement | null): StackBox | null {
  if (!element) return null;
  const rect = element.getBoundingClientRect();
  return { left: rect.left, width: rect.width };
}

/**
 * The bar between the two panes of a split: dragging moves it, a double
 * click puts it back in the middle, and letting go near an edge closes the
 * split (shown while it would happen). A cancelled pointer never closes it.
 */
export function SplitDivider({ stack, onRatio, onClose }: SplitDividerProps) {
  const dragging = useRef(false);
  const [closing, setClosing] = useState(false);

  const onPointerDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    event.preventDefault();
    dragging.current = true;
    event.currentTarget.setPointerCapture?.(event.pointerId);
  };

  const onPointerMove = (event: ReactPointerEvent<HTMLDivElement>) => {
    const box = boxOf(stack.current);
    if (!dragging.current || !box) return;
    onRatio(ratioAt(event.clientX, box));
    setClosing(survivorAt(event.clientX, box) !== null);
  };

  const finish = (event: ReactPointerEvent<HTMLDivElement>, release: boolean) => {
    if (!dragging.current) return;
    dragging.current = false;
    setClosing(false);
    const target = event.currentTarget;
    if (target.hasPointerCapture?.(event.pointerId)) target.releasePointerCapture(event.pointerId);
    const box = boxOf(stack.current);
    const survivor = release && box ? survivorAt(event.clientX, box) : null;
    if (survivor) onClose(survivor);
  };

  return (
    <div
      className="split-divider"
      role="separator"
      aria-orientation="vertical"
      data-closing={closing || undefined}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={(event) => finish(event, true)}
      onPointerCancel={(event) => finish(event, false)}
      // Capture lost without a release (the window losing the pointer) ends the drag where it is.
      onLostPointerCapture={(event) => finish(event, false)}
      onContextMenu={(event) => event.preventDefault()}
      onDoubleClick={() => onRatio(SPLIT_DEFAULT_RATIO)}
    />
  );
}

/** Closes the split whenever the stack is, or becomes, narrower than two panes need. */
export function useNarrowStackClose(stack: RefObject<HTMLElement | null>, active: boolean, close: () => void): void {
  const latest = useRef(close);
  latest.current = close;
  useEffect(() => {
    const element = stack.current;
    if (!active || !element) return;
    const check = () => {
      // A stack with no width has not been laid out yet.
      const width = element.getBoundingClientRect().width;
      if (width > 0 && stackTooNarrow(width)) latest.current();
    };
    check();
    window.addEventListener("resize", check);
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(check) : null;
    observer?.observe(element);
    return () => {
      window.removeEventListener("resize", check);
      observer?.disconnect();
    };
  }, [stack, active]);
}
