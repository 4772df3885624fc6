import { useCallback, useEffect, useLayoutEffect, useRef, useState, type MouseEvent as ReactMouseEvent, type ReactNode } from "react";
import { useStore } from "zustand";
import type { MessageKey } from "../i18n/messageKey";
import { translate } from "../i18n/translate";
import {
  actualSizeTransform,
  FIT_TOLERANCE,
  fitLimit,
  fitScale,
  fitTransform,
  wheelZoomFactor,
  ZOOM_STEP,
  zoomAround,
  type StagePoint,
  type ViewTransform,
} from "./transform";
import { viewerStore as defaultStore, type ViewerContent, type ViewerStore } from "./viewerStore";
import "./viewer.css";

/** A press on the backdrop that moves no further than this is a click that closes. */
const CLICK_SLOP_PX = 3;

interface Drag {
  readonly startX: number;
  readonly startY: number;
  readonly from: ViewTransform;
  readonly onBackground: boolean;
  moved: number;
}

/** WebKit's trackpad pinch events. */
interface GestureEvent extends UIEvent {
  readonly scale: number;
  readonly clientX: number;
  readonly clientY: number;
}

function Icon({ d }: { d: string }) {
  return (
    <svg width="16" height="16" viewBox="0 0 16 16" aria-hidden="true">
      <path d={d} fill="none" stroke="currentColor" strokeWidth="1.5" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}

const ICONS = {
  zoomOut: "M3.5 8h9",
  zoomIn: "M3.5 8h9M8 3.5v9",
  fit: "M2.5 6V2.5H6M10 2.5h3.5V6M13.5 10v3.5H10M6 13.5H2.5V10",
  close: "M4 4l8 8M12 4l-8 8",
};

function ViewerDialog({ content, store }: { content: ViewerContent; store: ViewerStore }) {
  const dialog = useRef<HTMLDivElement>(null);
  const stage = useRef<HTMLDivElement>(null);
  const toolbar = useRef<HTMLDivElement>(null);
  const svgHost = useRef<HTMLDivElement>(null);
  const [view, setView] = useState<ViewTransform | null>(null);
  const [dragging, setDragging] = useState(false);
  const current = useRef<ViewTransform | null>(null);
  current.current = view;

  const stageSize = useCallback(() => {
    const el = stage.current;
    return { width: el?.clientWidth ?? 0, height: el?.clientHeight ?? 0 };
  }, []);
  const fit = useCallback(() => setView(fitTransform(stageSize(), content, fitLimit(content.kind))), [content, stageSize]);
  const actual = useCallback(() => setView(actualSizeTransform(stageSize(), content)), [content, stageSize]);
  const zoomBy = useCallback(
    (factor: number, p?: StagePoint) => {
      const size = stageSize();
      setView((t) => (t ? zoomAround(t, factor, p ?? { x: size.width / 2, y: size.height / 2 }) : t));
    },
    [stageSize],
  );
  const close = useCallback(() => store.close(), [store]);

  // Fit once the stage has its size, then take the focus.
  useLayoutEffect(() => {
    if (content.kind === "svg") svgHost.current?.replaceChildren(content.svg);
    fit();
    dialog.current?.focus({ preventScroll: true });
  }, [content, fit]);

  // Keys go to the viewer alone; focus and typing stay inside it.
  useEffect(() => {
    const inside = (target: EventTarget | null) => target instanceof Node && !!dialog.current?.contains(target);
    const onKey = (event: KeyboardEvent) => {
      event.stopImmediatePropagation();
      const mod = event.metaKey || event.ctrlKey;
      if (event.key === "Escape") {
        event.preventDefault();
        close();
      } else if (event.key === "Tab" || event.code === "Tab") {
        // By the physical key too: with Shift, GTK sends ISO_Left_Tab, which the page sees as "Unidentified".
        event.preventDefault();
        // Ctrl+Tab switches tabs outside the viewer; here it does nothing.
        if (event.ctrlKey || event.metaKey || event.altKey) return;
        const buttons = [...(toolbar.current?.querySelectorAll<HTMLButtonElement>("button") ?? [])];
        if (buttons.length === 0) return;
        const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
        const step = event.shiftKey ? -1 : 1;
        const next = at < 0 ? (step > 0 ? 0 : buttons.length - 1) : (at + step + buttons.length) % buttons.length;
        buttons[next]?.focus();
      } else if (mod && (event.key === "=" || event.key === "+")) {
        event.preventDefault();
        zoomBy(ZOOM_STEP);
      } else if (mod && event.key === "-") {
        event.preventDefault();
        zoomBy(1 / ZOOM_STEP);
      } else if (mod && event.key === "0") {
        event.preventDefault();
        fit();
      }
    };
    const onFocusIn = (event: FocusEvent) => {
      if (store.isBlocked() && !inside(event.target)) dialog.current?.focus({ preventScroll: true });
    };
    const onBeforeInput = (event: InputEvent) => {
      if (!inside(event.target)) event.preventDefault();
    };
    window.addEventListener("keydown", onKey, true);
    document.addEventListener("focusin", onFocusIn, true);
    document.addEventListener("beforeinput", onBeforeInput, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      document.removeEventListener("focusin", onFocusIn, true);
      document.removeEventListener("beforeinput", onBeforeInput, true);
    };
  }, [close, fit, store, zoomBy]);

  // Wheel and pinch need non-passive listeners to keep the page from scrolling or zooming.
  useEffect(() => {
    const el = stage.current;
    if (!el) return;
    let pinchFrom: number | null = null;
    const pointer = (event: { clientX: number; clientY: number }): StagePoint => {
      const rect = el.getBoundingClientRect();
      return { x: event.clientX - rect.left, y: event.clientY - rect.top };
    };
    const onWheel = (event: WheelEvent) => {
      event.preventDefault();
      if (event.metaKey || event.ctrlKey) {
        if (pinchFrom !== null) return; // the pinch gesture handles it
        zoomBy(wheelZoomFactor(event.deltaY), pointer(event));
        return;
      }
      setView((t) => (t ? { ...t, x: t.x - event.deltaX, y: t.y - event.deltaY } : t));
    };
    const onGestureStart = (event: Event) => {
      event.preventDefault();
      pinchFrom = current.current?.s ?? null;
    };
    const onGestureChange = (event: Event) => {
      event.preventDefault();
      const gesture = event as GestureEvent;
      if (pinchFrom === null) return;
      const target = pinchFrom * gesture.scale;
      const p = pointer(gesture);
      setView((t) => (t ? zoomAround(t, target / t.s, p) : t));
    };
    const onGestureEnd = (event: Event) => {
      event.preventDefault();
      pinchFrom = null;
    };
    el.addEventListener("wheel", onWheel, { passive: false });
    el.addEventListener("gesturestart", onGestureStart);
    el.addEventListener("gesturechange", onGestureChange);
    el.addEventListener("gestureend", onGestureEnd);
    return () => {
      el.removeEventListener("wheel", onWheel);
      el.removeEventListener("gesturestart", onGestureStart);
      el.removeEventListener("gesturechange", onGestureChange);
      el.removeEventListener("gestureend", onGestureEnd);
    };
  }, [zoomBy]);

  const onStagePress = (event: ReactMouseEvent<HTMLDivElement>) => {
    if (event.button !== 0 || event.ctrlKey || !current.current) return;
    event.preventDefault();
    const drag: Drag = {
      startX: event.clientX,
      startY: event.clientY,
      from: current.current,
      onBackground: event.target === event.currentTarget,
      moved: 0,
    };
    const track = (e: MouseEvent) => {
      const dx = e.clientX - drag.startX;
      const dy = e.clientY - drag.startY;
      drag.moved = Math.max(drag.moved, Math.hypot(dx, dy));
      return { dx, dy };
    };
    const end = () => {
      window.removeEventListener("mousemove", onMove, true);
      window.removeEventListener("mouseup", onUp, true);
      setDragging(false);
    };
    const onMove = (e: MouseEvent) => {
      // A release outside the window never reaches us; the next move tells.
      if ((e.buttons & 1) === 0) {
        end();
        return;
      }
      const { dx, dy } = track(e);
      setView((t) => (t ? { ...t, x: drag.from.x + dx, y: drag.from.y + dy } : t));
    };
    const onUp = (e: MouseEvent) => {
      track(e);
      end();
      if (drag.onBackground && drag.moved <= CLICK_SLOP_PX) close();
    };
    window.addEventListener("mousemove", onMove, true);
    window.addEventListener("mouseup", onUp, true);
    setDragging(true);
  };

  const onContentDoubleClick = () => {
    const t = current.current;
    if (!t) return;
    const fitted = Math.abs(t.s - fitScale(stageSize(), content, fitLimit(content.kind))) <= FIT_TOLERANCE;
    if (fitted) actual();
    else fit();
  };

  const button = (titleKey: MessageKey, onPress: () => void, body: ReactNode, className?: string) => (
    <button
      type="button"
      className={className ? `viewer-button ${className}` : "viewer-button"}
      title={translate(titleKey)}
      aria-label={translate(titleKey)}
      onClick={onPress}
    >
      {body}
    </button>
  );

  const transform = view ? `translate(${view.x}px, ${view.y}px) scale(${view.s})` : undefined;

  return (
    <div className="viewer-backdrop">
      <div ref={dialog} className="viewer" role="dialog" aria-modal="true" aria-label={translate("viewer.dialog")} tabIndex={-1}>
        <div
          ref={stage}
          className={dragging ? "viewer-stage grabbing" : "viewer-stage"}
          onMouseDown={onStagePress}
          onContextMenu={(event) => event.preventDefault()}
        >
          <div
            className="viewer-content"
            style={{ width: content.width, height: content.height, transform, visibility: view ? "visible" : "hidden" }}
            onDoubleClick={onContentDoubleClick}
          >
            {content.kind === "image" ? (
              <img src={content.src} alt={content.alt} width={content.width} height={content.height} draggable={false} />
            ) : (
              <div ref={svgHost} className="viewer-svg" />
            )}
          </div>
        </div>
        <div ref={toolbar} className="viewer-toolbar">
          {button("viewer.zoomOut", () => zoomBy(1 / ZOOM_STEP), <Icon d={ICONS.zoomOut} />)}
          <span className="viewer-scale">{view ? `${Math.round(view.s * 100)}%` : ""}</span>
          {button("viewer.zoomIn", () => zoomBy(ZOOM_STEP), <Icon d={ICONS.zoomIn} />)}
          {button("viewer.fit", fit, <Icon d={ICONS.fit} />)}
          {button("viewer.actual", actual, "1:1", "viewer-actual")}
          {button("viewer.close", close, <Icon d={ICONS.close} />)}
        </div>
      </div>
    </div>
  );
}

interface ViewerOverlayProps {
  store?: ViewerStore;
  /** The active document: the viewer closes when it changes. */
  activeDocument?: unknown;
  /**
   * Called after such a close. The focus saved at opening belonged to the
   * document that is no longer shown, so the caller puts it in the new one.
   */
  onDocumentChanged?: () => void;
}

/** The image and diagram viewer, shown while the store holds content. */
export function ViewerOverlay({ store = defaultStore, activeDocument, onDocumentChanged }: ViewerOverlayProps) {
  const content = useStore(store, (s) => s.content);
  const seq = useStore(store, (s) => s.seq);
  const shownFor = useRef(activeDocument);
  useEffect(() => {
    if (Object.is(shownFor.current, activeDocument)) return;
    shownFor.current = activeDocument;
    if (!store.isBlocked()) return;
    store.close();
    onDocumentChanged?.();
  }, [activeDocument, onDocumentChanged, store]);
  if (!content) return null;
  return <ViewerDialog key={seq} content={content} store={store} />;
}
