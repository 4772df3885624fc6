// A same-origin sub-frame: it must not get the bridge, and a message it posts
// without the top frame's token must be refused.
const report = { hasBridge: typeof window.__QUELNOR_IPC__ !== "undefined" };
try {
  report.post = JSON.parse(await window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({ cmd: "echo", args: {} })));
} catch (e) {
  report.post = { thrown: String(e) };
}
parent.postMessage({ frame: report }, "*");
