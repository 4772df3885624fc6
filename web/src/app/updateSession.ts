// The documents of a restart for an update. Before the program ends for the
// updater, the paths of the open documents, the active one and the split are
// written to the page's storage; the next start reads the record back (once,
// and only while it is recent) and opens them again.
import { fileName } from "../documents/fileError";
import type { DocumentStore } from "../documents/documentStore";
import { errorText, translate } from "../i18n/translate";
import { isIpcError } from "../ipc/ipcError";

export const UPDATE_SESSION_KEY = "quelnor.updateSession";
/** An older record belongs to some earlier run, not to the restart that just happened. */
export const SESSION_MAX_AGE_MS = 600_000;
/** The other documents wait this long at most for the active one's editor. */
export const LEAD_WAIT_MS = 5_000;

export interface UpdateSessionRecord {
  paths: string[];
  active: string | null;
  split: { left: string; right: string } | null;
  at: number;
}

type SessionStorage = Pick<Storage, "getItem" | "setItem" | "removeItem">;

export interface UpdateSessionDeps {
  store: DocumentStore;
  /** The page's storage; null where there is none. */
  storage(): SessionStorage | null;
  /** Admits a document to the file-system scope; fails with "not-found" for a file that is gone. */
  allowMarkdown(path: string): Promise<unknown>;
  /** The document-file controller's open flow. */
  openPath(path: string): Promise<unknown>;
  notify(message: string): void;
  now?: () => number;
}

/** A session being noted while the documents are closed. */
export interface SessionRecording {
  /** Writes the record from what was noted, with each document's latest path, and stops following. */
  commit(): void;
  /** Stops following; nothing is written. */
  stop(): void;
}

export interface UpdateSession {
  recordSession(): SessionRecording;
  /** Opens the documents of a stored record, if one is stored and recent; the record is gone afterwards. */
  restore(): Promise<void>;
}

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null;

/** The record as stored, or null when it is not one to use at `now`. */
export function parseSession(text: string | null, now: number): UpdateSessionRecord | null {
  if (text === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isRecord(value) || !Array.isArray(value.paths)) return null;
  const { at, active, split } = value;
  if (typeof at !== "number" || !Number.isFinite(at) || at > now || now - at > SESSION_MAX_AGE_MS) return null;
  return {
    paths: value.paths.filter((p): p is string => typeof p === "string" && p !== ""),
    active: typeof active === "string" ? active : null,
    split:
      isRecord(split) && typeof split.left === "string" && typeof split.right === "string"
        ? { left: split.left, right: split.right }
        : null,
    at,
  };
}

export function createUpdateSession(deps: UpdateSessionDeps): UpdateSession {
  const now = deps.now ?? (() => Date.now());
  const { store } = deps;

  function recordSession(): SessionRecording {
    const { docs, activeId, split } = store.getState();
    const order = docs.map((d) => d.id);
    const paths = new Map(docs.map((d) => [d.id, d.path]));
    const noted = { active: activeId, split };
    // A Save As answered while the documents are closed gives an untitled one its path.
    let unsubscribe: (() => void) | null = store.subscribe((state) => {
      for (const d of state.docs) if (paths.has(d.id) && d.path !== null) paths.set(d.id, d.path);
    });
    const stop = () => {
      unsubscribe?.();
      unsubscribe = null;
    };
    const pathOf = (id: string | null) => (id === null ? null : (paths.get(id) ?? null));

    return {
      stop,
      commit() {
        if (unsubscribe === null) return;
        stop();
        const kept = [...new Set(order.map(pathOf).filter((p): p is string => p !== null))];
        if (kept.length === 0) return;
        const left = pathOf(noted.split?.left ?? null);
        const right = pathOf(noted.split?.right ?? null);
        const record: UpdateSessionRecord = {
          paths: kept,
          active: pathOf(noted.active),
          split: left !== null && right !== null ? { left, right } : null,
          at: now(),
        };
        try {
          deps.storage()?.setItem(UPDATE_SESSION_KEY, JSON.stringify(record));
        } catch {
          // Not kept: the restart then begins without the documents, as any start does.
        }
      },
    };
  }

  /** The stored record, removed as it is read; null when there is none or it cannot be removed. */
  function take(): string | null {
    try {
      const storage = deps.storage();
      if (!storage) return null;
      const text = storage.getItem(UPDATE_SESSION_KEY);
      if (text === null) return null;
      // A record that cannot be removed would come back at every start.
      storage.removeItem(UPDATE_SESSION_KEY);
      return text;
    } catch {
      return null;
    }
  }

  async function openOne(path: string): Promise<void> {
    try {
      await deps.allowMarkdown(path);
    } catch (err) {
      deps.notify(isIpcError(err) && err.code === "not-found" ? translate("recent.notFound", { name: fileName(path) }) : errorText(err));
      return;
    }
    try {
      await deps.openPath(path);
    } catch (err) {
      // One document that fails to open does not keep the others closed.
      deps.notify(errorText(err));
    }
  }

  /** Resolves once the document's editor is ready, the document is gone, or the time is up. */
  function whenReady(path: string): Promise<void> {
    return new Promise((resolve) => {
      const settled = () => {
        const doc = store.getState().findByPath(path);
        return doc === undefined || doc.ready;
      };
      if (settled()) return resolve();
      const done = () => {
        clearTimeout(timer);
        unsubscribe();
        resolve();
      };
      const timer = setTimeout(done, LEAD_WAIT_MS);
      const unsubscribe = store.subscribe(() => {
        if (settled()) done();
      });
    });
  }

  /** Opens a document behind the one the user looks at, which stays in front. */
  async function openBehind(path: string): Promise<void> {
    const front = store.getState().activeId;
    await openOne(path);
    const state = store.getState();
    if (front !== null && state.activeId !== front && state.docs.some((d) => d.id === front)) state.setActive(front);
  }

  /** Puts the restored tabs in the recorded order, one after another from the first of them. */
  function reorder(paths: readonly string[]): void {
    const state = () => store.getState();
    const at = (id: string) => state().docs.findIndex((d) => d.id === id);
    const ids = [...new Set(paths.map((p) => state().findByPath(p)?.id).filter((id): id is string => id !== undefined))];
    const first = Math.min(...ids.map(at));
    ids.forEach((id, i) => {
      if (i === 0) return state().moveDoc(id, first);
      // Right after the one before it; taking it out first shifts that one left when it stood after it.
      const previous = at(ids[i - 1]!);
      state().moveDoc(id, at(id) > previous ? previous + 1 : previous);
    });
  }

  async function restore(): Promise<void> {
    try {
      const record = parseSession(take(), now());
      if (!record) return;
      // The document the user was looking at opens first and is shown and
      // editable before the others are read and built behind it.
      const lead = record.active !== null && record.paths.includes(record.active) ? record.active : null;
      if (lead !== null) {
        await openOne(lead);
        await whenReady(lead);
      }
      for (const path of record.paths) if (path !== lead) await openBehind(path);
      reorder(record.paths);
      const state = () => store.getState();
      const left = record.split && state().findByPath(record.split.left);
      const right = record.split && state().findByPath(record.split.right);
      if (left && right && left.id !== right.id) {
        state().setActive(left.id);
        state().openInSplit(right.id);
      }
      const active = record.active === null ? undefined : state().findByPath(record.active);
      if (active) state().setActive(active.id);
    } catch (err) {
      deps.notify(errorText(err));
    }
  }

  return { recordSession, restore };
}
