// Offering to become the default application for Markdown files: a card in
// the sidebar from the third launch on, while another program is the default,
// and the Edit → Preferences menu item. Closing the card puts it away for
// five launches.
import { createStore, type StoreApi } from "zustand/vanilla";
import { errorText, translate } from "../i18n/translate";
import { invoke } from "../ipc/bridge";
import { normalised } from "../ipc/ipcError";
import type { ToastService } from "../toast/toastStore";

export const LAUNCHES_KEY = "quelnor.defaultApp.launches";
export const CLOSED_KEY = "quelnor.defaultApp.closed";
/** The card is first offered at this launch. */
export const FIRST_OFFER_LAUNCH = 3;
/** After a close the card stays away this many launches. */
export const CLOSED_FOR_LAUNCHES = 5;

/** Known answers only: a build whose desktop entry is not installed counts as unknown. */
export type DefaultAppStatus = "default" | "other";

export interface ClosedRecord {
  count: number;
  atLaunch: number;
}

export interface DefaultAppState {
  /** Null until known. */
  status: DefaultAppStatus | null;
  launches: number;
  closed: ClosedRecord | null;
}

export interface DefaultAppService {
  /** "default", "other", or "unavailable" when nothing could make the program the default. */
  status(): Promise<string>;
  setDefault(): Promise<unknown>;
}

export const defaultAppService: DefaultAppService = {
  status: () => normalised(invoke("default_app_status")),
  setDefault: () => normalised(invoke("set_default_app")),
};

export interface DefaultAppDeps {
  service: DefaultAppService;
  storage: Pick<Storage, "getItem" | "setItem"> | null;
  toasts: Pick<ToastService, "push">;
}

export interface DefaultAppController {
  store: Pick<StoreApi<DefaultAppState>, "getState" | "getInitialState" | "subscribe">;
  /** Counts this launch and asks the status; once per page. */
  start(): Promise<void>;
  /** Asks the status again; a failure keeps the one known. */
  refresh(): Promise<void>;
  /** Makes the program the default; answers the status afterwards. */
  setDefault(): Promise<DefaultAppStatus | null>;
  /** Puts the card away for five launches. */
  close(): void;
}

const isPositiveInteger = (value: unknown): value is number => typeof value === "number" && Number.isSafeInteger(value) && value > 0;

function read(storage: DefaultAppDeps["storage"], key: string): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function write(storage: DefaultAppDeps["storage"], key: string, value: string): void {
  try {
    storage?.setItem(key, value);
  } catch {
    // A full or refused storage: the count starts over next time, nothing worse.
  }
}

/** The stored launch count; anything but a positive decimal integer is 0. */
export function readLaunches(text: string | null): number {
  if (text === null || !/^[0-9]+$/.test(text)) return 0;
  const n = Number(text);
  return isPositiveInteger(n) ? n : 0;
}

/** The stored closed record; anything but {count, atLaunch} of positive integers is none. */
export function readClosed(text: string | null): ClosedRecord | null {
  if (text === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== "object" || value === null) return null;
  const { count, atLaunch } = value as Record<string, unknown>;
  return isPositiveInteger(count) && isPositiveInteger(atLaunch) ? { count, atLaunch } : null;
}

const known = (answer: unknown): DefaultAppStatus | null => (answer === "default" || answer === "other" ? answer : null);

/** Whether the card is offered, leaving aside where it would show (the sidebar, the update card). */
export function cardWanted({ status, launches, closed }: DefaultAppState): boolean {
  if (status !== "other" || launches < FIRST_OFFER_LAUNCH) return false;
  return closed === null || launches >= closed.atLaunch + CLOSED_FOR_LAUNCHES;
}

export function createDefaultAppController(deps: DefaultAppDeps): DefaultAppController {
  const { service, storage, toasts } = deps;
  const store = createStore<DefaultAppState>()(() => ({
    status: null,
    launches: readLaunches(read(storage, LAUNCHES_KEY)),
    closed: readClosed(read(storage, CLOSED_KEY)),
  }));

  /** The status now, or undefined when asking failed. */
  const ask = () => service.status().then(known, () => undefined);

  async function refresh(): Promise<void> {
    const status = await ask();
    if (status !== undefined) store.setState({ status });
  }

  let started = false;

  return {
    store,
    async start() {
      if (started) return;
      started = true;
      const launches = readLaunches(read(storage, LAUNCHES_KEY)) + 1;
      write(storage, LAUNCHES_KEY, String(launches));
      store.setState({ launches });
      await refresh();
    },
    refresh,
    async setDefault() {
      try {
        await service.setDefault();
      } catch (err) {
        toasts.push(errorText(err));
        await refresh();
        return store.getState().status;
      }
      store.setState({ status: "default" });
      toasts.push(translate("defaultApp.done"));
      return "default";
    },
    close() {
      const { launches, closed } = store.getState();
      const record: ClosedRecord = { count: (closed?.count ?? 0) + 1, atLaunch: launches };
      write(storage, CLOSED_KEY, JSON.stringify(record));
      store.setState({ closed: record });
    },
  };
}
