// The window's title follows the active document: "• " while it has unsaved
// changes, its title, " — " and the product name; the product name alone when
// no document is active.
import { isDirty, type DocumentState, type DocumentStore } from "../documents/documentStore";
import { errorText } from "../i18n/translate";
import { PRODUCT_NAME } from "./product";

export function windowTitleOf(state: Pick<DocumentState, "docs" | "activeId">): string {
  const doc = state.docs.find((d) => d.id === state.activeId);
  if (!doc) return PRODUCT_NAME;
  return `${isDirty(doc) ? "• " : ""}${doc.title} — ${PRODUCT_NAME}`;
}

/** Sets the title now and on every change of it; returns the unsubscribe. */
export function followWindowTitle(
  store: DocumentStore,
  setTitle: (title: string) => Promise<unknown>,
  notify: (message: string) => void,
): () => void {
  let shown: string | null = null;
  const update = () => {
    const title = windowTitleOf(store.getState());
    if (title === shown) return;
    shown = title;
    setTitle(title).catch((err: unknown) => notify(errorText(err)));
  };
  update();
  return store.subscribe(update);
}
