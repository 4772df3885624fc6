import { useStore } from "zustand";
import type { DocumentStore } from "../documents/documentStore";
import { translate } from "../i18n/translate";
import type { ChangePills as ChangePillsModel } from "./changePills";
import { pressHandlers } from "./press";
import "./live.css";

export interface ChangePillsProps {
  readonly documents: DocumentStore;
  readonly pills: ChangePillsModel;
}

/** Points at an applied change outside the visible part of the active document. */
export function ChangePills({ documents, pills }: ChangePillsProps) {
  const state = useStore(pills.store, (s) => s.pills);
  const activeId = useStore(documents, (s) => s.activeId);
  if (!state || state.docId !== activeId) return null;
  return (
    <>
      {state.above && (
        <button type="button" className="change-pill" data-edge="top" {...pressHandlers(() => pills.activate("above"))}>
          {translate("live.updatesAbove")}
        </button>
      )}
      {state.below && (
        <button type="button" className="change-pill" data-edge="bottom" {...pressHandlers(() => pills.activate("below"))}>
          {translate("live.updatesBelow")}
        </button>
      )}
    </>
  );
}
