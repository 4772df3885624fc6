// Keys that belong to an input method: those typed while it composes, and
// the Enter or Escape that commits or cancels its candidate, which arrives
// just after the composition ends.
import { useRef } from "react";
import type { KeyboardEvent } from "react";

const AFTER_COMPOSITION_MS = 500;

export function useImeGuard() {
  const endedAt = useRef(-Infinity);
  return {
    onCompositionEnd: () => {
      endedAt.current = performance.now();
    },
    /** Whether the key is the input method's, not the field's. */
    ignores(event: KeyboardEvent): boolean {
      if (event.nativeEvent.isComposing || event.keyCode === 229) return true;
      if (event.key !== "Enter" && event.key !== "Escape") return false;
      const recent = performance.now() - endedAt.current < AFTER_COMPOSITION_MS;
      endedAt.current = -Infinity;
      return recent;
    },
  };
}
