// Whether code blocks show line numbers: one switch for the whole page,
// which the view preferences set and every code block follows.

export type FlagListener = (on: boolean) => void;

export interface Flag {
  get(): boolean;
  set(on: boolean): void;
  /** Calls `listener` on every change; returns its removal. */
  subscribe(listener: FlagListener): () => void;
}

export function createFlag(initial: boolean): Flag {
  let value = initial;
  const listeners = new Set<FlagListener>();
  return {
    get: () => value,
    set(on) {
      if (on === value) return;
      value = on;
      for (const listener of [...listeners]) listener(on);
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

/** Off until the view preferences turn it on. */
export const codeLineNumbersFlag: Flag = createFlag(false);
