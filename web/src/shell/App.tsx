import { useEffect, useState } from "react";
import { invoke } from "../ipc/bridge";

interface SystemInfo {
  os: string;
  arch: string;
}

// Rejections arrive as a plain string, an error record {code, detail?} or an Error.
function describeError(err: unknown): string {
  if (typeof err === "string") return err;
  if (err instanceof Error) return err.message;
  if (err && typeof err === "object" && "code" in err) {
    const { code, detail } = err as { code: unknown; detail?: unknown };
    return detail === undefined ? String(code) : `${String(code)}: ${String(detail)}`;
  }
  return JSON.stringify(err) ?? String(err);
}

export function App() {
  const [bridgeStatus, setBridgeStatus] = useState("pending");

  useEffect(() => {
    let live = true;
    invoke<SystemInfo>("system_info").then(
      (info) => live && setBridgeStatus(`${info.os}/${info.arch}`),
      (err: unknown) => live && setBridgeStatus(`error: ${describeError(err)}`),
    );
    return () => {
      live = false;
    };
  }, []);

  return (
    <main>
      <h1 id="app-title">Quelnor</h1>
      <p id="bridge-status">{bridgeStatus}</p>
      <p id="boot-status">{document.documentElement.dataset.boot ?? ""}</p>
    </main>
  );
}
