import { useEffect, useLayoutEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent, type RefObject } from "react";
import { hoverPath, levelEntries, menuKey, toggleSubmenuPath } from "./navigation";
import { placeMenu, placeSubmenu } from "./placement";
import type { HighlightPath, MenuEntry } from "./types";
import "./contextMenu.css";

export interface ContextMenuProps<C> {
  /** The pointer position, in window coordinates. */
  readonly x: number;
  readonly y: number;
  readonly entries: readonly MenuEntry<C>[];
  /** The accessible name of the menu. */
  readonly label: string;
  readonly onPick: (command: C) => void;
  readonly onClose: () => void;
}

function CheckIcon() {
  return (
    <svg className="ctx-check-icon" width="16" height="16" viewBox="0 0 16 16" aria-hidden="true">
      <path d="M3.5 8.5l3 3 6-7" fill="none" stroke="currentColor" strokeWidth="1.6" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}

interface LevelProps<C> {
  readonly entries: readonly MenuEntry<C>[];
  readonly path: HighlightPath;
  readonly level: number;
  readonly label?: string;
  readonly at: { x: number; y: number } | null;
  readonly layer: RefObject<HTMLDivElement | null>;
  readonly onHover: (level: number, index: number) => void;
  readonly onActivate: (level: number, index: number) => void;
}

function MenuLevel<C>({ entries, path, level, label, at, layer, onHover, onActivate }: LevelProps<C>) {
  const list = levelEntries(entries, path, level) ?? [];
  const ref = useRef<HTMLDivElement>(null);
  const parentIndex = path[level - 1];

  // Drawn first at the pointer (or beside its row), then moved inside the
  // window before the browser paints.
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const size = { width: el.offsetWidth, height: el.offsetHeight };
    const view = { width: window.innerWidth, height: window.innerHeight };
    let spot;
    if (at) {
      spot = placeMenu(at.x, at.y, size, view);
    } else {
      const row = layer.current?.querySelector<HTMLElement>(`[data-level="${level - 1}"][data-index="${parentIndex}"]`);
      if (!row) return;
      spot = placeSubmenu(row.getBoundingClientRect(), size, view);
    }
    el.style.left = `${spot.left}px`;
    el.style.top = `${spot.top}px`;
    el.style.visibility = "visible";
  }, [at, level, parentIndex, layer, list]);

  const highlight = path[level] ?? -1;
  const withChecks = list.some((e) => e.kind === "item" && e.checked !== undefined);

  return (
    <div
      ref={ref}
      className={level === 0 ? "popup-panel ctx-menu" : "popup-panel ctx-menu ctx-submenu"}
      role="menu"
      aria-label={label}
      data-level={level}
      style={{ left: at?.x ?? 0, top: at?.y ?? 0, visibility: "hidden" }}
    >
      {list.map((entry, index) => {
        if (entry.kind === "separator") return <div key={`sep-${index}`} className="ctx-separator" role="separator" />;
        const isSub = entry.kind === "submenu";
        const open = isSub && highlight === index && path.length > level + 1;
        const checked = entry.kind === "item" ? entry.checked : undefined;
        const classes = ["ctx-item"];
        if (index === highlight) classes.push("active");
        if (entry.disabled) classes.push("disabled");
        return (
          <div
            key={entry.key}
            className={classes.join(" ")}
            role={checked === undefined ? "menuitem" : "menuitemcheckbox"}
            aria-checked={checked}
            aria-disabled={entry.disabled || undefined}
            aria-haspopup={isSub ? "menu" : undefined}
            aria-expanded={isSub ? open : undefined}
            data-level={level}
            data-index={index}
            onMouseEnter={() => onHover(level, index)}
            onClick={() => onActivate(level, index)}
          >
            {withChecks && <span className="ctx-check">{checked && <CheckIcon />}</span>}
            <span className="ctx-label">{entry.label}</span>
            {entry.kind === "item" && entry.hint && <span className="ctx-hint">{entry.hint}</span>}
            {isSub && (
              <span className="ctx-arrow" aria-hidden="true">
                ›
              </span>
            )}
          </div>
        );
      })}
    </div>
  );
}

/** An in-page context menu; one at a time, owned by whoever renders it. */
export function ContextMenu<C>({ x, y, entries, label, onPick, onClose }: ContextMenuProps<C>) {
  const [path, setPath] = useState<HighlightPath>([-1]);
  const layer = useRef<HTMLDivElement>(null);
  const latest = useRef({ entries, path, onPick, onClose });
  latest.current = { entries, path, onPick, onClose };
  const at = useMemo(() => ({ x, y }), [x, y]);

  const pick = (command: C) => {
    latest.current.onClose();
    latest.current.onPick(command);
  };

  useEffect(() => {
    const close = () => latest.current.onClose();
    const onKey = (event: KeyboardEvent) => {
      if (event.isComposing || event.keyCode === 229) return;
      const result = menuKey(latest.current.entries, latest.current.path, event.key);
      if (result.kind === "ignore") return;
      if (!(result.kind === "close" && result.passThrough)) {
        event.preventDefault();
        event.stopImmediatePropagation();
      }
      if (result.kind === "move") setPath(result.path);
      else if (result.kind === "pick") pick(result.command);
      else close();
    };
    const onPress = (event: MouseEvent) => {
      if (!layer.current?.contains(event.target as Node | null)) close();
    };
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("mousedown", onPress, true);
    window.addEventListener("scroll", close, true);
    window.addEventListener("resize", close);
    window.addEventListener("blur", close);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("mousedown", onPress, true);
      window.removeEventListener("scroll", close, true);
      window.removeEventListener("resize", close);
      window.removeEventListener("blur", close);
    };
    // The listeners read the latest props through the ref: installed once per menu.
  }, []);

  const onHover = (level: number, index: number) => setPath((p) => hoverPath(entries, p, level, index));
  const onActivate = (level: number, index: number) => {
    const entry = levelEntries(entries, path, level)?.[index];
    if (!entry || entry.kind === "separator" || entry.disabled) return;
    if (entry.kind === "submenu") setPath((p) => toggleSubmenuPath(p, level, index));
    else pick(entry.command);
  };

  const levels = path.map((_, level) => (
    <MenuLevel
      key={level}
      entries={entries}
      path={path}
      level={level}
      label={level === 0 ? label : undefined}
      at={level === 0 ? at : null}
      layer={layer}
      onHover={onHover}
      onActivate={onActivate}
    />
  ));

  return (
    <div
      ref={layer}
      className="ctx-menu-layer"
      onMouseDown={(event: ReactMouseEvent) => event.preventDefault()}
      onContextMenu={(event: ReactMouseEvent) => event.preventDefault()}
    >
      {levels}
    </div>
  );
}
