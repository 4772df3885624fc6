// The toast list: the program's only way of reporting results and errors
// without a dialog. Every controller reports through a `ToastService`; the
// view only renders `toasts` and calls hold/release/dismiss.
import { createStore, type StoreApi } from "zustand/vanilla";
import { errorText } from "../i18n/translate";

export interface ToastAction {
  readonly label: string;
  readonly run: () => void;
}

export interface Toast {
  readonly id: number;
  readonly message: string;
  readonly action?: ToastAction;
}

export interface ToastState {
  /** In the order pushed. */
  readonly toasts: readonly Toast[];
}

export interface TaskToast {
  /** Replaces the message while the toast is still shown. */
  update(message: string): void;
  /** Dismisses the toast without calling the task's close callback. */
  close(): void;
}

/** What controllers are given to report through. */
export interface ToastService {
  push(message: string, action?: ToastAction): number;
  /** A toast without a timer; the returned function dismisses it. */
  progress(message: string): () => void;
  /** Like `progress`, with an update; `onClose` runs only when someone else dismisses it (the user cancelling). */
  task(message: string, action?: ToastAction, onClose?: () => void): TaskToast;
  dismiss(id: number): void;
  hold(id: number): void;
  release(id: number): void;
}

export type ToastStore = StoreApi<ToastState> & ToastService;

export const TOAST_TIMEOUT_MS = 6_000;
export const TOAST_ACTION_TIMEOUT_MS = 12_000;

interface Private {
  /** null for progress and task toasts: they stay until their owner closes them. */
  readonly timeoutMs: number | null;
  timer: ReturnType<typeof setTimeout> | undefined;
  holds: number;
  onClose: (() => void) | undefined;
}

export function createToastStore(): ToastStore {
  const store = createStore<ToastState>()(() => ({ toasts: [] }));
  const privates = new Map<number, Private>();
  let nextId = 1;

  const shown = (id: number) => store.getState().toasts.find((t) => t.id === id);

  const stopTimer = (p: Private) => {
    if (p.timer !== undefined) clearTimeout(p.timer);
    p.timer = undefined;
  };

  const startTimer = (id: number, p: Private) => {
    stopTimer(p);
    if (p.timeoutMs === null) return;
    p.timer = setTimeout(() => {
      p.timer = undefined;
      dismiss(id);
    }, p.timeoutMs);
  };

  const append = (message: string, action: ToastAction | undefined, timeoutMs: number | null, onClose?: () => void) => {
    const id = nextId++;
    const p: Private = { timeoutMs, timer: undefined, holds: 0, onClose };
    privates.set(id, p);
    const toast: Toast = action ? { id, message, action } : { id, message };
    store.setState((s) => ({ toasts: [...s.toasts, toast] }));
    startTimer(id, p);
    return id;
  };

  function dismiss(id: number): void {
    const p = privates.get(id);
    privates.delete(id);
    if (p) stopTimer(p);
    if (!shown(id)) return;
    store.setState((s) => ({ toasts: s.toasts.filter((t) => t.id !== id) }));
    p?.onClose?.();
  }

  const service: ToastService = {
    push(message, action) {
      if (!action) {
        // A repeated report (the same error on every keystroke, say) keeps one
        // toast on screen and only extends its life.
        const same = store
          .getState()
          .toasts.find((t) => !t.action && t.message === message && privates.get(t.id)?.timeoutMs === TOAST_TIMEOUT_MS);
        const p = same && privates.get(same.id);
        if (same && p) {
          if (p.holds === 0) startTimer(same.id, p);
          return same.id;
        }
      }
      return append(message, action, action ? TOAST_ACTION_TIMEOUT_MS : TOAST_TIMEOUT_MS);
    },

    progress(message) {
      const id = append(message, undefined, null);
      return () => dismiss(id);
    },

    task(message, action, onClose) {
      const id = append(message, action, null, onClose);
      return {
        update(next) {
          if (!shown(id)) return;
          store.setState((s) => ({ toasts: s.toasts.map((t) => (t.id === id ? { ...t, message: next } : t)) }));
        },
        close() {
          const p = privates.get(id);
          if (p) p.onClose = undefined;
          dismiss(id);
        },
      };
    },

    dismiss,

    hold(id) {
      const p = privates.get(id);
      if (!p || !shown(id)) return;
      p.holds += 1;
      stopTimer(p);
    },

    release(id) {
      const p = privates.get(id);
      if (!p || p.holds === 0) return;
      p.holds -= 1;
      if (p.holds === 0) startTimer(id, p);
    },
  };

  return Object.assign(store, service);
}

/** The page's one toast list. */
export const toastStore: ToastStore = createToastStore();

/** How controllers report a failure: the text the user should see for it. */
export function pushError(toasts: Pick<ToastService, "push">, error: unknown): number {
  return toasts.push(errorText(error));
}
