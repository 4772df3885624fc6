import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { invoke, invokeBytes, invokeRaw, isNativeAvailable, listen, type NativeIpc } from "./bridge";

// A stand-in for the injected object. Its emit calls handlers in turn without
// any guard of its own, as the native side does, so an unguarded throw in one
// handler would stop the ones after it.
function fakeIpc() {
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  const ipc = {
    invoke: vi.fn<NativeIpc["invoke"]>(),
    invokeRaw: vi.fn<NativeIpc["invokeRaw"]>(),
    invokeBytes: vi.fn<NativeIpc["invokeBytes"]>(),
    listen: vi.fn((event: string, handler: (payload: unknown) => void) => {
      let set = handlers.get(event);
      if (!set) handlers.set(event, (set = new Set()));
      set.add(handler);
      return () => {
        set.delete(handler);
      };
    }),
  };
  const emit = (event: string, payload: unknown) => {
    for (const h of [...(handlers.get(event) ?? [])]) h(payload);
  };
  return { ipc, emit };
}

let fake: ReturnType<typeof fakeIpc>;

beforeEach(() => {
  fake = fakeIpc();
  window.__QUELNOR_IPC__ = fake.ipc;
});

afterEach(() => {
  delete window.__QUELNOR_IPC__;
  vi.restoreAllMocks();
});

describe("invoke", () => {
  it("passes the command, args (defaulting to {}) and the resolved value through", async () => {
    fake.ipc.invoke.mockResolvedValueOnce({ os: "6.1.0", arch: "x86_64" });
    await expect(invoke("system_info")).resolves.toEqual({ os: "6.1.0", arch: "x86_64" });
    expect(fake.ipc.invoke).toHaveBeenLastCalledWith("system_info", {});

    const args = { path: "/tmp/a.md" };
    fake.ipc.invoke.mockResolvedValueOnce(null);
    await expect(invoke("allow_markdown", args)).resolves.toBeNull();
    expect(fake.ipc.invoke).toHaveBeenLastCalledWith("allow_markdown", args);
  });

  const rejections: Array<[string, unknown]> = [
    ["a string stays a string", "Command foo not found"],
    ["an error record stays the same object", { code: "not_found", detail: "/tmp/x.md" }],
  ];
  it.each(rejections)("rejects unchanged: %s", async (_name, reason) => {
    fake.ipc.invoke.mockRejectedValueOnce(reason);
    const caught = await invoke("system_info").then(
      () => "resolved",
      (err: unknown) => err,
    );
    expect(caught).toBe(reason);
  });
});

describe("invokeRaw", () => {
  it("hands body and headers over as given and passes value and rejection through", async () => {
    const body = new Uint8Array([1, 2, 3]);
    const headers = { "x-doc-path": "%2Ftmp%2Fa%20b.md", "x-file-name": "a%20b.png" };
    fake.ipc.invokeRaw.mockResolvedValueOnce("a b.png");
    await expect(invokeRaw("save_asset_bytes", body, headers)).resolves.toBe("a b.png");
    expect(fake.ipc.invokeRaw).toHaveBeenLastCalledWith("save_asset_bytes", body, headers);
    expect(fake.ipc.invokeRaw.mock.lastCall?.[1]).toBe(body);

    const record = { code: "io", detail: "disk full" };
    fake.ipc.invokeRaw.mockRejectedValueOnce(record);
    await expect(invokeRaw("save_asset_bytes", body, headers)).rejects.toBe(record);
  });
});

describe("invokeBytes", () => {
  it("passes command and args, and answers the bytes", async () => {
    const bytes = new Uint8Array([0xef, 0xbb, 0xbf, 0x41]);
    fake.ipc.invokeBytes.mockResolvedValueOnce(bytes);
    await expect(invokeBytes("plugin:fs|read_file", { path: "/a.md" })).resolves.toBe(bytes);
    expect(fake.ipc.invokeBytes).toHaveBeenLastCalledWith("plugin:fs|read_file", { path: "/a.md" });
  });

  it("rejects unchanged, and refuses an answer that is not bytes", async () => {
    fake.ipc.invokeBytes.mockRejectedValueOnce("forbidden path: /x");
    await expect(invokeBytes("plugin:fs|read_file", { path: "/x" })).rejects.toBe("forbidden path: /x");
    fake.ipc.invokeBytes.mockResolvedValueOnce("text" as unknown as Uint8Array);
    await expect(invokeBytes("plugin:fs|read_file", { path: "/x" })).rejects.toThrow(/did not answer bytes/);
  });
});

describe("listen", () => {
  it("delivers payloads until unlistened", async () => {
    const seen: unknown[] = [];
    const unlisten = await listen<{ n: number }>("file-changed", (p) => seen.push(p.n));
    fake.emit("file-changed", { n: 1 });
    fake.emit("other-event", { n: 99 });
    unlisten();
    fake.emit("file-changed", { n: 2 });
    expect(seen).toEqual([1]);
  });

  const failures: Array<[string, () => unknown]> = [
    [
      "throws",
      () => {
        throw new Error("boom");
      },
    ],
    ["returns a rejected promise", () => Promise.reject(new Error("boom"))],
  ];
  it.each(failures)("a handler that %s does not stop the next one", async (_name, bad) => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    const after = vi.fn();
    await listen("tick", bad);
    await listen("tick", after);

    fake.emit("tick", 7);
    await Promise.resolve();
    await Promise.resolve();

    expect(after).toHaveBeenCalledWith(7);
    expect(log).toHaveBeenCalledTimes(1);
    expect(String(log.mock.calls[0]?.[0])).toMatch(/^\[Quelnor\] /);
  });
});

describe("without the native bridge", () => {
  it("reports unavailable and every call rejects with the same error", async () => {
    expect(isNativeAvailable()).toBe(true);
    delete window.__QUELNOR_IPC__;
    expect(isNativeAvailable()).toBe(false);
    const calls: Array<() => Promise<unknown>> = [
      () => invoke("system_info"),
      () => invokeRaw("save_asset_bytes", new Uint8Array(), {}),
      () => invokeBytes("plugin:fs|read_file", { path: "/a" }),
      () => listen("tick", () => {}),
    ];
    for (const call of calls) {
      await expect(call()).rejects.toThrow(new Error("IPC bridge unavailable"));
    }
  });
});
