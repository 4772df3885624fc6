// Documents the system asks the program to open: from the command line, a
// second launch or the file manager. Batches that arrived before the page was
// ready come from take_opened_files, later ones as "open-files" events; both
// go through the same handler, and every path opens strictly after the one
// before it, across batches, so tabs appear in the order the files were named.
import { isDocPath } from "../documents/paths";
import { errorText, translate } from "../i18n/translate";
import type { UnlistenFn } from "../ipc/bridge";
import type { OpenFilesPayload } from "./shellService";

const NAMED_AT_MOST = 3;

export interface OpenFilesDeps {
  listen(handler: (batch: OpenFilesPayload) => void): Promise<UnlistenFn>;
  take(): Promise<OpenFilesPayload>;
  /** Opens one document; a failure is reported and the next path still opens. */
  open(path: string): Promise<unknown>;
  notify(message: string): void;
}

/** The first three names, and the total when there are more. */
function nameList(names: readonly string[]): string {
  const shown = names.slice(0, NAMED_AT_MOST).join(translate("openFiles.nameSeparator"));
  return names.length > NAMED_AT_MOST ? translate("openFiles.andMore", { names: shown, count: names.length }) : shown;
}

/** The toast for refused files of a kind the program does not open. */
export function unsupportedMessage(names: readonly string[]): string {
  return translate("openFiles.unsupported", { names: nameList(names) });
}

/**
 * The native side sends only the names of refused files. One named like a
 * document or a Word file was not refused for its kind: it is missing, or it
 * is a folder, a pipe or a device.
 */
function namedLikeADocument(name: string): boolean {
  return isDocPath(name) || /\.docx$/i.test(name);
}

/** The toasts for a batch's refused files: one per reason. */
export function refusedMessages(names: readonly string[]): string[] {
  const unreadable = names.filter(namedLikeADocument);
  const unsupported = names.filter((n) => !namedLikeADocument(n));
  const messages: string[] = [];
  if (unsupported.length > 0) messages.push(unsupportedMessage(unsupported));
  if (unreadable.length > 0) messages.push(translate("openFiles.unreadable", { names: nameList(unreadable) }));
  return messages;
}

/**
 * Listens first and only then takes the waiting files, so no batch can fall
 * between the two. Resolves with the unsubscribe once listening; rejects when
 * the subscription fails. Opens already queued keep running after the
 * unsubscribe: the files were handed over and must not be lost.
 */
export async function startOpenFiles(deps: OpenFilesDeps): Promise<UnlistenFn> {
  let chain: Promise<unknown> = Promise.resolve();

  const receive = (batch: OpenFilesPayload) => {
    for (const message of refusedMessages(batch.unsupported)) deps.notify(message);
    for (const path of batch.paths) {
      chain = chain.then(() => deps.open(path)).catch((err: unknown) => deps.notify(errorText(err)));
    }
  };

  const unlisten = await deps.listen(receive);
  try {
    receive(await deps.take());
  } catch (err) {
    deps.notify(errorText(err));
  }
  return unlisten;
}
