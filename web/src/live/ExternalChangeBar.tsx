import { useStore } from "zustand";
import type { DocumentStore } from "../documents/documentStore";
import { translate } from "../i18n/translate";
import type { LiveReloadController } from "./liveReloadController";
import { pressHandlers } from "./press";
import "./live.css";

export interface ExternalChangeBarProps {
  readonly documents: DocumentStore;
  readonly docId: string;
  readonly controller: Pick<LiveReloadController, "loadExternal" | "keepMine">;
}

/** Shown above a document's editor while a newer disk version is held back. */
export function ExternalChangeBar({ documents, docId, controller }: ExternalChangeBarProps) {
  const held = useStore(documents, (s) => s.docs.find((d) => d.id === docId)?.external != null);
  if (!held) return null;
  return (
    <div className="external-bar" role="alert">
      <span className="external-bar-text">{translate("live.changedOutside")}</span>
      <button type="button" className="external-bar-btn" data-primary="true" {...pressHandlers(() => controller.loadExternal(docId))}>
        {translate("live.loadExternal")}
      </button>
      <button type="button" className="external-bar-btn" {...pressHandlers(() => controller.keepMine(docId))}>
        {translate("live.keepMine")}
      </button>
    </div>
  );
}
