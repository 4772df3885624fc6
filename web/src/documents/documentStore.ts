// The open documents of the window: one record per tab, the tab order, the
// active tab and the optional side-by-side pair. Editors, the tab bar and the
// flows read it and change it only through these actions; it does no I/O.
import { createStore, type StoreApi } from "zustand/vanilla";
import { translate } from "../i18n/translate";
import { isUnder, kindFromPath, rebase, titleFromPath } from "./paths";

export type DocKind = "text" | "markdown";
export type DocMode = "wysiwyg" | "source";

export interface DocRecord {
  readonly id: string;
  readonly path: string | null;
  readonly title: string;
  readonly kind: DocKind;
  /** The text the WYSIWYG editor is built from. */
  readonly initial: string;
  /** The WYSIWYG editor reports edits not yet saved. */
  readonly dirty: boolean;
  readonly ready: boolean;
  /** What the editor's content serialises to while it matches the disk. */
  readonly savedMarkdown: string | null;
  readonly mode: DocMode;
  /** The text last read from or written to disk; null for untitled documents. */
  readonly diskText: string | null;
  readonly sourceBase: string | null;
  readonly sourceDirty: boolean;
  /** Content differs from disk although the editor reports no edits. */
  readonly carriedDirty: boolean;
  /** A welcome document: never dirty, reused by the next welcome request. */
  readonly scratch: boolean;
  /** Bumped whenever the WYSIWYG editor must be rebuilt from `initial`. */
  readonly generation: number;
  readonly deleted: boolean;
  /** A newer disk version held back because of unsaved edits. */
  readonly external: string | null;
  /** The disk differs from what the document is based on and the user kept theirs. */
  readonly diskChanged: boolean;
  /** Counts external-change notices, so a save can tell one arrived while it ran. */
  readonly diskSeq: number;
  readonly wysiwygStale: boolean;
}

export interface SplitPair {
  readonly left: string;
  readonly right: string;
}

export interface DocumentState {
  readonly docs: readonly DocRecord[];
  readonly activeId: string | null;
  readonly split: SplitPair | null;

  newDoc(): string;
  newDocWith(title: string, text: string): string;
  openWelcome(title: string, text: string): string;
  openDoc(path: string, text: string): string;
  findByPath(path: string): DocRecord | undefined;

  setActive(id: string): void;
  openInSplit(id: string): boolean;
  closeSplit(side?: "left" | "right"): void;
  moveDoc(id: string, index: number): void;
  closeDoc(id: string): void;

  setReady(id: string, markdown: string): void;
  setDirty(id: string, flag: boolean): void;
  enterSource(id: string, text: string): void;
  setSourceDirty(id: string, flag: boolean): void;
  leaveSource(id: string, text: string): void;
  clearCarried(id: string): void;

  markSaved(id: string, path: string, markdown: string, since?: number): void;
  renamePath(from: string, to: string): void;

  externalApplied(id: string, text: string, saved: string): void;
  setExternal(id: string, text: string): void;
  keepMine(id: string): void;
  markDiskChanged(id: string): void;
  clearExternal(id: string): void;
  setDeleted(id: string, flag: boolean): void;
}

export type DocumentStore = StoreApi<DocumentState>;

/** Whether the document has changes the user would lose by closing it. */
export function isDirty(doc: DocRecord): boolean {
  if (doc.scratch) return false;
  if (doc.mode === "source") return doc.sourceDirty;
  return doc.dirty || doc.carriedDirty;
}

type Patch = Partial<Omit<DocRecord, "id">>;

/**
 * Moves `moved` next to `anchor`: after it when the anchor is the left pane,
 * before it when it is the right one. Returns the old list when nothing moved,
 * so subscribers are not woken.
 */
function keepAdjacent(docs: readonly DocRecord[], split: SplitPair, anchor: string): readonly DocRecord[] {
  const movedId = anchor === split.left ? split.right : split.left;
  const moved = docs.find((d) => d.id === movedId);
  if (!moved) return docs;
  const rest = docs.filter((d) => d.id !== movedId);
  const at = rest.findIndex((d) => d.id === anchor);
  if (at < 0) return docs;
  const next = [...rest];
  next.splice(anchor === split.left ? at + 1 : at, 0, moved);
  return next.every((d, i) => d === docs[i]) ? docs : next;
}

export function createDocumentStore(): DocumentStore {
  let counter = 0;

  return createStore<DocumentState>()((set, get) => {
    const find = (id: string) => get().docs.find((d) => d.id === id);

    /** Writes the patch only when some field changes. */
    const update = (id: string, patch: Patch | ((doc: DocRecord) => Patch | null)) => {
      const { docs } = get();
      const at = docs.findIndex((d) => d.id === id);
      const doc = docs[at];
      if (!doc) return;
      const values = typeof patch === "function" ? patch(doc) : patch;
      if (!values) return;
      const changed = (Object.keys(values) as (keyof Patch)[]).some((k) => !Object.is(doc[k], values[k]));
      if (!changed) return;
      const next = [...docs];
      next[at] = { ...doc, ...values };
      set({ docs: next });
    };

    const append = (fields: Patch & Pick<DocRecord, "title">): string => {
      counter += 1;
      const doc: DocRecord = {
        id: `doc-${counter}`,
        path: null,
        kind: "markdown",
        initial: "",
        dirty: false,
        ready: false,
        savedMarkdown: null,
        mode: "wysiwyg",
        diskText: null,
        sourceBase: null,
        sourceDirty: false,
        carriedDirty: false,
        scratch: false,
        generation: 0,
        deleted: false,
        external: null,
        diskChanged: false,
        diskSeq: 0,
        wysiwygStale: false,
        ...fields,
      };
      set({ docs: [...get().docs, doc] });
      get().setActive(doc.id);
      return doc.id;
    };

    return {
      docs: [],
      activeId: null,
      split: null,

      newDoc: () => append({ title: translate("doc.untitled") }),

      newDocWith: (title, text) => append({ title, initial: text, carriedDirty: true }),

      openWelcome: (title, text) => {
        const existing = get().docs.find((d) => d.scratch);
        if (existing) {
          get().setActive(existing.id);
          return existing.id;
        }
        return append({ title, initial: text, scratch: true });
      },

      openDoc: (path, text) => {
        const existing = get().findByPath(path);
        if (existing) {
          get().setActive(existing.id);
          return existing.id;
        }
        const kind = kindFromPath(path);
        return append({
          path,
          title: titleFromPath(path),
          kind,
          initial: text,
          diskText: text,
          mode: kind === "text" ? "source" : "wysiwyg",
          sourceBase: kind === "text" ? text : null,
        });
      },

      findByPath: (path) => get().docs.find((d) => d.path === path),

      setActive: (id) => {
        const { split, activeId, docs } = get();
        if (!find(id)) return;
        if (!split || id === split.left || id === split.right) {
          if (activeId !== id) set({ activeId: id });
          return;
        }
        const focusedRight = activeId === split.right;
        const next: SplitPair = focusedRight ? { left: split.left, right: id } : { left: id, right: split.right };
        const anchor = focusedRight ? split.left : split.right;
        set({ split: next, activeId: id, docs: keepAdjacent(docs, next, anchor) });
      },

      openInSplit: (id) => {
        const { split, activeId, docs } = get();
        const at = docs.findIndex((d) => d.id === id);
        if (at < 0 || docs.length < 2) return false;
        let left: string;
        if (split) {
          if (id === split.left || id === split.right) return false;
          left = split.left;
        } else if (activeId !== null && activeId !== id) {
          left = activeId;
        } else {
          const neighbour = docs[at === 0 ? 1 : at - 1];
          if (!neighbour) return false;
          left = neighbour.id;
        }
        const next: SplitPair = { left, right: id };
        set({ split: next, activeId: id, docs: keepAdjacent(docs, next, left) });
        return true;
      },

      closeSplit: (side) => {
        const { split } = get();
        if (!split) return;
        if (side) set({ split: null, activeId: split[side] });
        else set({ split: null });
      },

      moveDoc: (id, index) => {
        if (!Number.isFinite(index)) return;
        const { docs, split } = get();
        const from = docs.findIndex((d) => d.id === id);
        const doc = docs[from];
        if (!doc) return;
        const to = Math.min(Math.max(Math.trunc(index), 0), docs.length - 1);
        if (to === from) return;
        let next: readonly DocRecord[] = docs.filter((d) => d.id !== id);
        next = [...next.slice(0, to), doc, ...next.slice(to)];
        if (split && (id === split.left || id === split.right)) next = keepAdjacent(next, split, id);
        set({ docs: next });
      },

      closeDoc: (id) => {
        const { docs, split, activeId } = get();
        const at = docs.findIndex((d) => d.id === id);
        if (at < 0) return;
        const rest = docs.filter((d) => d.id !== id);
        if (split && (id === split.left || id === split.right)) {
          set({ docs: rest, split: null, activeId: id === split.left ? split.right : split.left });
          return;
        }
        if (activeId !== id) {
          set({ docs: rest });
          return;
        }
        const successor = rest[at] ?? rest[at - 1] ?? null;
        set({ docs: rest, activeId: successor ? successor.id : null });
      },

      setReady: (id, markdown) => update(id, (d) => (d.ready ? null : { ready: true, savedMarkdown: markdown })),

      setDirty: (id, flag) => update(id, { dirty: flag }),

      enterSource: (id, text) =>
        update(id, (d) =>
          d.kind !== "markdown" || d.mode === "source"
            ? null
            : { mode: "source", sourceBase: text, sourceDirty: text !== (d.diskText ?? ""), wysiwygStale: false },
        ),

      setSourceDirty: (id, flag) => update(id, (d) => (d.mode === "source" ? { sourceDirty: flag } : null)),

      leaveSource: (id, text) =>
        update(id, (d) => {
          if (d.kind !== "markdown" || d.mode !== "source") return null;
          const back: Patch = { mode: "wysiwyg", sourceBase: null, sourceDirty: false };
          if (text === d.sourceBase && !d.wysiwygStale) return back;
          return {
            ...back,
            initial: text,
            generation: d.generation + 1,
            dirty: false,
            carriedDirty: text !== (d.diskText ?? ""),
            wysiwygStale: false,
          };
        }),

      clearCarried: (id) => update(id, { carriedDirty: false }),

      markSaved: (id, path, markdown, since) =>
        update(id, (d) => {
          const quiet = since === undefined || since === d.diskSeq;
          return {
            path,
            title: titleFromPath(path),
            savedMarkdown: markdown,
            diskText: markdown,
            carriedDirty: false,
            scratch: false,
            deleted: false,
            external: quiet || d.external === markdown ? null : d.external,
            diskChanged: !quiet && d.diskChanged,
          };
        }),

      renamePath: (from, to) => {
        if (from === to) return;
        const { docs } = get();
        let touched = false;
        const next = docs.map((d) => {
          if (d.path === null || !isUnder(d.path, from)) return d;
          const path = rebase(d.path, from, to);
          if (path === d.path) return d;
          touched = true;
          return { ...d, path, title: titleFromPath(path) };
        });
        if (touched) set({ docs: next });
      },

      externalApplied: (id, text, saved) =>
        update(id, (d) => ({
          diskText: text,
          savedMarkdown: saved,
          initial: text,
          carriedDirty: false,
          deleted: false,
          external: null,
          diskChanged: false,
          ...(d.mode === "source" ? { sourceDirty: false, wysiwygStale: d.kind === "markdown" } : {}),
        })),

      setExternal: (id, text) => update(id, (d) => (d.external === text ? null : { external: text, diskSeq: d.diskSeq + 1 })),

      keepMine: (id) => update(id, (d) => ({ external: null, diskChanged: true, diskSeq: d.diskSeq + 1 })),

      markDiskChanged: (id) => update(id, (d) => ({ diskChanged: true, diskSeq: d.diskSeq + 1 })),

      clearExternal: (id) => update(id, { external: null, diskChanged: false }),

      setDeleted: (id, flag) => update(id, { deleted: flag }),
    };
  });
}
