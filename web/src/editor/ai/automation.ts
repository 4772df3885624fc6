// End-to-end tests and benchmarks in the real window reach the active
// document's AI access through `window.__quelnorAi`. It exists only while
// the page is driven by WebDriver (the program started with --automation),
// and answers plain data a WebDriver script can carry back.

import type { EditorTarget } from "../../app/editorPorts";
import type { TextSpan } from "./spans";

type Target = EditorTarget | null;

export interface AiAutomation {
  kind(): "wysiwyg" | "source" | null;
  snapshot(): unknown;
  replaceSelection(markdown: string): unknown;
  /** A whole text for the WYSIWYG editor, spans for the source editor; changes come back as the changed spots' extents. */
  applyAiEdit(edit: string | TextSpan[], revision: string): unknown;
  flash(from: number, to: number): boolean;
  remoteContentOf(markdown: string): { urls: string[]; diagrams: string[] } | null;
}

declare global {
  interface Window {
    __quelnorAi?: AiAutomation;
  }
}

export function automationAccess(active: () => Target): AiAutomation {
  const plain = (answer: unknown) => {
    if (!answer || typeof answer !== "object" || !("changes" in answer)) return answer;
    const { changes, ...rest } = answer as { changes: { spots(): unknown } | null };
    return { ...rest, spots: changes ? changes.spots() : null };
  };
  return {
    kind: () => active()?.kind ?? null,
    snapshot: () => {
      const target = active();
      if (!target?.ai) return null;
      if (target.kind === "wysiwyg") return target.ai.aiSnapshot();
      return { text: target.ai.getText(), ...target.ai.selectionOffsets() };
    },
    replaceSelection: (markdown) => {
      const target = active();
      return target?.kind === "wysiwyg" && target.ai ? target.ai.aiReplaceSelection(markdown) : null;
    },
    applyAiEdit: (edit, revision) => {
      const target = active();
      if (!target?.ai) return null;
      if (target.kind === "wysiwyg") return typeof edit === "string" ? plain(target.ai.applyAiEdit(edit, revision)) : null;
      return Array.isArray(edit) ? plain(target.ai.applyAiEdit(edit, revision)) : null;
    },
    flash: (from, to) => {
      const target = active();
      if (!target?.ai) return false;
      return target.kind === "wysiwyg" ? target.ai.flashSource(from, to) : target.ai.flashRange(from, to);
    },
    remoteContentOf: (markdown) => {
      const target = active();
      if (target?.kind !== "wysiwyg" || !target.ai) return null;
      const found = target.ai.remoteContentOf(markdown);
      return found ? { urls: [...found.urls], diagrams: [...found.diagrams] } : null;
    },
  };
}

/** Installs the access on the window when the page is driven by WebDriver; answers whether it did. */
export function exposeAiAccessForAutomation(active: () => Target): boolean {
  if (typeof window === "undefined" || typeof navigator === "undefined" || !navigator.webdriver) return false;
  window.__quelnorAi = automationAccess(active);
  return true;
}
