// The web side of the live watcher: tells the native side which files are
// open, and turns each "doc-changed" into the reaction the tab needs. A clean
// tab quietly takes the disk version through its editor; a tab with unsaved
// edits keeps them and holds the disk version for the external-change bar.
import { isDirty, type DocRecord, type DocumentStore } from "../documents/documentStore";
import { errorText, translate } from "../i18n/translate";
import type { DocChanged, WatchedDoc } from "../ipc/watch";
import type { ExternalChanges, LiveTarget } from "./editorPort";
import { APPLY_RETRY_MS, APPLY_SPACING_MS } from "./timings";

export interface LiveReloadDeps {
  store: DocumentStore;
  /** The editor showing the document now, or null while none is ready. */
  targetOf(id: string): LiveTarget | null;
  /** Sends the watch list (the watch service's watchDocs). */
  watch(list: readonly WatchedDoc[]): Promise<unknown>;
  /** An applied change touched blocks. */
  onApplied(id: string, changes: ExternalChanges): void;
  /** Shows a notice to the user. */
  notify(message: string): void;
  now?: () => number;
}

interface Pending {
  /** A disk version waiting to be applied. */
  text: string | null;
  /** Apply even over unsaved edits: the user chose the disk version. */
  force: boolean;
  /** When the last apply was attempted. */
  last: number;
  timer: ReturnType<typeof setTimeout> | null;
}

export interface LiveReloadController {
  receive(change: DocChanged): void;
  /** Replaces the document's content with the held disk version now. */
  loadExternal(id: string): void;
  /** Drops the held disk version; the next save asks before overwriting. */
  keepMine(id: string): void;
  /** Sends the watch list now and on every change of the open paths; returns stop. */
  start(): () => void;
}

/** One entry per open path (the first tab with it counts), in code-unit order. */
export function watchListOf(docs: readonly DocRecord[]): WatchedDoc[] {
  const byPath = new Map<string, string | null>();
  for (const d of docs) if (d.path !== null && !byPath.has(d.path)) byPath.set(d.path, d.diskText);
  return [...byPath.keys()].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0)).map((path) => ({ path, text: byPath.get(path) ?? null }));
}

export function createLiveReloadController(deps: LiveReloadDeps): LiveReloadController {
  const { store } = deps;
  const now = deps.now ?? (() => Date.now());
  const states = new Map<string, Pending>();
  const actions = () => store.getState();
  const doc = (id: string) => store.getState().docs.find((d) => d.id === id);

  function pendingOf(id: string): Pending {
    let p = states.get(id);
    if (!p) {
      p = { text: null, force: false, last: Number.NEGATIVE_INFINITY, timer: null };
      states.set(id, p);
    }
    return p;
  }

  /** Forgets the waiting text; the time of the last apply still spaces the next. */
  function clearPending(id: string): void {
    const p = states.get(id);
    if (!p) return;
    if (p.timer !== null) clearTimeout(p.timer);
    p.timer = null;
    p.text = null;
    p.force = false;
  }

  function schedule(id: string, p: Pending, delay: number): void {
    p.timer = setTimeout(() => {
      p.timer = null;
      apply(id);
    }, delay);
  }

  function apply(id: string): void {
    const p = states.get(id);
    if (!p || p.text === null) return;
    const d = doc(id);
    if (!d) {
      clearPending(id);
      states.delete(id);
      return;
    }
    if (!p.force) {
      if (p.text === d.diskText) {
        clearPending(id);
        return;
      }
      // The user started typing while the text waited: never overwrite that.
      if (isDirty(d)) {
        const held = p.text;
        clearPending(id);
        actions().setExternal(id, held);
        return;
      }
    }
    const target = deps.targetOf(id);
    if (!target || target.editor.isComposing()) {
      schedule(id, p, APPLY_RETRY_MS);
      return;
    }
    const text = p.text;
    const force = p.force;
    p.text = null;
    p.force = false;
    p.last = now();
    let result;
    try {
      result = target.editor.applyExternal(text);
    } catch (err) {
      // The tab keeps its old disk text, so a later save finds the disk
      // different and asks before overwriting.
      console.error("[Quelnor] Failed to apply an external change", err);
      deps.notify(translate("live.applyFailed", { title: d.title }));
      return;
    }
    if (!result) {
      p.text = text;
      // A retry of the user's "Load External Version" must still win over the edits.
      p.force = force;
      schedule(id, p, APPLY_RETRY_MS);
      return;
    }
    actions().externalApplied(id, text, target.kind === "source" ? text : result.saved);
    // Undoing the applied change leaves the tab different from the disk again.
    result.onUndone(() => actions().markDiskChanged(id));
    if (result.changes) {
      try {
        deps.onApplied(id, result.changes);
      } catch (err) {
        deps.notify(errorText(err));
      }
    }
  }

  function handleText(d: DocRecord, text: string): void {
    const id = d.id;
    if (text === d.diskText) {
      // The disk came back to what the tab is based on.
      clearPending(id);
      if (d.external !== null || d.diskChanged) actions().clearExternal(id);
      return;
    }
    if (isDirty(d)) {
      clearPending(id);
      actions().setExternal(id, text);
      return;
    }
    const p = pendingOf(id);
    p.text = text;
    // A scheduled apply takes the newest text when it fires.
    if (p.timer !== null) return;
    const delay = p.last + APPLY_SPACING_MS - now();
    if (delay <= 0) apply(id);
    else schedule(id, p, delay);
  }

  function receive({ path, text, deleted }: DocChanged): void {
    const d = actions().findByPath(path);
    if (!d) return;
    if (deleted) {
      clearPending(d.id);
      actions().setDeleted(d.id, true);
      return;
    }
    if (text === null) {
      clearPending(d.id);
      actions().setDeleted(d.id, false);
      if (d.external === null) actions().markDiskChanged(d.id);
      else actions().keepMine(d.id);
      return;
    }
    actions().setDeleted(d.id, false);
    const current = doc(d.id);
    if (current) handleText(current, text);
  }

  function loadExternal(id: string): void {
    const d = doc(id);
    if (!d || d.external === null) return;
    clearPending(id);
    const p = pendingOf(id);
    p.text = d.external;
    p.force = true;
    apply(id);
  }

  function keepMine(id: string): void {
    if (!doc(id)) return;
    clearPending(id);
    actions().keepMine(id);
  }

  function start(): () => void {
    // null until the first send: an empty list is not worth sending before
    // anything was watched, while closing everything sends [] exactly once.
    let lastKey: string | null = null;

    const sync = (docs: readonly DocRecord[]) => {
      const list = watchListOf(docs);
      const key = list.map((w) => w.path).join("\u0000");
      if (key === lastKey || (lastKey === null && list.length === 0)) return;
      lastKey = key;
      deps.watch(list).catch((err: unknown) => deps.notify(errorText(err)));
    };

    const dropClosed = (docs: readonly DocRecord[]) => {
      const open = new Set(docs.map((d) => d.id));
      for (const id of [...states.keys()]) {
        if (open.has(id)) continue;
        clearPending(id);
        states.delete(id);
      }
    };

    sync(store.getState().docs);
    const unsubscribe = store.subscribe((state, prev) => {
      if (state.docs === prev.docs) return;
      sync(state.docs);
      dropClosed(state.docs);
    });

    return () => {
      unsubscribe();
      for (const id of states.keys()) clearPending(id);
      states.clear();
    };
  }

  return { receive, loadExternal, keepMine, start };
}
