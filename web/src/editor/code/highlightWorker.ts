// The highlighting worker: long code blocks are highlighted here, off the
// page's thread, with the same grammars (loaded here on first use as well).

import { grammars } from "./languages";
import { rangesOf } from "./ranges";
import type { WorkerReply, WorkerRequest } from "./workerHighlighter";

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<WorkerRequest>) => void) | null;
  postMessage(message: WorkerReply): void;
};

scope.onmessage = (event) => {
  const { id, language, text } = event.data;
  void (async () => {
    let ranges = null;
    let ms = 0;
    try {
      if (await grammars.load(language)) {
        const started = performance.now();
        const tree = grammars.highlightTree(language, text);
        ranges = tree ? rangesOf(tree, text.length) : null;
        ms = performance.now() - started;
      }
    } catch (error) {
      console.error("[Quelnor] A code block could not be highlighted in the worker", error);
    }
    scope.postMessage({ id, ranges, ms });
  })();
};
