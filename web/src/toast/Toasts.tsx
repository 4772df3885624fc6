import type { FocusEvent, MouseEvent as ReactMouseEvent } from "react";
import { useStore } from "zustand";
import { translate } from "../i18n/translate";
import { toastStore as defaultStore, type Toast, type ToastStore } from "./toastStore";
import "./toasts.css";

/**
 * A toast button acts on the primary button's press, so that clicking it never
 * pulls the keyboard focus out of the editor, and on keyboard activation
 * (a click event with no pointer behind it).
 */
function pressHandlers(act: () => void) {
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

function ToastView({ toast, store }: { toast: Toast; store: ToastStore }) {
  const { id, message, action } = toast;
  const focusHold = (event: FocusEvent<HTMLDivElement>) => {
    if (!event.currentTarget.contains(event.relatedTarget as Node | null)) store.hold(id);
  };
  const focusRelease = (event: FocusEvent<HTMLDivElement>) => {
    if (!event.currentTarget.contains(event.relatedTarget as Node | null)) store.release(id);
  };
  return (
    <div
      className="toast"
      data-toast-id={id}
      onMouseEnter={() => store.hold(id)}
      onMouseLeave={() => store.release(id)}
      onFocus={focusHold}
      onBlur={focusRelease}
    >
      <span className="toast-message">{message}</span>
      {action && (
        <button
          type="button"
          className="toast-action"
          {...pressHandlers(() => {
            store.dismiss(id);
            action.run();
          })}
        >
          {action.label}
        </button>
      )}
      <button
        type="button"
        className="toast-close"
        aria-label={translate("toast.dismiss")}
        title={translate("toast.dismiss")}
        {...pressHandlers(() => store.dismiss(id))}
      >
        ×
      </button>
    </div>
  );
}

export interface ToastsProps {
  /** Lifted above the status corner while it shows something. */
  readonly raised?: boolean;
  readonly store?: ToastStore;
}

export function Toasts({ raised = false, store = defaultStore }: ToastsProps) {
  const toasts = useStore(store, (s) => s.toasts);
  return (
    <div className={raised ? "toasts raised" : "toasts"} role="status" aria-live="polite">
      {toasts.map((toast) => (
        <ToastView key={toast.id} toast={toast} store={store} />
      ))}
    </div>
  );
}
