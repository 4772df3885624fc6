// The one way web code reaches the native side. The native program injects
// `window.__QUELNOR_IPC__` into the top frame of the main web view before any
// page script runs; everywhere else (unit tests, a plain browser, hidden
// export views) it is absent and every call rejects.

import type { ArgsOf, CommandName, PluginCommand, RawCommandName, RawHeadersOf, RawResultOf, ResultOf } from "./commands";

export type UnlistenFn = () => void;

export type RawBody = Uint8Array | ArrayBuffer | Blob;

/** The object the native side injects. */
export interface NativeIpc {
  invoke(cmd: string, args?: object): Promise<unknown>;
  invokeRaw(cmd: string, body: RawBody, headers: Record<string, string>): Promise<unknown>;
  invokeBytes(cmd: string, args?: object): Promise<Uint8Array>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
}

declare global {
  interface Window {
    __QUELNOR_IPC__?: NativeIpc;
  }
}

const UNAVAILABLE = "IPC bridge unavailable";

// Looked up on every call rather than cached at import, so nothing depends on
// module evaluation order relative to the injection.
function nativeIpc(): NativeIpc {
  const ipc = typeof window === "undefined" ? undefined : window.__QUELNOR_IPC__;
  if (!ipc) throw new Error(UNAVAILABLE);
  return ipc;
}

export function isNativeAvailable(): boolean {
  return typeof window !== "undefined" && window.__QUELNOR_IPC__ !== undefined;
}

// Commands without arguments may be called without an argument object.
// eslint-disable-next-line @typescript-eslint/no-empty-object-type -- {} extends X asks whether X has only optional members
type ArgsParam<K extends CommandName> = {} extends ArgsOf<K> ? [args?: ArgsOf<K>] : [args: ArgsOf<K>];

/**
 * Runs a native command. Resolves with its JSON value; rejects with exactly
 * what the native side rejected with (a string or an error record {code, detail?}).
 */
export async function invoke<K extends CommandName>(cmd: K, ...[args]: ArgsParam<K>): Promise<ResultOf<K>> {
  return (await nativeIpc().invoke(cmd, args ?? {})) as ResultOf<K>;
}

/**
 * Calls a framework service. Its wrapper (fs.ts, dialog.ts, window.ts, menu.ts,
 * app.ts) names the reply type; the framework checks the arguments.
 */
export async function invokePlugin<T>(cmd: PluginCommand, args?: object): Promise<T> {
  return (await nativeIpc().invoke(cmd, args ?? {})) as T;
}

/** Runs one of the commands that take raw bytes; header values come percent-encoded where needed. */
export async function invokeRaw<K extends RawCommandName>(cmd: K, body: RawBody, headers: RawHeadersOf<K>): Promise<RawResultOf<K>> {
  return (await nativeIpc().invokeRaw(cmd, body, headers as Record<string, string>)) as RawResultOf<K>;
}

/**
 * Runs a service command that answers bytes (a file's content) rather than JSON;
 * the bytes arrive without any text encoding on the way. Rejects as `invoke` does.
 */
export async function invokeBytes(cmd: PluginCommand, args?: object): Promise<Uint8Array> {
  const bytes: unknown = await nativeIpc().invokeBytes(cmd, args ?? {});
  if (bytes instanceof Uint8Array) return bytes;
  if (bytes instanceof ArrayBuffer) return new Uint8Array(bytes);
  throw new Error(`command ${cmd} did not answer bytes`);
}

/**
 * Registers a handler for a native event. Async so callers can await the
 * moment they are listening. The native side calls handlers one after
 * another, so each is guarded: one failing handler must not starve the rest.
 */
export async function listen<T>(event: string, handler: (payload: T) => void): Promise<UnlistenFn> {
  const ipc = nativeIpc();
  const report = (err: unknown) => console.error(`[Quelnor] handler for event "${event}" failed:`, err);
  return ipc.listen(event, (payload) => {
    try {
      const result: unknown = handler(payload as T);
      // An async handler's failure would otherwise surface as an unhandled rejection.
      if (result instanceof Promise) result.catch(report);
    } catch (err) {
      report(err);
    }
  });
}
