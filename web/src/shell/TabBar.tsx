import { useLayoutEffect, useRef, type MouseEvent as ReactMouseEvent, type WheelEvent } from "react";
import { isDirty, type DocRecord, type SplitPair } from "../documents/documentStore";
import { translate } from "../i18n/translate";

/** The active tab keeps at least this much room to the bar's edges. */
const EDGE_MARGIN_PX = 8;

export interface TabBarProps {
  readonly docs: readonly DocRecord[];
  readonly activeId: string | null;
  readonly split: SplitPair | null;
  onSelect(id: string): void;
  onClose(id: string): void;
  onNew(): void;
  /** A right click on a tab, at that point of the page. */
  onContextMenu?(id: string, at: { x: number; y: number }): void;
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
      if (event.detail === 0) act();
    },
  };
}

function Tab({
  doc,
  active,
  side,
  onSelect,
  onClose,
  onContextMenu,
}: {
  doc: DocRecord;
  active: boolean;
  side: "left" | "right" | undefined;
  onSelect(): void;
  onClose(): void;
  onContextMenu(at: { x: number; y: number }): void;
}) {
  const dirty = isDirty(doc);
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
      onMouseDown={(event) => {
        // Never move the focus out of the editor; the middle button must not start autoscrolling.
        if (event.button === 0 || event.button === 1) event.preventDefault();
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
      <span className="tab-title">{doc.title}</span>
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
export function TabBar({ docs, activeId, split, onSelect, onClose, onNew, onContextMenu }: TabBarProps) {
  const bar = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => {
    const el = bar.current;
    if (!el || activeId === null) return;
    const tab = [...el.querySelectorAll<HTMLElement>(".tab")].find((t) => t.dataset.docId === activeId);
    if (!tab) return;
    const left = tab.offsetLeft - el.scrollLeft;
    const right = left + tab.offsetWidth;
    if (left < EDGE_MARGIN_PX) {
      el.scrollLeft -= EDGE_MARGIN_PX - left;
    } else if (right > el.clientWidth - EDGE_MARGIN_PX) {
      // Never so far that the tab's left edge passes the margin.
      el.scrollLeft += Math.min(right - (el.clientWidth - EDGE_MARGIN_PX), left - EDGE_MARGIN_PX);
    }
  }, [activeId, docs]);

  const onWheel = (event: WheelEvent<HTMLDivElement>) => {
    const el = event.currentTarget;
    if (event.deltaY === 0 || el.scrollWidth <= el.clientWidth) return;
    el.scrollLeft += event.deltaY;
  };

  const sideOf = (id: string) => (split?.left === id ? "left" : split?.right === id ? "right" : undefined);

  return (
    <div className="tab-bar" ref={bar} onWheel={onWheel} onMouseDown={(event) => event.preventDefault()}>
      <div className="tab-list" role="tablist">
        {docs.map((doc) => (
          <Tab
            key={doc.id}
            doc={doc}
            active={doc.id === activeId}
            side={sideOf(doc.id)}
            onSelect={() => onSelect(doc.id)}
            onClose={() => onClose(doc.id)}
            onContextMenu={(at) => onContextMenu?.(doc.id, at)}
          />
        ))}
      </div>
      <button type="button" className="tab-new" aria-label={translate("tabs.new")} title={translate("tabs.newHint")} {...press(onNew)}>
        +
      </button>
    </div>
  );
}
