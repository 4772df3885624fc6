// The card in the sidebar's footer that offers to make the program the
// default for Markdown files. Its buttons stay out of the keyboard order and
// never take the focus: pressing one leaves the caret in the editor.
import type { MouseEvent } from "react";
import { translate } from "../i18n/translate";
import "./defaultAppCard.css";

const keepFocus = (e: MouseEvent) => e.preventDefault();

export function DefaultAppCard({ onSetDefault, onClose }: { onSetDefault(): void; onClose(): void }) {
  const close = translate("defaultApp.close");
  return (
    <div className="update-card default-app-card" role="group" aria-labelledby="default-app-card-title">
      <button
        type="button"
        className="update-card-close"
        tabIndex={-1}
        title={close}
        aria-label={close}
        onMouseDown={keepFocus}
        onClick={onClose}
      >
        ×
      </button>
      <div id="default-app-card-title" className="update-card-title">
        {translate("defaultApp.title")}
      </div>
      <div className="update-card-detail">{translate("defaultApp.detail")}</div>
      <button type="button" className="update-card-action" tabIndex={-1} onMouseDown={keepFocus} onClick={onSetDefault}>
        {translate("defaultApp.set")}
      </button>
    </div>
  );
}
