// The skin panel: one card per skin, each a small sample of a document in
// that skin's colours (for the theme shown now) and face. A click on a card
// switches the skin at once and leaves the panel open; Done, Escape or a
// press on the backdrop closes it and gives the editor its focus back.
import { useCallback, useEffect, useRef, useSyncExternalStore, type CSSProperties } from "react";
import { useStore } from "zustand";
import type { StoreApi } from "zustand/vanilla";
import { translate } from "../i18n/translate";
import { skinController as pageSkinController, type SkinController } from "./skinController";
import { skinPanelStore, type SkinPanelState } from "./skinPanelStore";
import { SKIN_TABLE, SKINS, type Skin } from "./skins";
import { currentTheme, onThemeChange, type Theme } from "./theme";
import "./skinPanel.css";

export interface SkinPanelProps {
  controller?: SkinController;
  store?: StoreApi<SkinPanelState>;
  /** After closing: the active document's editor takes the focus. */
  onClosed?: () => void;
}

export function SkinPanel({ controller = pageSkinController, store = skinPanelStore, onClosed }: SkinPanelProps) {
  const open = useStore(store, (s) => s.open);
  const close = useCallback(() => {
    store.setState({ open: false });
    onClosed?.();
  }, [store, onClosed]);
  return open ? <SkinDialog controller={controller} close={close} /> : null;
}

function useTheme(): Theme {
  return useSyncExternalStore(
    (changed) => onThemeChange(changed),
    () => currentTheme(),
  );
}

function SkinDialog({ controller, close }: { controller: SkinController; close: () => void }) {
  const current = useStore(controller.store, (s) => s.skin);
  const theme = useTheme();
  const dialog = useRef<HTMLDivElement>(null);

  useEffect(() => {
    dialog.current?.focus();
  }, []);

  // Caught before any other handler: Escape here must not also close the
  // find bar or leave a mode in the editor below.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.isComposing) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      close();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [close]);

  return (
    <div
      className="skin-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) close();
      }}
    >
      <div ref={dialog} className="skin-panel" role="dialog" aria-modal="true" aria-labelledby="skin-panel-title" tabIndex={-1}>
        <h2 id="skin-panel-title" className="skin-panel-title">
          {translate("skinPanel.title")}
        </h2>
        <p className="skin-panel-intro">{translate("skinPanel.intro")}</p>
        <div className="skin-cards">
          {SKINS.map((skin) => (
            <SkinCard key={skin} skin={skin} theme={theme} current={skin === current} choose={() => controller.set(skin)} />
          ))}
        </div>
        <div className="skin-panel-foot">
          <button type="button" className="skin-panel-done" onClick={close}>
            {translate("skinPanel.close")}
          </button>
        </div>
      </div>
    </div>
  );
}

function SkinCard({ skin, theme, current, choose }: { skin: Skin; theme: Theme; current: boolean; choose: () => void }) {
  const info = SKIN_TABLE[skin];
  const sample = info.samples[theme];
  const colours = {
    "--sample-bg": sample.bg,
    "--sample-text": sample.text,
    "--sample-muted": sample.muted,
    "--sample-link": sample.link,
    "--sample-code-bg": sample.codeBg,
    "--sample-border": sample.border,
    "--sample-font": info.contentFont,
  } as CSSProperties;
  return (
    <button type="button" className="skin-card" data-skin-card={skin} aria-pressed={current} onClick={choose}>
      <span className="skin-sample" style={colours} aria-hidden="true">
        <span className="skin-sample-title">{translate("skinPanel.sampleTitle")}</span>
        <span className="skin-sample-body">{translate("skinPanel.sampleBody")}</span>
        <span className="skin-sample-quote">{translate("skinPanel.sampleQuote")}</span>
        <span className="skin-sample-line">
          <span className="skin-sample-link">{translate("skinPanel.sampleLink")}</span>
          {" · "}
          <code className="skin-sample-code">.md</code>
        </span>
      </span>
      <span className="skin-card-label">
        {translate(info.label)}
        {current && <span className="skin-card-badge">{translate("skinPanel.current")}</span>}
      </span>
    </button>
  );
}
