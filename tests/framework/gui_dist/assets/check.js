// Exercises the bridge from the page and reports everything it saw to the test.
const ipc = window.__QUELNOR_IPC__;
const r = { href: location.href, inline: window.__inlineRan === true };

const violations = [];
document.addEventListener("securitypolicyviolation", (e) => violations.push(e.violatedDirective));
const s = document.createElement("script");
s.textContent = "window.__unhashedRan = true;";
document.head.appendChild(s);
r.unhashed = window.__unhashedRan === true;

async function settle(p) {
  try {
    return { ok: await p };
  } catch (e) {
    return { err: e };
  }
}

const frameReport = new Promise((resolve) => {
  window.addEventListener("message", (e) => {
    if (e.data && e.data.frame) resolve(e.data.frame);
  });
});
const frame = document.createElement("iframe");
frame.src = "/frame.html";
document.body.appendChild(frame);

r.echo = await settle(ipc.invoke("echo", { text: "héllo", n: 42 }));
r.echoNoArgs = await settle(ipc.invoke("echo"));
r.unknown = await settle(ipc.invoke("no_such_command"));
r.plugin = await settle(ipc.invoke("plugin:nothing|x", {}));
r.appError = await settle(ipc.invoke("fail_with_code"));
r.async = await settle(ipc.invoke("async_echo", { v: [1, 2, 3] }));
r.raw = await settle(ipc.invokeRaw("raw_echo", new Uint8Array([0, 1, 2, 255]), { "x-file-name": "a%20b.png" }));
r.rawUnknown = await settle(ipc.invokeRaw("no_such_raw", new Uint8Array([1]), {}));

// A body of several read chunks with no repeating run, its digest computed here too.
const fnv = (bytes) => {
  let h = 2166136261;
  for (const b of bytes) h = Math.imul(h ^ b, 16777619) >>> 0;
  return h;
};
const large = new Uint8Array(250000);
for (let i = 0; i < large.length; i++) large[i] = (Math.imul(i, 2654435761) >>> 13) & 0xff;
r.rawLargeExpected = { size: large.length, fnv: fnv(large) };
r.rawLarge = await settle(ipc.invokeRaw("raw_digest", large, {}));
r.rawEmpty = await settle(ipc.invokeRaw("raw_digest", new Uint8Array(0), {}));
r.rawHuge = await settle(ipc.invokeRaw("raw_digest", new Uint8Array(300 * 1024), {}));
r.afterRawHuge = await settle(ipc.invokeRaw("raw_digest", new Uint8Array([1, 2, 3]), {}));

// The raw handler answers with the reply envelope as JSON text.
const post = (m) => window.webkit.messageHandlers.ipc.postMessage(m).then((reply) => JSON.parse(reply));
r.notJson = await settle(post("{not json"));
r.notString = await settle(post(42));
r.noToken = await settle(post(JSON.stringify({ cmd: "echo", args: {} })));
r.huge = await settle(ipc.invoke("echo", { big: "x".repeat(300 * 1024) }));
r.afterHuge = await settle(ipc.invoke("echo", { small: true }));

const ticks = [];
let tickDone;
const allTicks = new Promise((resolve) => (tickDone = resolve));
const unlisten = ipc.listen("tick", (n) => {
  ticks.push(n);
  if (ticks.length === 200) tickDone();
});
ipc.listen("tick", () => {
  throw new Error("a failing listener must not stop the others");
});
r.emit = await settle(ipc.invoke("emit_from_worker", { n: 200 }));
await Promise.race([allTicks, new Promise((res) => setTimeout(res, 10000))]);
unlisten();
r.ticks = ticks;

r.frame = await Promise.race([frameReport, new Promise((res) => setTimeout(() => res("timeout"), 10000))]);
r.violations = violations;
document.getElementById("status").textContent = "done";
await ipc.invoke("report", r);
