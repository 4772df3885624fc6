// What the View menu switches on and off (toolbar, word count, code line
// numbers, focus and typewriter mode) and the content zoom, kept together in
// "quelnor.view". Version 2 of the record brought the word count, which an
// older record never asked for: without the version it stays off.
import { createStore, type StoreApi } from "zustand/vanilla";
import { pageStorage } from "../ipc/pageStorage";

export const VIEW_KEY = "quelnor.view";
const VERSION = 2;

export type ViewFlag = "toolbar" | "wordCount" | "codeLineNumbers" | "focusMode" | "typewriter";
export const VIEW_FLAGS: readonly ViewFlag[] = ["toolbar", "wordCount", "codeLineNumbers", "focusMode", "typewriter"];

export type ViewChecks = Record<ViewFlag, boolean>;

export interface ViewPrefsState extends ViewChecks {
  zoom: number;
}

export const VIEW_DEFAULTS: ViewPrefsState = Object.freeze({
  toolbar: true,
  wordCount: false,
  codeLineNumbers: false,
  focusMode: false,
  typewriter: false,
  zoom: 1,
});

/** The content zoom's steps, smallest first. */
export const ZOOM_STEPS: readonly number[] = [0.25, 0.33, 0.5, 0.67, 0.75, 0.8, 0.9, 1, 1.1, 1.25, 1.5, 1.75, 2, 2.5, 3, 4, 5];

const sameZoom = (a: number, b: number) => Math.abs(a - b) < 0.000001;

/** The step equal to `value`, or null when it is none. */
export function zoomStepOf(value: unknown): number | null {
  if (typeof value !== "number" || !Number.isFinite(value)) return null;
  return ZOOM_STEPS.find((step) => sameZoom(step, value)) ?? null;
}

/** The record as stored; anything unreadable gives the defaults, field by field. */
export function parseViewPrefs(raw: string | null | undefined): ViewPrefsState {
  let record: unknown;
  try {
    record = raw == null ? null : JSON.parse(raw);
  } catch {
    record = null;
  }
  if (typeof record !== "object" || record === null || Array.isArray(record)) return { ...VIEW_DEFAULTS };
  const fields = record as Record<string, unknown>;
  const out: ViewPrefsState = { ...VIEW_DEFAULTS };
  for (const flag of VIEW_FLAGS) {
    if (flag === "wordCount" && fields.v !== VERSION) continue;
    const value = fields[flag];
    if (typeof value === "boolean") out[flag] = value;
  }
  out.zoom = zoomStepOf(fields.zoom) ?? 1;
  return out;
}

/** The five switches the View menu shows checked. */
export function viewChecksOf(state: ViewPrefsState): ViewChecks {
  return {
    toolbar: state.toolbar,
    wordCount: state.wordCount,
    codeLineNumbers: state.codeLineNumbers,
    focusMode: state.focusMode,
    typewriter: state.typewriter,
  };
}

export function sameChecks(a: ViewChecks, b: ViewChecks): boolean {
  return VIEW_FLAGS.every((flag) => a[flag] === b[flag]);
}

type Storage = Pick<globalThis.Storage, "getItem" | "setItem">;

export interface ViewPrefs {
  store: StoreApi<ViewPrefsState>;
  /** Flips one switch; answers its new value. */
  toggle(name: ViewFlag): boolean;
  set(name: ViewFlag, value: boolean): void;
  /** Only zoom steps are taken. */
  setZoom(zoom: number): void;
}

export function createViewPrefs(options: { storage?: Storage | null } = {}): ViewPrefs {
  const storage = options.storage === undefined ? pageStorage() : options.storage;
  let raw: string | null = null;
  try {
    raw = storage?.getItem(VIEW_KEY) ?? null;
  } catch {
    raw = null;
  }
  const store = createStore<ViewPrefsState>()(() => parseViewPrefs(raw));

  const change = (patch: Partial<ViewPrefsState>) => {
    store.setState(patch);
    try {
      storage?.setItem(VIEW_KEY, JSON.stringify({ ...store.getState(), v: VERSION }));
    } catch {
      // Not stored: the next launch starts with the old record.
    }
  };

  return {
    store,
    toggle(name) {
      const on = !store.getState()[name];
      change({ [name]: on });
      return on;
    },
    set(name, value) {
      if (store.getState()[name] !== value) change({ [name]: value });
    },
    setZoom(zoom) {
      const step = zoomStepOf(zoom);
      if (step !== null && !sameZoom(step, store.getState().zoom)) change({ zoom: step });
    },
  };
}

export interface ViewPrefsMirrors {
  /** The switch every code block watches for its line numbers. */
  codeLineNumbers: { set(on: boolean): void };
  /** The modes every editor of the window follows. */
  viewModes: {
    setState(modes: { focusMode: boolean; typewriter: boolean }): void;
    getState(): { focusMode: boolean; typewriter: boolean };
  };
}

/** Keeps the page-wide switches equal to the preferences, now and on every change; answers the undoing. */
export function mirrorViewPrefs(prefs: ViewPrefs, mirrors: ViewPrefsMirrors): () => void {
  const apply = (state: ViewPrefsState) => {
    mirrors.codeLineNumbers.set(state.codeLineNumbers);
    const modes = mirrors.viewModes.getState();
    if (modes.focusMode !== state.focusMode || modes.typewriter !== state.typewriter) {
      mirrors.viewModes.setState({ focusMode: state.focusMode, typewriter: state.typewriter });
    }
  };
  apply(prefs.store.getState());
  return prefs.store.subscribe(apply);
}
