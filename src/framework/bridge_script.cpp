/*
 * Builds the JavaScript that links a page to the native side. In the page, invoke posts JSON
 * holding the token to the WebKit message handler, while invokeRaw and invokeBytes send a POST
 * with the token in a header and can get bytes back unencoded. Handlers passed to listen are kept
 * in a map by event name, and the native side is told when an event gains its first handler or
 * loses its last. Events travel the other way: event_script produces a call to the emit function
 * that the bridge defined, so the bridge must have run in that frame first.
 */
#include "framework/bridge_script.hpp"

namespace quelnor::framework {
namespace {

// Kept as plain ES5-style code: it runs before the page's own scripts and must
// not depend on anything the page defines. Defined only on the app origin, so a
// foreign page never sees the token.
constexpr std::string_view kBridge = R"JS((function () {
  if (location.protocol !== "quelnor:" || location.host !== "localhost") return;
  if (window.__QUELNOR_IPC__) return;
  var mh = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
  if (!mh) return;
  var token = "@TOKEN@";
  var post = mh.postMessage.bind(mh);
  var listeners = new Map();
  function fromBase64(b64) {
    var bin = atob(b64), out = new Uint8Array(bin.length);
    for (var i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
    return out;
  }
  function settle(env) {
    if (typeof env === "string") {
      try { env = JSON.parse(env); }
      catch (e) { throw "unserialisable IPC reply"; }
    }
    if (env && env.ok === true) return "bytes" in env ? fromBase64(env.bytes) : env.value;
    throw env && "error" in env ? env.error : "invalid IPC reply";
  }
  function settleResponse(r) {
    if (r.headers.get("x-quelnor-ipc-kind") === "bytes")
      return r.arrayBuffer().then(function (b) { return new Uint8Array(b); });
    return r.json().then(settle);
  }
  function invoke(cmd, args) {
    var msg;
    try {
      msg = JSON.stringify({ token: token, cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(String(e));
    }
    return post(msg).then(settle);
  }
  function invokeRaw(cmd, body, headers) {
    var h = new Headers(headers || {});
    h.set("x-quelnor-ipc", token);
    return fetch("quelnor://localhost/ipc/" + encodeURIComponent(String(cmd)), {
      method: "POST", body: body, headers: h, cache: "no-store"
    }).then(settleResponse);
  }
  // JSON arguments, and a byte result delivered without encoding.
  function invokeBytes(cmd, args) {
    var body;
    try { body = JSON.stringify(args === undefined ? {} : args); }
    catch (e) { return Promise.reject(String(e)); }
    return invokeRaw(cmd, body, { "x-quelnor-json": "1", "content-type": "application/json" });
  }
  function listen(event, handler) {
    var set = listeners.get(event);
    if (!set) { set = new Set(); listeners.set(event, set); }
    var entry = { handler: handler };
    set.add(entry);
    // The native side learns which events have listeners (a close request is
    // left to the page only while it listens for one).
    if (set.size === 1) invoke("plugin:event|listen", { event: event }).catch(function () {});
    return function () {
      if (set.delete(entry) && set.size === 0)
        invoke("plugin:event|unlisten", { event: event }).catch(function () {});
    };
  }
  function emit(event, payload) {
    var set = listeners.get(event);
    if (!set) return;
    Array.from(set).forEach(function (entry) {
      try { entry.handler(payload); }
      catch (e) { console.error("[Quelnor] event handler for " + event + " failed", e); }
    });
  }
  Object.defineProperty(window, "__QUELNOR_IPC__", {
    value: Object.freeze({ invoke: invoke, invokeRaw: invokeRaw, invokeBytes: invokeBytes, listen: listen })
  });
  Object.defineProperty(window, "__QUELNOR_IPC_EMIT__", { value: emit });
})();
)JS";

}  // namespace

// The token is pasted unescaped between the double quotes of a JavaScript string, so it must hold
// no quote, backslash or line break.
std::string bridge_script(std::string_view token) {
    std::string out(kBridge);
    const std::string_view mark = "@TOKEN@";
    // The mark occurs once in the script, so one replacement is enough. If it were ever removed
    // from the text, find would give npos and replace would throw std::out_of_range.
    out.replace(out.find(mark), mark.size(), token);
    return out;
}

// Both arguments must already be JSON text, because they become the call's arguments as they
// stand: "ready" with its quotes and {"n":1} end the script in ("ready",{"n":1});
std::string event_script(std::string_view event_json, std::string_view payload_json) {
    // The && guard turns the script into a no-op in a page where the bridge returned early and
    // defined no emit function.
    std::string s = "window.__QUELNOR_IPC_EMIT__&&window.__QUELNOR_IPC_EMIT__(";
    s.append(event_json).append(",").append(payload_json).append(");");
    return s;
}

}  // namespace quelnor::framework
