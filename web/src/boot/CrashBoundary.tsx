import { Component, type ErrorInfo, type ReactNode } from "react";
import { translate } from "../i18n/translate";
import "./crash.css";

interface CrashBoundaryProps {
  children: ReactNode;
  /** Reloads the page; replaceable for tests, where jsdom cannot reload. */
  reload?: () => void;
}

interface CrashBoundaryState {
  error: unknown;
}

/** The message and details the crash screen shows for a thrown value. */
export function describeCrash(thrown: unknown): { message: string; details: string } {
  if (thrown instanceof Error) return { message: `${thrown.name}: ${thrown.message}`, details: thrown.stack ?? "" };
  return { message: String(thrown), details: "" };
}

/** Shows the crash screen instead of its children once anything below it fails to render. */
export class CrashBoundary extends Component<CrashBoundaryProps, CrashBoundaryState> {
  override state: CrashBoundaryState = { error: null };

  static getDerivedStateFromError(thrown: unknown): CrashBoundaryState {
    return { error: thrown ?? new Error("unknown") };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error("[quelnor] render crash", error, info.componentStack);
  }

  override render(): ReactNode {
    if (this.state.error === null) return this.props.children;
    const { message, details } = describeCrash(this.state.error);
    const reload = this.props.reload ?? (() => window.location.reload());
    return (
      <div className="crash-screen" role="alert">
        <h1 className="crash-title">{translate("crash.title")}</h1>
        <p className="crash-hint">{translate("crash.hint")}</p>
        <pre className="crash-message">{message}</pre>
        {details !== "" && (
          <details className="crash-details">
            <summary>{translate("crash.details")}</summary>
            <pre>{details}</pre>
          </details>
        )}
        <button type="button" className="crash-reload" onClick={reload}>
          {translate("crash.reload")}
        </button>
      </div>
    );
  }
}
