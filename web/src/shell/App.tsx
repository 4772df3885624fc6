import { useEffect, useState } from "react";
import { currentLocale, errorText } from "../i18n";
import { invoke } from "../ipc/bridge";
import type { SystemInfo } from "../ipc/system";

// Stands in for the real interface until the composition root replaces it:
// shows that the page booted, in which language, and that the bridge answers.
export function App() {
  const [bridgeStatus, setBridgeStatus] = useState("pending");

  useEffect(() => {
    let live = true;
    invoke<SystemInfo>("system_info").then(
      (info) => live && setBridgeStatus(`${info.os}/${info.arch}`),
      (err: unknown) => live && setBridgeStatus(`error: ${errorText(err)}`),
    );
    return () => {
      live = false;
    };
  }, []);

  return (
    <main>
      <h1 id="app-title">Quelnor</h1>
      <p id="bridge-status">{bridgeStatus}</p>
      <p id="boot-status">{currentLocale()}</p>
    </main>
  );
}
