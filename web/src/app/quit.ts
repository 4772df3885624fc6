// Ending the program. Quitting, and closing the window, first asks about
// every document with unsaved changes; cancelling any question keeps
// everything open. The quit key must be pressed twice while the window is in
// view, so a stray Ctrl+Q beside Ctrl+W or Ctrl+A costs nothing.
import { errorText, translate } from "../i18n/translate";
import type { ToastService } from "../toast/toastStore";
import type { SessionRecording } from "./updateSession";

/** The second quit key press must follow the first within this time. */
export const QUIT_AGAIN_MS = 1_500;
/** Removing the untitled folders holds the quit up this long at most; the next start empties them anyway. */
export const FORGET_WAIT_MS = 1_000;

export interface QuitControllerDeps {
  /** Asks about unsaved documents; false when the user cancelled. */
  closeAll(): Promise<boolean>;
  /** Removes the untitled documents' folders. */
  forgetAll?(): Promise<unknown>;
  destroyWindow(): Promise<unknown>;
  notify(message: string): void;
  /**
   * Tells the AI panel the program is quitting, before any question is asked;
   * nothing fills it until the panel exists.
   */
  beforeQuit?(): unknown;
  /** Starts noting the open documents for the restart that follows an update. */
  recordSession?(): SessionRecording;
  /** Ends the program and starts the updated one; handed in by the updater. */
  restart?(): Promise<unknown>;
  /** After a restart that did not happen: an empty document, then the documents of the record just written. */
  reopenBlank?(): Promise<unknown>;
}

/** Waits for the work, but no longer than `ms`; its failure is ignored. */
async function atMost(work: Promise<unknown>, ms: number): Promise<void> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<void>((resolve) => (timer = setTimeout(resolve, ms)));
  try {
    await Promise.race([
      work.then(
        () => {},
        () => {},
      ),
      late,
    ]);
  } finally {
    clearTimeout(timer);
  }
}

export interface QuitController {
  /** True once the window is being destroyed. */
  quit(): Promise<boolean>;
  /** True once the restart was asked for; on its failure the documents come back. */
  restartToUpdate(): Promise<boolean>;
}

export function createQuitController(deps: QuitControllerDeps): QuitController {
  // A second quit while one runs (the close button pressed again) joins it
  // rather than destroying the window twice.
  let quitting: Promise<boolean> | null = null;

  async function quitOnce(): Promise<boolean> {
    try {
      await deps.beforeQuit?.();
      if (!(await deps.closeAll())) return false;
      if (deps.forgetAll) await atMost(deps.forgetAll(), FORGET_WAIT_MS);
      await deps.destroyWindow();
      return true;
    } catch (err) {
      deps.notify(errorText(err));
      return false;
    }
  }

  return {
    quit() {
      quitting ??= quitOnce().finally(() => (quitting = null));
      return quitting;
    },

    async restartToUpdate() {
      const { recordSession, restart, reopenBlank } = deps;
      // Without the updater's restart there is nothing to restart into.
      if (!recordSession || !restart || !reopenBlank) return false;
      let recording: SessionRecording | null = null;
      try {
        recording = recordSession();
        if (!(await deps.closeAll())) {
          recording.stop();
          return false;
        }
        if (deps.forgetAll) await atMost(deps.forgetAll(), FORGET_WAIT_MS);
        recording.commit();
      } catch (err) {
        recording?.stop();
        deps.notify(errorText(err));
        return false;
      }
      try {
        await restart();
        return true;
      } catch (err) {
        deps.notify(errorText(err));
        await reopenBlank().catch((again: unknown) => deps.notify(errorText(again)));
        return false;
      }
    },
  };
}

export interface QuitHandlerDeps {
  /** Whether the quit item was fired by its key; a failure counts as no. */
  quitViaKey(): Promise<boolean>;
  /** A failure counts as visible. */
  isVisible(): Promise<boolean>;
  showWindow(): Promise<unknown>;
  hasUnsaved(): boolean;
  quit(): Promise<unknown>;
  toasts: Pick<ToastService, "push" | "dismiss">;
  now?: () => number;
}

/** The handler of the menu item "quit". */
export function createQuitHandler(deps: QuitHandlerDeps): () => Promise<void> {
  const now = deps.now ?? (() => Date.now());
  let firstPress: number | null = null;

  return async () => {
    const [byKey, visible] = await Promise.all([deps.quitViaKey().catch(() => false), deps.isVisible().catch(() => true)]);
    if (byKey && visible) {
      const at = now();
      if (firstPress === null || at - firstPress > QUIT_AGAIN_MS) {
        firstPress = at;
        const id = deps.toasts.push(translate("app.quitAgain"));
        setTimeout(() => deps.toasts.dismiss(id), QUIT_AGAIN_MS);
        return;
      }
    }
    firstPress = null;
    // The questions about unsaved documents need the window in view.
    if (!visible && deps.hasUnsaved()) await deps.showWindow().catch(() => {});
    await deps.quit();
  };
}
