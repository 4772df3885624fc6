// The shell's own commands: documents the system asked the program to open,
// the quit key check, showing the window and admitting a document to the
// file-system scope.
import { invoke, listen, type UnlistenFn } from "../ipc/bridge";
import { normalised } from "../ipc/ipcError";

/** The reply of take_opened_files and the payload of "open-files". */
export interface OpenFilesPayload {
  /** Accepted documents, already admitted to the file-system scope. */
  readonly paths: readonly string[];
  /** The file names of refused files. */
  readonly unsupported: readonly string[];
}

export const shellService = {
  /** Marks the page ready for "open-files" and hands over what arrived before. */
  takeOpenedFiles: () => normalised(invoke<OpenFilesPayload>("take_opened_files")),

  onOpenFiles: (handler: (batch: OpenFilesPayload) => void): Promise<UnlistenFn> =>
    listen<OpenFilesPayload>("open-files", handler),

  /** Whether the quit item was fired by its key within the last moments; consumes the mark. */
  quitViaKey: () => normalised(invoke<boolean>("quit_via_key")),

  showMainWindow: () => normalised(invoke<null>("show_main_window")),

  /** Raw: callers tell "not-found" apart. */
  allowMarkdown: (path: string) => invoke<null>("allow_markdown", { path }),
};

export type ShellService = typeof shellService;
