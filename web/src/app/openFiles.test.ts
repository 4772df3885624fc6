import { afterEach, describe, expect, it, vi } from "vitest";
import { setLocale } from "../i18n";
import type { OpenFilesPayload } from "./shellService";
import { refusedMessages, startOpenFiles, unsupportedMessage } from "./openFiles";

afterEach(() => setLocale("zh"));

describe("unsupportedMessage", () => {
  const prefix = "Quelnor can only open Markdown (.md) and plain text (.txt) files: ";
  it.each<[string, string[], string]>([
    ["one name", ["a.pdf"], "a.pdf"],
    ["three names, all shown", ["a.pdf", "b.png", "c.doc"], "a.pdf, b.png, c.doc"],
    ["five names: three and the total", ["a.pdf", "b.png", "c.doc", "d.rtf", "e.odt"], "a.pdf, b.png, c.doc and 5 in total"],
  ])("%s", (_name, names, expected) => {
    setLocale("en");
    expect(unsupportedMessage(names)).toBe(prefix + expected);
  });

  it("uses the language's own separator", () => {
    setLocale("zh");
    expect(unsupportedMessage(["a.pdf", "b.png", "c.doc", "d.rtf"])).toBe(
      "Quelnor 只能打开 Markdown（.md）和纯文本（.txt）文件：a.pdf、b.png、c.doc 等共 4 个",
    );
  });
});

describe("refusedMessages", () => {
  // Names of documents and Word files were not refused for their kind.
  const unreadable = "Quelnor couldn’t open {names}: not found, or not a regular file";
  const unsupported = "Quelnor can only open Markdown (.md) and plain text (.txt) files: {names}";
  it.each<[string, string[], string[]]>([
    ["other kinds only", ["a.pdf", "b.bak"], [unsupported.replace("{names}", "a.pdf, b.bak")]],
    [
      "named like documents",
      ["pipe.md", "gone.Markdown", "dir.txt", "old.docx"],
      [unreadable.replace("{names}", "pipe.md, gone.Markdown, dir.txt and 4 in total")],
    ],
    [
      "both: one toast per reason",
      ["a.pdf", "pipe.md"],
      [unsupported.replace("{names}", "a.pdf"), unreadable.replace("{names}", "pipe.md")],
    ],
    ["none", [], []],
  ])("%s", (_name, names, expected) => {
    setLocale("en");
    expect(refusedMessages(names)).toEqual(expected);
  });
});

/** A controllable native side: the event source and take_opened_files. */
function harness(waiting: OpenFilesPayload = { paths: [], unsupported: [] }) {
  const order: string[] = [];
  let handler: ((batch: OpenFilesPayload) => void) | null = null;
  const opens = new Map<string, { resolve: () => void; reject: (e: unknown) => void }>();
  const deps = {
    listen: vi.fn(async (h: (batch: OpenFilesPayload) => void) => {
      order.push("listen");
      handler = h;
      return () => {
        handler = null;
      };
    }),
    take: vi.fn(async () => {
      order.push("take");
      return waiting;
    }),
    open: vi.fn(
      (path: string) =>
        new Promise<void>((resolve, reject) => {
          order.push(`open ${path}`);
          opens.set(path, { resolve, reject });
        }),
    ),
    notify: vi.fn<(message: string) => void>(),
  };
  const settle = async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
  };
  return {
    deps,
    order,
    settle,
    emit: (batch: OpenFilesPayload) => handler?.(batch),
    finish: async (path: string, failure?: unknown) => {
      const open = opens.get(path);
      if (!open) throw new Error(`${path} was not being opened`);
      if (failure === undefined) open.resolve();
      else open.reject(failure);
      await settle();
    },
  };
}

describe("startOpenFiles", () => {
  it("listens before it takes the waiting files, and opens those first", async () => {
    setLocale("en");
    const h = harness({ paths: ["/d/one.md"], unsupported: [] });
    await startOpenFiles(h.deps);
    await h.settle();
    expect(h.order).toEqual(["listen", "take", "open /d/one.md"]);
  });

  it("pushes one toast per batch, naming three of five refused files and the total", async () => {
    setLocale("en");
    const h = harness({ paths: [], unsupported: ["1.pdf", "2.pdf", "3.pdf", "4.pdf", "5.pdf"] });
    await startOpenFiles(h.deps);
    h.emit({ paths: [], unsupported: ["6.pdf"] });
    expect(h.deps.notify.mock.calls).toEqual([
      ["Quelnor can only open Markdown (.md) and plain text (.txt) files: 1.pdf, 2.pdf, 3.pdf and 5 in total"],
      ["Quelnor can only open Markdown (.md) and plain text (.txt) files: 6.pdf"],
    ]);
    expect(h.deps.open).not.toHaveBeenCalled();
  });

  it("opens every path one after another across batches, in arrival order, past failures", async () => {
    setLocale("en");
    const h = harness({ paths: ["/a.md", "/b.md"], unsupported: [] });
    await startOpenFiles(h.deps);
    h.emit({ paths: ["/c.md"], unsupported: ["x.pdf"] });
    h.emit({ paths: ["/d.md"], unsupported: [] });
    await h.settle();
    // Only the first has started: the next waits for it to finish.
    expect(h.deps.open.mock.calls.map(([p]) => p)).toEqual(["/a.md"]);
    await h.finish("/a.md", new Error("Couldn’t read “a.md”"));
    await h.finish("/b.md");
    await h.finish("/c.md");
    await h.finish("/d.md");
    expect(h.deps.open.mock.calls.map(([p]) => p)).toEqual(["/a.md", "/b.md", "/c.md", "/d.md"]);
    expect(h.deps.notify.mock.calls.map(([m]) => m)).toEqual([
      "Quelnor can only open Markdown (.md) and plain text (.txt) files: x.pdf",
      "Couldn’t read “a.md”",
    ]);
  });

  it("keeps listening when take_opened_files fails, and reports the failure", async () => {
    setLocale("en");
    const h = harness();
    h.deps.take.mockRejectedValueOnce({ code: "internal", detail: "inbox poisoned" });
    await startOpenFiles(h.deps);
    h.emit({ paths: ["/late.md"], unsupported: [] });
    await h.settle();
    expect(h.deps.notify).toHaveBeenCalledWith("inbox poisoned");
    expect(h.deps.open).toHaveBeenCalledWith("/late.md");
  });

  it("rejects when it cannot listen, without taking the files", async () => {
    const h = harness({ paths: ["/a.md"], unsupported: [] });
    h.deps.listen.mockRejectedValueOnce(new Error("IPC bridge unavailable"));
    await expect(startOpenFiles(h.deps)).rejects.toThrow("IPC bridge unavailable");
    expect(h.deps.take).not.toHaveBeenCalled();
  });
});
