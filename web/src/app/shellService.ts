// The shell's own commands: documents the system asked the program to open,
// the quit key check, showing the window and admitting a document to the
// file-system scope.
import { invoke, listen, type UnlistenFn } from "../ipc/bridge";
import type { OpenFilesPayload } from "../ipc/commands";
import { normalised } from "../ipc/ipcError";

export type { OpenFilesPayload };

export const shellService = {
  /** Cut, copy or paste performed by the system on the focused page element, as the Edit menu's items do. */
  editAction: (action: "cut" | "copy" | "paste") => normalised(invoke("edit_action", { action })),

  /** Marks the page ready for "open-files" and hands over what arrived before. */
  takeOpenedFiles: () => normalised(invoke("take_opened_files")),

  onOpenFiles: (handler: (batch: OpenFilesPayload) => void): Promise<UnlistenFn> => listen<OpenFilesPayload>("open-files", handler),

  /** Whether the quit item was fired by its key within the last moments; consumes the mark. */
  quitViaKey: () => normalised(invoke("quit_via_key")),

  showMainWindow: () => normalised(invoke("show_main_window")),

  /** Raw: callers tell "not-found" apart. */
  allowMarkdown: (path: string) => invoke("allow_markdown", { path }),
};

export type ShellService = typeof shellService;
