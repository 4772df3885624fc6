// A toolbar button that opens a menu below it: a list of choices, or a
// panel of the owner's (the table bar's size grid). Pressing inside it
// leaves the focus where it was, so the editor keeps its caret.

import { useCallback, useEffect, useLayoutEffect, useRef, useState, type MouseEvent as ReactMouseEvent, type ReactNode } from "react";
import { EDGE_MARGIN } from "../contextMenu/placement";
import "./toolbar.css";

export interface DropdownItem {
  readonly key: string;
  readonly label: string;
  readonly icon?: ReactNode;
  /** A shortcut or other hint drawn at the right. */
  readonly hint?: string;
  /** The current choice. */
  readonly active?: boolean;
  readonly disabled?: boolean;
  readonly run: () => void;
}

export interface ToolbarDropdownProps {
  /** The button's content, before its caret. */
  readonly label: ReactNode;
  readonly title?: string;
  readonly ariaLabel?: string;
  readonly pressed?: boolean;
  readonly disabled?: boolean;
  /** The menu's choices; ignored when there is a panel. */
  readonly items?: readonly DropdownItem[];
  /** The menu's content instead of items; `close` closes the menu. */
  readonly panel?: (close: () => void) => ReactNode;
  /** Each new value opens the menu. */
  readonly openRequest?: number;
  readonly onOpenChange?: (open: boolean) => void;
}

/** How far a menu spanning `left`..`right` moves sideways to keep 8 px inside a window `width` wide. */
export function horizontalShift(left: number, right: number, width: number): number {
  if (right > width - EDGE_MARGIN) return Math.max(width - EDGE_MARGIN - right, EDGE_MARGIN - left);
  if (left < EDGE_MARGIN) return EDGE_MARGIN - left;
  return 0;
}

function takesText(target: EventTarget | null): boolean {
  return target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement;
}

const keepFocus = (event: ReactMouseEvent) => {
  if (!takesText(event.target)) event.preventDefault();
};

export function ToolbarDropdown({
  label,
  title,
  ariaLabel,
  pressed,
  disabled,
  items,
  panel,
  openRequest,
  onOpenChange,
}: ToolbarDropdownProps) {
  const [open, setOpenState] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const reported = useRef(false);
  const onChange = useRef(onOpenChange);
  onChange.current = onOpenChange;

  const setOpen = useCallback((next: boolean) => setOpenState(next), []);
  const close = useCallback(() => setOpenState(false), []);

  useEffect(() => {
    if (reported.current === open) return;
    reported.current = open;
    onChange.current?.(open);
  }, [open]);

  // A menu that goes away open (its owner replaced it) has closed too.
  useEffect(
    () => () => {
      if (!reported.current) return;
      reported.current = false;
      onChange.current?.(false);
    },
    [],
  );

  // The first value is where requests start from, not a request.
  const lastRequest = useRef(openRequest);
  useEffect(() => {
    if (openRequest === lastRequest.current) return;
    lastRequest.current = openRequest;
    if (!disabled) setOpen(true);
  }, [openRequest, disabled, setOpen]);

  useEffect(() => {
    if (disabled) close();
  }, [disabled, close]);

  useEffect(() => {
    if (!open) return;
    const onDown = (event: MouseEvent) => {
      if (!root.current?.contains(event.target as Node)) close();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopPropagation();
      close();
    };
    window.addEventListener("mousedown", onDown, true);
    window.addEventListener("keydown", onKey, true);
    return () => {
      window.removeEventListener("mousedown", onDown, true);
      window.removeEventListener("keydown", onKey, true);
    };
  }, [open, close]);

  useLayoutEffect(() => {
    const el = menu.current;
    if (!open || !el) return;
    const fit = () => {
      el.style.transform = "";
      const box = el.getBoundingClientRect();
      const shift = horizontalShift(box.left, box.right, window.innerWidth);
      if (shift !== 0) el.style.transform = `translateX(${shift}px)`;
    };
    fit();
    window.addEventListener("resize", fit);
    return () => window.removeEventListener("resize", fit);
  }, [open]);

  return (
    <div className="tb-dropdown" ref={root}>
      <button
        type="button"
        className="tb-btn tb-btn-dropdown"
        aria-haspopup="menu"
        aria-expanded={open}
        {...(pressed === undefined ? {} : { "aria-pressed": pressed })}
        aria-label={ariaLabel}
        title={title}
        disabled={disabled}
        onMouseDown={keepFocus}
        onClick={() => setOpen(!open)}
      >
        {label}
        <span className="tb-caret" aria-hidden="true" />
      </button>
      {open && (
        <div className="popup-panel tb-menu" role={panel ? undefined : "menu"} ref={menu} onMouseDown={keepFocus}>
          {panel
            ? panel(close)
            : items?.map((item) => (
                <button
                  key={item.key}
                  type="button"
                  role="menuitem"
                  className="tb-menu-item"
                  disabled={item.disabled}
                  data-active={item.active ? "" : undefined}
                  onClick={() => {
                    close();
                    item.run();
                  }}
                >
                  <span className="tb-menu-icon" aria-hidden="true">
                    {item.icon}
                  </span>
                  <span className="tb-menu-label">{item.label}</span>
                  {item.hint && <span className="tb-menu-hint">{item.hint}</span>}
                </button>
              ))}
        </div>
      )}
    </div>
  );
}
