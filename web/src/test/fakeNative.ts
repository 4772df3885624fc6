// A stand-in for the object the native side injects, for unit tests. Commands
// answer through handlers registered by name; an unknown name rejects with the
// framework's own message string. Event handlers run in turn without a guard
// of their own, as the native side runs them.
import { vi } from "vitest";
import type { NativeIpc } from "../ipc/bridge";

type Handler = (args: Record<string, unknown>) => unknown;

export function installFakeNative() {
  const handlers = new Map<string, Handler>();
  const listeners = new Map<string, Set<(payload: unknown) => void>>();

  const run = async (cmd: string, args: object = {}) => {
    const handler = handlers.get(cmd);
    if (!handler) throw `Command ${cmd} not found`;
    return handler(args as Record<string, unknown>);
  };

  const ipc = {
    invoke: vi.fn<NativeIpc["invoke"]>(run),
    invokeRaw: vi.fn<NativeIpc["invokeRaw"]>(),
    invokeBytes: vi.fn<NativeIpc["invokeBytes"]>(async (cmd, args) => (await run(cmd, args)) as Uint8Array),
    listen: vi.fn((event: string, handler: (payload: unknown) => void) => {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(handler);
      return () => {
        set.delete(handler);
      };
    }),
  };
  window.__QUELNOR_IPC__ = ipc;

  return {
    ipc,
    /** Answers `cmd` with the handler's value; a thrown value or rejection becomes the rejection. */
    handle(cmd: string, handler: Handler) {
      handlers.set(cmd, handler);
    },
    emit(event: string, payload: unknown) {
      for (const h of [...(listeners.get(event) ?? [])]) h(payload);
    },
    listenerCount: (event: string) => listeners.get(event)?.size ?? 0,
    /** The argument objects `cmd` was invoked with, in order. */
    callsOf: (cmd: string) => [...ipc.invoke.mock.calls, ...ipc.invokeBytes.mock.calls].filter(([c]) => c === cmd).map(([, a]) => a),
    uninstall() {
      delete window.__QUELNOR_IPC__;
    },
  };
}

export type FakeNative = ReturnType<typeof installFakeNative>;
