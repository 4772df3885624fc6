// Keys that belong to an input method: those typed while it composes, and
// the Enter or Escape that commits or cancels its candidate, which arrives
// just after the composition ends.
import { useRef } from "react";

const AFTER_COMPOSITION_MS = 500;

/** What the guard reads of a key event. */
export interface GuardedKey {
  key: string;
  keyCode: number;
  nativeEvent: { isComposing: boolean };
}

export interface ImeGuard {
  onCompositionEnd(): void;
  /** Whether the key is the input method's, not the field's. */
  ignores(event: GuardedKey): boolean;
}

export function createImeGuard(now: () => number = () => performance.now()): ImeGuard {
  let endedAt = -Infinity;
  return {
    onCompositionEnd: () => {
      endedAt = now();
    },
    ignores(event: GuardedKey): boolean {
      if (event.nativeEvent.isComposing || event.keyCode === 229) return true;
      if (event.key !== "Enter" && event.key !== "Escape") return false;
      const recent = now() - endedAt < AFTER_COMPOSITION_MS;
      // Only the first such key is the input method's.
      endedAt = -Infinity;
      return recent;
    },
  };
}

/** One guard for the life of a component. */
export function useImeGuard(): ImeGuard {
  const guard = useRef<ImeGuard | null>(null);
  guard.current ??= createImeGuard();
  return guard.current;
}
