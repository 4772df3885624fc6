import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeNative, type FakeNative } from "../test/fakeNative";
import { sha256Hex } from "./hash";
import { createWatchService } from "./watch";

let fake: FakeNative;

beforeEach(() => {
  fake = installFakeNative();
});

afterEach(() => fake.uninstall());

type Sent = Array<{ path: string; hash: string | null }>;

describe("watchDocs", () => {
  it("delivers three calls in the order made, each after the one before settled, even when the first fails", async () => {
    // Each watch_docs call waits here until the test settles it.
    const pending: Array<{ docs: Sent; settle: (ok: boolean) => void }> = [];
    let arrived: () => void = () => {};
    const nextCall = () => new Promise<void>((resolve) => (arrived = resolve));
    fake.handle("watch_docs", (args) => {
      const call = new Promise((resolve, reject) =>
        pending.push({ docs: args.docs as Sent, settle: (ok) => (ok ? resolve(null) : reject({ code: "internal" })) }),
      );
      arrived();
      return call;
    });
    // No disk texts, so nothing is hashed and one macrotask turn lets every queued step run.
    const drain = () => new Promise((resolve) => setTimeout(resolve, 0));
    const service = createWatchService();

    let call = nextCall();
    const first = service.watchDocs([{ path: "/a.md", text: null }]);
    const second = service.watchDocs([{ path: "/b.md", text: null }]);
    const third = service.watchDocs([]);
    await call;
    await drain();
    expect(pending).toHaveLength(1);

    call = nextCall();
    pending[0]?.settle(false);
    await expect(first).rejects.toEqual({ code: "internal" });
    await call;
    await drain();
    expect(pending).toHaveLength(2);

    call = nextCall();
    pending[1]?.settle(true);
    await expect(second).resolves.toBeUndefined();
    await call;
    pending[2]?.settle(true);
    await third;

    expect(pending.map((p) => p.docs.map((d) => d.path))).toEqual([["/a.md"], ["/b.md"], []]);
  });

  it("sends the hash of each disk text, null without one, and a fresh hash when the text changed", async () => {
    const sent: Sent[] = [];
    fake.handle("watch_docs", (args) => {
      sent.push(args.docs as Sent);
      return null;
    });
    const service = createWatchService();
    const docs = [
      { path: "/a.md", text: "alpha" },
      { path: "/new.md", text: null },
    ];
    await service.watchDocs(docs);
    // Mutating the caller's list afterwards must not change what was sent.
    docs[0] = { path: "/a.md", text: "alpha, edited on disk" };
    await service.watchDocs(docs);

    expect(sent).toEqual([
      [
        { path: "/a.md", hash: await sha256Hex("alpha") },
        { path: "/new.md", hash: null },
      ],
      [
        { path: "/a.md", hash: await sha256Hex("alpha, edited on disk") },
        { path: "/new.md", hash: null },
      ],
    ]);
  });

  it("does not reuse the hash of a path that left the list and came back with other text", async () => {
    const sent: Sent[] = [];
    fake.handle("watch_docs", (args) => {
      sent.push(args.docs as Sent);
      return null;
    });
    const service = createWatchService();
    await service.watchDocs([{ path: "/a.md", text: "one" }]);
    await service.watchDocs([]);
    await service.watchDocs([{ path: "/a.md", text: "two" }]);
    expect(sent[2]).toEqual([{ path: "/a.md", hash: await sha256Hex("two") }]);
  });
});

describe("change events", () => {
  it("hands doc-changed payloads and tree-changed roots to their handlers until unlistened", async () => {
    const service = createWatchService();
    const docs: unknown[] = [];
    const roots: string[] = [];
    const offDoc = await service.onDocChanged((c) => docs.push(c));
    const offTree = await service.onTreeChanged((root) => roots.push(root));

    fake.emit("doc-changed", { path: "/a.md", text: null, deleted: true });
    fake.emit("tree-changed", { root: "/notes" });
    offDoc();
    offTree();
    fake.emit("doc-changed", { path: "/b.md", text: "x", deleted: false });
    fake.emit("tree-changed", { root: "/other" });

    expect(docs).toEqual([{ path: "/a.md", text: null, deleted: true }]);
    expect(roots).toEqual(["/notes"]);
  });
});
