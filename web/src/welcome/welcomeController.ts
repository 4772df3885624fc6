// The welcome document: a built-in text in the interface language, opened as
// the store's scratch document, which never counts as unsaved. Its picture is
// copied into a fresh untitled folder so the document refers to it like any
// picture pasted into an unsaved document, and it goes with the document.
import { encodeRefPath } from "../assets/references";
import type { DocumentStore } from "../documents/documentStore";
import type { Language } from "../i18n/types";
import type { AssetService } from "../ipc/assets";

/** The name the picture is stored under, and the line each text refers to it with. */
export const PICTURE_NAME = "quelnor-welcome.webp";
const PICTURE_LINE = `![](${PICTURE_NAME})`;

export interface WelcomeDeps {
  store: DocumentStore;
  assets: Pick<AssetService, "saveBytes" | "untitledDir" | "discardUntitled">;
  untitled: { newUntitledId(): string; adoptUntitled(docId: string, untitledId: string): void };
  /** The built-in picture's bytes, from the page's own origin. */
  fetchPicture(): Promise<Uint8Array | ArrayBuffer | Blob>;
  language(): Language;
  textOf(language: Language): Promise<string>;
  title(): string;
}

/** The text with the picture line pointing at `reference`, or without the line (and its blank line) when there is none. */
export function welcomeMarkdown(text: string, reference: string | null): string {
  if (reference !== null) return text.replace(PICTURE_LINE, () => `![](${reference})`);
  return text.replace(`${PICTURE_LINE}\n\n`, "").replace(PICTURE_LINE, "");
}

export type WelcomeController = ReturnType<typeof createWelcomeController>;

export function createWelcomeController(deps: WelcomeDeps) {
  const { store } = deps;
  const scratch = () => store.getState().docs.find((d) => d.scratch);

  /** Stores the picture in a new untitled folder; its untitled id and reference, or null when any step failed. */
  async function preparePicture(): Promise<{ untitledId: string; reference: string } | null> {
    const untitledId = deps.untitled.newUntitledId();
    try {
      const bytes = await deps.fetchPicture();
      const name = await deps.assets.saveBytes({ untitledId }, PICTURE_NAME, bytes);
      const folder = await deps.assets.untitledDir(untitledId);
      return { untitledId, reference: encodeRefPath(`${folder}/${name}`) };
    } catch (err) {
      console.warn("[Quelnor] The welcome picture could not be prepared:", err);
      discard(untitledId);
      return null;
    }
  }

  function discard(untitledId: string): void {
    deps.assets.discardUntitled(untitledId).catch(() => {});
  }

  async function openNow(automatic: boolean): Promise<string> {
    const open = scratch();
    if (open) {
      store.getState().setActive(open.id);
      return open.id;
    }
    const picture = await preparePicture();
    let text: string;
    try {
      text = await deps.textOf(deps.language());
    } catch (err) {
      if (picture) discard(picture.untitledId);
      throw err;
    }
    const previous = store.getState().activeId;
    const id = store.getState().openWelcome(deps.title(), welcomeMarkdown(text, picture?.reference ?? null));
    if (picture) deps.untitled.adoptUntitled(id, picture.untitledId);
    if (automatic && previous !== null) store.getState().setActive(previous);
    return id;
  }

  // One opening at a time: a second request waits and then finds the first's document.
  let last: Promise<unknown> = Promise.resolve();

  return {
    /** Opens the welcome document, or makes the open one active; its document id. */
    open({ automatic }: { automatic: boolean }): Promise<string> {
      const run = last.then(() => openNow(automatic));
      last = run.catch(() => {});
      return run;
    },
  };
}
