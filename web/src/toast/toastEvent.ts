// Code that is not handed the toast service (editor plugins, node views)
// reports through a window event carrying a dictionary key; the composition
// root forwards those to the toast list.
import type { MessageKey } from "../i18n/messageKey";
import { translate } from "../i18n/translate";
import type { ToastService } from "./toastStore";

export const TOAST_EVENT = "quelnor:toast";

/** Asks for a toast showing the text of `key`. */
export function requestToast(key: MessageKey, target: EventTarget = window): void {
  target.dispatchEvent(new CustomEvent<string>(TOAST_EVENT, { detail: key }));
}

/** Turns every "quelnor:toast" event into a toast; returns the unsubscribe. */
export function forwardToastEvents(toasts: Pick<ToastService, "push">, target: EventTarget = window): () => void {
  const onToast = (event: Event) => {
    const key = (event as CustomEvent<unknown>).detail;
    // Foreign senders may put any text here; translate shows an unknown key as it is.
    if (typeof key === "string" && key !== "") toasts.push(translate(key as MessageKey));
    else console.warn("[Quelnor] quelnor:toast without a dictionary key:", key);
  };
  target.addEventListener(TOAST_EVENT, onToast);
  return () => target.removeEventListener(TOAST_EVENT, onToast);
}
