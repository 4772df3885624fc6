// Outline and toolbar polling: the sidebar's outline and the toolbar follow
// the active document. On request, once per animation frame, its headings,
// highlighted heading and formatting state are read and published only when
// they differ from what was last published.

import type { ActiveState, HeadingEntry } from "./types";

export interface OutlineSnapshot {
  headings: HeadingEntry[];
  currentHeading: number;
  /** null while the document is shown in the source editor. */
  activeState: ActiveState | null;
}

/** The active document's editor as the poller reads it; null when no document is active. */
export interface OutlineSource {
  headings(): HeadingEntry[];
  currentHeadingIndex(): number;
  /** null in source mode. */
  activeState(): ActiveState | null;
}

export interface OutlinePoller {
  /** Reads on the next animation frame (once, however often requested before). */
  request(): void;
  stop(): void;
}

export function createOutlinePoller(
  source: () => OutlineSource | null,
  publish: (snapshot: OutlineSnapshot) => void,
  frame: (callback: () => void) => number = requestAnimationFrame,
  cancel: (handle: number) => void = cancelAnimationFrame,
): OutlinePoller {
  let pending: number | null = null;
  let stopped = false;
  let lastHeadings = "";
  let lastCurrent = Number.NaN;
  let lastState = "";
  const read = () => {
    pending = null;
    if (stopped) return;
    const editor = source();
    const headings = editor?.headings() ?? [];
    const current = editor?.currentHeadingIndex() ?? -1;
    const activeState = editor?.activeState() ?? null;
    const headingsKey = JSON.stringify(headings);
    const stateKey = JSON.stringify(activeState);
    if (headingsKey === lastHeadings && current === lastCurrent && stateKey === lastState) return;
    lastHeadings = headingsKey;
    lastCurrent = current;
    lastState = stateKey;
    publish({ headings, currentHeading: current, activeState });
  };
  return {
    request() {
      if (stopped || pending !== null) return;
      pending = frame(read);
    },
    stop() {
      stopped = true;
      if (pending !== null) cancel(pending);
      pending = null;
    },
  };
}
