// The list of open documents the live watcher follows, and the change events
// it sends back.
import { invoke, listen } from "./bridge";
import { sha256Hex } from "./hash";

export interface WatchedDoc {
  path: string;
  /** The text last read from or written to disk; null when there is none. */
  text: string | null;
}

export interface DocChanged {
  path: string;
  text: string | null;
  deleted: boolean;
}

export function createWatchService() {
  // Every call waits for the one before it, success or failure, so the native
  // side receives the lists in the order they were produced.
  let chain: Promise<unknown> = Promise.resolve();
  // Hashing a large document on every list change would be wasted work: the
  // disk text of an open document rarely changes.
  const hashes = new Map<string, { text: string; hash: string }>();

  async function send(docs: readonly WatchedDoc[]): Promise<void> {
    const list: Array<{ path: string; hash: string | null }> = [];
    for (const { path, text } of docs) {
      if (text === null) {
        list.push({ path, hash: null });
        continue;
      }
      let entry = hashes.get(path);
      if (entry?.text !== text) {
        entry = { text, hash: await sha256Hex(text) };
        hashes.set(path, entry);
      }
      list.push({ path, hash: entry.hash });
    }
    const listed = new Set(docs.map((d) => d.path));
    for (const path of hashes.keys()) if (!listed.has(path)) hashes.delete(path);
    await invoke("watch_docs", { docs: list });
  }

  return {
    /** Settles when this call's watch_docs has been answered; its failure passes unchanged. */
    watchDocs(docs: readonly WatchedDoc[]): Promise<void> {
      const snapshot = docs.map(({ path, text }) => ({ path, text }));
      const done = chain.then(() => send(snapshot));
      chain = done.catch(() => {});
      return done;
    },

    onDocChanged(handler: (change: DocChanged) => void) {
      return listen<DocChanged>("doc-changed", handler);
    },

    onTreeChanged(handler: (root: string) => void) {
      return listen<{ root: string }>("tree-changed", (payload) => handler(payload.root));
    },
  };
}

export type WatchService = ReturnType<typeof createWatchService>;
