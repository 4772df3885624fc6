// Highlighting long code blocks in a worker: a block of 200 KB takes most of
// a second, which on the page's thread would freeze typing and scrolling.
// The worker is started the first time a long block needs it; where it
// cannot run, the caller highlights on the page instead.

import type { HighlightRange } from "./ranges";

export interface WorkerRequest {
  id: number;
  language: string;
  text: string;
}

export interface WorkerReply {
  id: number;
  /** Null when the text could not be highlighted there. */
  ranges: HighlightRange[] | null;
  /** How long the highlighting itself took there. */
  ms: number;
}

export interface WorkerResult {
  ranges: HighlightRange[] | null;
  ms: number;
}

type Settle = (result: WorkerResult) => void;

let worker: Worker | null = null;
/** Set once the worker failed: everything is highlighted on the page from then on. */
let broken = typeof Worker !== "function";
let nextId = 1;
const waiting = new Map<number, Settle>();

function fail(error: unknown): void {
  console.error("[Quelnor] The highlighting worker stopped; highlighting on the page instead", error);
  broken = true;
  worker?.terminate();
  worker = null;
  const settles = [...waiting.values()];
  waiting.clear();
  for (const settle of settles) settle({ ranges: null, ms: 0 });
}

function start(): Worker | null {
  if (broken) return null;
  if (worker) return worker;
  try {
    worker = new Worker(new URL("./highlightWorker.ts", import.meta.url), { type: "module" });
  } catch (error) {
    fail(error);
    return null;
  }
  worker.onmessage = (event: MessageEvent<WorkerReply>) => {
    const settle = waiting.get(event.data.id);
    waiting.delete(event.data.id);
    settle?.({ ranges: event.data.ranges, ms: event.data.ms });
  };
  worker.onerror = (event) => {
    event.preventDefault();
    fail(event.message || "worker error");
  };
  worker.onmessageerror = (event) => fail(event);
  return worker;
}

/** Whether highlighting can be handed to the worker. */
export function workerAvailable(): boolean {
  return !broken;
}

/**
 * Highlights `text` in the worker. Resolves with its ranges (null when the
 * worker could not: it failed, or the language could not be loaded there)
 * and the time the highlighting took.
 */
export function highlightInWorker(language: string, text: string): Promise<WorkerResult> {
  const target = start();
  if (!target) return Promise.resolve({ ranges: null, ms: 0 });
  const id = nextId++;
  return new Promise((resolve) => {
    waiting.set(id, resolve);
    target.postMessage({ id, language, text } satisfies WorkerRequest);
  });
}
