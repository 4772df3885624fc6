import { StrictMode, type ComponentType } from "react";
import { createRoot } from "react-dom/client";
import { setLocale, type Language } from "../i18n";
import { CrashBoundary } from "./CrashBoundary";
import { RenderCrash } from "./crashProbe";

export interface BootDeps {
  root: HTMLElement | null;
  pickLocale: () => Promise<Language>;
  /** The main module, loaded only after the language is set. */
  loadMain: () => Promise<{ App: ComponentType }>;
  /** True when a test asked for a render failure (see crashProbe). */
  renderCrashRequested?: () => boolean;
}

/**
 * Chooses the language, loads the main module and mounts it under the crash
 * boundary. A failure before anything renders replaces the page with its text.
 */
export async function boot(deps: BootDeps): Promise<void> {
  const { root } = deps;
  try {
    setLocale(await deps.pickLocale());
    const { App } = await deps.loadMain();
    if (!root) throw new Error("the page has no #root element");
    const Main = deps.renderCrashRequested?.() ? RenderCrash : App;
    createRoot(root).render(
      <StrictMode>
        <CrashBoundary>
          <Main />
        </CrashBoundary>
      </StrictMode>,
    );
  } catch (err) {
    console.error("[Quelnor] boot failed:", err);
    if (root) root.textContent = String(err);
  }
}
