// The system clipboard for the web interface: through the native commands
// inside the program, through the browser's clipboard in a plain browser.
// Failures come as an IPC error record (for its dictionary text) or an Error.
import { invoke, isNativeAvailable } from "./bridge";
import { normalised } from "./ipcError";

const UNAVAILABLE = "Clipboard is not available";

function browserClipboard(): Clipboard {
  const clipboard = typeof navigator === "undefined" ? undefined : navigator.clipboard;
  if (!clipboard) throw new Error(UNAVAILABLE);
  return clipboard;
}

/** A browser clipboard call whose rejections are Errors. */
async function inBrowser<T>(call: (clipboard: Clipboard) => Promise<T>): Promise<T> {
  try {
    return await call(browserClipboard());
  } catch (err) {
    throw err instanceof Error ? err : new Error(String(err));
  }
}

/** Only the program has these; a plain browser has no counterpart. */
function nativeOnly<T>(call: () => Promise<T>): Promise<T> {
  return isNativeAvailable() ? normalised(call()) : Promise.reject(new Error(UNAVAILABLE));
}

export const clipboardService = {
  writeText: (text: string): Promise<void> =>
    isNativeAvailable() ? normalised(invoke("copy_text", { text })).then(() => undefined) : inBrowser((c) => c.writeText(text)),
  readText: (): Promise<string> =>
    isNativeAvailable() ? normalised(invoke("read_clipboard_text")).then((text) => text ?? "") : inBrowser((c) => c.readText()),
  /** HTML for programs that read it, and `text` for those that read plain text. */
  copyHtml: (html: string, text: string): Promise<void> => nativeOnly(() => invoke("copy_html", { html, text })).then(() => undefined),
  /** Puts an image file on the clipboard; resolves to the clipboard's change count after the write. */
  copyImage: (path: string): Promise<number> => nativeOnly(() => invoke("copy_image", { path })),
  /** A number that changes whenever the clipboard's contents are replaced. */
  changeCount: (): Promise<number> => nativeOnly(() => invoke("clipboard_change_count")),
};

export type ClipboardService = typeof clipboardService;
