import {
  useEffect,
  useLayoutEffect,
  useRef,
  type MouseEvent as ReactMouseEvent,
  type PointerEvent as ReactPointerEvent,
  type WheelEvent,
} from "react";
import { isDirty, type DocRecord, type SplitPair } from "../documents/documentStore";
import { fileName } from "../documents/fileError";
import { translate } from "../i18n/translate";
import { RenameField, type CommitVia } from "../sidebar/RenameField";
import { arrange, autoScrollStep, dragStarted, type TabSlot } from "./tabDrag";
import "./tabBar.css";

/** The active tab keeps at least this much room to the bar's edges. */
const EDGE_MARGIN_PX = 8;

/** What the root does with a tab dragged over the editor area. */
export interface SplitDropHandlers {
  /** Whether letting the tab go at this point of the page would open it in split view. */
  hitTest(id: string, x: number, y: number): boolean;
  /** The drag came over the drop zone, or left it. */
  hover(over: boolean): void;
  /** Opens the document on the right side of a split. */
  drop(id: string): void;
}

export interface TabBarProps {
  readonly docs: readonly DocRecord[];
  readonly activeId: string | null;
  readonly split: SplitPair | null;
  onSelect(id: string): void;
  onClose(id: string): void;
  onNew(): void;
  /** The tab was dragged to this place of the order. */
  onMove?(id: string, index: number): void;
  /** A right click on a tab, at that point of the page. */
  onContextMenu?(id: string, at: { x: number; y: number }): void;
  /** The tab whose file name is being edited in place. */
  readonly renamingId?: string | null;
  /** True when renaming is over; false keeps the field for another try. */
  onRenameCommit?(id: string, name: string, via: CommitVia): Promise<boolean>;
  onRenameCancel?(id: string): void;
  readonly splitDrop?: SplitDropHandlers;
}

/**
 * Buttons of the bar act on the primary button's press with the focus change
 * prevented, so the editor keeps its caret, and on keyboard activation.
 */
function press(act: () => void) {
  return {
    onMouseDown(event: ReactMouseEvent) {
      if (event.button !== 0) return;
      event.preventDefault();
      event.stopPropagation();
      act();
    },
    onClick(event: ReactMouseEvent) {
      event.stopPropagation();
      if (event.detail === 0) act();
    },
  };
}

/** A press on a tab, and the drag it may become. */
interface DragSession {
  readonly docId: string;
  readonly pointerId: number;
  readonly from: number;
  readonly ids: readonly string[];
  readonly slots: readonly TabSlot[];
  readonly tabs: readonly HTMLElement[];
  readonly startX: number;
  readonly startY: number;
  readonly startScroll: number;
  lastX: number;
  lastY: number;
  overSplit: boolean;
  begun: boolean;
  cancelled: boolean;
  target: number;
  frame: number | null;
  /** Removes the window listeners of this press. */
  detach(): void;
}

const pointerIdOf = (event: { pointerId?: number }) => (typeof event.pointerId === "number" ? event.pointerId : 0);

function Tab({
  doc,
  active,
  side,
  renaming,
  onSelect,
  onClose,
  onContextMenu,
  onPressStart,
  onRenameCommit,
  onRenameCancel,
}: {
  doc: DocRecord;
  active: boolean;
  side: "left" | "right" | undefined;
  renaming: boolean;
  onSelect(): void;
  onClose(): void;
  onContextMenu(at: { x: number; y: number }): void;
  onPressStart(event: ReactPointerEvent<HTMLDivElement>): void;
  onRenameCommit(name: string, via: CommitVia): Promise<boolean>;
  onRenameCancel(): void;
}) {
  const dirty = isDirty(doc);
  const editing = renaming && doc.path !== null;
  return (
    <div
      role="tab"
      aria-selected={active}
      className="tab"
      data-doc-id={doc.id}
      data-active={active || undefined}
      data-dirty={dirty || undefined}
      data-side={side}
      title={doc.path ?? doc.title}
      onPointerDown={onPressStart}
      onMouseDown={(event) => {
        // Never move the focus out of the editor; the middle button must not start autoscrolling.
        if (event.button === 0 || event.button === 1) event.preventDefault();
      }}
      onClick={(event) => {
        if (event.button === 0) onSelect();
      }}
      onAuxClick={(event) => {
        if (event.button === 1) onClose();
      }}
      onContextMenu={(event) => {
        event.preventDefault();
        onContextMenu({ x: event.clientX, y: event.clientY });
      }}
    >
      {editing && doc.path !== null ? (
        <RenameField name={fileName(doc.path)} isDir={false} onCommit={onRenameCommit} onCancel={onRenameCancel} />
      ) : (
        <span className="tab-title">{doc.title}</span>
      )}
      {doc.deleted && (
        <span className="tab-deleted" title={translate("live.deletedTitle", { title: doc.title })}>
          {translate("live.deleted")}
        </span>
      )}
      <button
        type="button"
        className="tab-close"
        aria-label={translate(dirty ? "tabs.closeUnsaved" : "tabs.close", { title: doc.title })}
        {...press(onClose)}
      >
        <span className="tab-close-dot" aria-hidden="true">
          ●
        </span>
        <span className="tab-close-x" aria-hidden="true">
          ×
        </span>
      </button>
    </div>
  );
}

/** One tab per open document in the store's order, then the new-document button. */
export function TabBar(props: TabBarProps) {
  const { docs, activeId, split, onSelect, onClose, onNew, onContextMenu, renamingId } = props;
  const bar = useRef<HTMLDivElement>(null);
  const session = useRef<DragSession | null>(null);
  /** The click that ends a drag must not select the tab. */
  const swallowClick = useRef(false);
  // Window listeners outlive renders; they reach the callbacks through this.
  const latest = useRef(props);
  latest.current = props;

  const idsKey = docs.map((d) => d.id).join("\n");

  useLayoutEffect(() => {
    const el = bar.current;
    if (!el || activeId === null) return;
    const tab = [...el.querySelectorAll<HTMLElement>(".tab")].find((t) => t.dataset.docId === activeId);
    if (!tab) return;
    // Both edges as seen in the bar's visible part.
    const barRect = el.getBoundingClientRect();
    const tabRect = tab.getBoundingClientRect();
    const left = tabRect.left - barRect.left;
    const right = left + tabRect.width;
    if (left < EDGE_MARGIN_PX) {
      el.scrollLeft -= EDGE_MARGIN_PX - left;
    } else if (right > el.clientWidth - EDGE_MARGIN_PX) {
      // Never so far that the tab's left edge passes the margin.
      el.scrollLeft += Math.min(right - (el.clientWidth - EDGE_MARGIN_PX), left - EDGE_MARGIN_PX);
    }
  }, [activeId, idsKey]);

  const clearShifts = (s: DragSession) => {
    for (const tab of s.tabs) tab.style.transform = "";
  };

  const showShifts = (s: DragSession, shifts: readonly number[]) => {
    s.tabs.forEach((tab, i) => {
      const shift = shifts[i] ?? 0;
      tab.style.transform = shift === 0 ? "" : `translateX(${shift}px)`;
    });
  };

  const setHover = (s: DragSession, over: boolean) => {
    if (s.overSplit === over) return;
    s.overSplit = over;
    latest.current.splitDrop?.hover(over);
  };

  const stopScrolling = (s: DragSession) => {
    if (s.frame !== null) cancelAnimationFrame(s.frame);
    s.frame = null;
  };

  /** Puts every tab where the pointer says, and keeps the bar scrolling while near an edge. */
  const layout = (s: DragSession) => {
    const el = bar.current;
    if (!el) return;
    const over = latest.current.splitDrop?.hitTest(s.docId, s.lastX, s.lastY) ?? false;
    setHover(s, over);
    if (over) {
      stopScrolling(s);
      s.target = s.from;
      clearShifts(s);
      return;
    }
    const { shifts, target } = arrange(s.slots, s.from, s.lastX - s.startX + (el.scrollLeft - s.startScroll));
    s.target = target;
    showShifts(s, shifts);
    if (s.frame === null && scrollStep(s) !== 0) s.frame = requestAnimationFrame(() => scrollFrame(s));
  };

  const scrollStep = (s: DragSession) => {
    const el = bar.current;
    if (!el) return 0;
    const rect = el.getBoundingClientRect();
    return autoScrollStep(s.lastX, { left: rect.left, width: el.clientWidth, scrollLeft: el.scrollLeft, scrollWidth: el.scrollWidth });
  };

  const scrollFrame = (s: DragSession) => {
    s.frame = null;
    const el = bar.current;
    if (!el || session.current !== s || s.cancelled || s.overSplit) return;
    const step = scrollStep(s);
    if (step === 0) return;
    el.scrollLeft += step;
    layout(s);
  };

  /** Ends the press; a drag leaves the tabs where they were, the store reorders them. */
  const end = (s: DragSession) => {
    s.detach();
    stopScrolling(s);
    if (session.current === s) session.current = null;
    clearShifts(s);
    bar.current?.removeAttribute("data-dragging");
    s.tabs[s.from]?.removeAttribute("data-drag-source");
    if (s.begun) {
      try {
        s.tabs[s.from]?.releasePointerCapture?.(s.pointerId);
      } catch {
        // The capture ended with the pointer.
      }
    }
  };

  /** Nothing moves; the press stays until released so that its click is swallowed. */
  const cancel = (s: DragSession) => {
    if (!s.begun) {
      end(s);
      return;
    }
    if (s.cancelled) return;
    s.cancelled = true;
    setHover(s, false);
    stopScrolling(s);
    clearShifts(s);
    bar.current?.removeAttribute("data-dragging");
    s.tabs[s.from]?.removeAttribute("data-drag-source");
  };

  const startPress = (index: number, event: ReactPointerEvent<HTMLDivElement>) => {
    swallowClick.current = false;
    const el = bar.current;
    const target = event.target as Element;
    if (event.button !== 0 || !el || target.closest(".tab-close, .tree-rename")) return;
    if (session.current) end(session.current);
    const tabs = [...el.querySelectorAll<HTMLElement>(".tab")];
    const barLeft = el.getBoundingClientRect().left;
    const s: DragSession = {
      docId: latest.current.docs[index]?.id ?? "",
      pointerId: pointerIdOf(event),
      from: index,
      ids: latest.current.docs.map((d) => d.id),
      slots: tabs.map((tab) => {
        const rect = tab.getBoundingClientRect();
        return { left: rect.left - barLeft + el.scrollLeft, width: rect.width };
      }),
      tabs,
      startX: event.clientX,
      startY: event.clientY,
      startScroll: el.scrollLeft,
      lastX: event.clientX,
      lastY: event.clientY,
      overSplit: false,
      begun: false,
      cancelled: false,
      target: index,
      frame: null,
      detach: () => {},
    };
    if (s.docId === "" || tabs.length !== s.ids.length) return;

    const mine = (e: PointerEvent) => session.current === s && pointerIdOf(e) === s.pointerId;
    const onMove = (e: PointerEvent) => {
      if (!mine(e)) return;
      s.lastX = e.clientX;
      s.lastY = e.clientY;
      if (!s.begun) {
        if (!dragStarted(e.clientX - s.startX, e.clientY - s.startY)) return;
        s.begun = true;
        bar.current?.setAttribute("data-dragging", "");
        const tab = s.tabs[s.from];
        tab?.setAttribute("data-drag-source", "");
        try {
          tab?.setPointerCapture?.(s.pointerId);
        } catch {
          // The window listeners follow the pointer all the same.
        }
      }
      if (!s.cancelled) layout(s);
    };
    const onUp = (e: PointerEvent) => {
      if (!mine(e)) return;
      const { begun, cancelled, overSplit, target, from, docId } = s;
      if (begun) swallowClick.current = true;
      if (begun && !cancelled) setHover(s, false);
      end(s);
      if (!begun || cancelled) return;
      if (overSplit) latest.current.splitDrop?.drop(docId);
      else if (target !== from) latest.current.onMove?.(docId, target);
    };
    const onCancel = (e: PointerEvent) => {
      if (!mine(e)) return;
      cancel(s);
      end(s);
    };
    const onBlur = () => {
      if (session.current === s) cancel(s);
    };
    window.addEventListener("pointermove", onMove, true);
    window.addEventListener("pointerup", onUp, true);
    window.addEventListener("pointercancel", onCancel, true);
    window.addEventListener("blur", onBlur);
    s.detach = () => {
      window.removeEventListener("pointermove", onMove, true);
      window.removeEventListener("pointerup", onUp, true);
      window.removeEventListener("pointercancel", onCancel, true);
      window.removeEventListener("blur", onBlur);
    };
    session.current = s;
  };

  // Escape ends a drag before any other key handler sees it: the tab bar's
  // listener is installed when it mounts, ahead of the window's shortcuts.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const s = session.current;
      if (event.key !== "Escape" || !s?.begun || s.cancelled) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      cancel(s);
    };
    window.addEventListener("keydown", onKey, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      const s = session.current;
      if (s) {
        cancel(s);
        end(s);
      }
    };
  }, []);

  // A tab opened or closed under the pointer makes the noted positions wrong.
  useEffect(() => {
    const s = session.current;
    if (s && s.ids.join("\n") !== idsKey) cancel(s);
  }, [idsKey]);

  const onWheel = (event: WheelEvent<HTMLDivElement>) => {
    const el = event.currentTarget;
    if (event.deltaY === 0 || el.scrollWidth <= el.clientWidth) return;
    el.scrollLeft += event.deltaY;
  };

  const sideOf = (id: string) => (split?.left === id ? "left" : split?.right === id ? "right" : undefined);

  return (
    <div className="tab-bar" ref={bar} onWheel={onWheel} onMouseDown={(event) => event.preventDefault()}>
      <div className="tab-list" role="tablist">
        {docs.map((doc, index) => (
          <Tab
            key={doc.id}
            doc={doc}
            active={doc.id === activeId}
            side={sideOf(doc.id)}
            renaming={doc.id === renamingId}
            onSelect={() => {
              if (swallowClick.current) swallowClick.current = false;
              else onSelect(doc.id);
            }}
            onClose={() => onClose(doc.id)}
            onContextMenu={(at) => onContextMenu?.(doc.id, at)}
            onPressStart={(event) => startPress(index, event)}
            onRenameCommit={(name, via) => latest.current.onRenameCommit?.(doc.id, name, via) ?? Promise.resolve(true)}
            onRenameCancel={() => latest.current.onRenameCancel?.(doc.id)}
          />
        ))}
      </div>
      <button type="button" className="tab-new" aria-label={translate("tabs.new")} title={translate("tabs.newHint")} {...press(onNew)}>
        +
      </button>
    </div>
  );
}
