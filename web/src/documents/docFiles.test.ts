import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setLocale } from "../i18n";
import { installFakeNative, type FakeNative } from "../test/fakeNative";
import { BYTES_READ_LIMIT, docFiles, TEXT_READ_LIMIT } from "./docFiles";
import { FileError } from "./fileError";

let fake: FakeNative;

beforeEach(() => {
  setLocale("en");
  fake = installFakeNative();
});

afterEach(() => fake.uninstall());

/** A file the fs service reports with `size` and reads as `bytes` (by default `size` bytes of "a"). */
function serveFile(path: string, size: number, bytes?: Uint8Array) {
  fake.handle("plugin:fs|stat", (args) => {
    if (args.path !== path) throw `failed to get metadata of ${String(args.path)}`;
    return { isFile: true, isDirectory: false, isSymlink: false, size };
  });
  fake.handle("plugin:fs|read_file", () => bytes ?? new Uint8Array(size).fill(0x61));
}

async function failure(call: Promise<unknown>): Promise<FileError> {
  const err = await call.then(
    () => expect.fail("resolved"),
    (e: unknown) => e,
  );
  expect(err).toBeInstanceOf(FileError);
  expect((err as FileError).name).toBe("FileError");
  return err as FileError;
}

describe("readText", () => {
  it("reads a file of exactly the limit and refuses one byte more without reading it", async () => {
    serveFile("/docs/big.md", TEXT_READ_LIMIT);
    await expect(docFiles.readText("/docs/big.md")).resolves.toHaveLength(TEXT_READ_LIMIT);

    serveFile("/docs/big.md", TEXT_READ_LIMIT + 1);
    fake.ipc.invokeBytes.mockClear();
    const err = await failure(docFiles.readText("/docs/big.md"));
    expect(err.code).toBe("too-large");
    expect(err.path).toBe("/docs/big.md");
    expect(err.message).toBe("“big.md” is larger than 10 MB and can’t be opened yet");
    expect(fake.ipc.invokeBytes).not.toHaveBeenCalled();
  });

  it("refuses a file that grew past the limit between stat and read", async () => {
    serveFile("/docs/grows.md", 10, new Uint8Array(TEXT_READ_LIMIT + 1));
    expect((await failure(docFiles.readText("/docs/grows.md"))).code).toBe("too-large");
  });

  const decodings: Array<[string, number[], string | null]> = [
    ["UTF-8 text", [0x63, 0x61, 0x66, 0xc3, 0xa9], "café"],
    ["a leading byte-order mark is dropped", [0xef, 0xbb, 0xbf, 0x23, 0x0a], "#\n"],
    ["Latin-1 é is not UTF-8", [0x63, 0x61, 0x66, 0xe9], null],
    ["a truncated sequence is not UTF-8", [0x61, 0xe4, 0xb8], null],
  ];
  it.each(decodings)("%s", async (_name, bytes, expected) => {
    serveFile("/docs/x.txt", bytes.length, new Uint8Array(bytes));
    if (expected !== null) {
      await expect(docFiles.readText("/docs/x.txt")).resolves.toBe(expected);
      return;
    }
    const err = await failure(docFiles.readText("/docs/x.txt"));
    expect(err.code).toBe("not-utf8");
    expect(err.message).toBe("“x.txt” isn’t UTF-8 encoded and can’t be opened yet");
  });

  it.each<[string, { isFile: boolean; isDirectory: boolean; size: number }]>([
    ["a folder", { isFile: false, isDirectory: true, size: 4096 }],
    ["a pipe or a device", { isFile: false, isDirectory: false, size: 0 }],
  ])("refuses %s as no regular file without reading it", async (_name, info) => {
    fake.handle("plugin:fs|stat", () => ({ ...info, isSymlink: false }));
    fake.handle("plugin:fs|read_file", () => expect.fail("read"));
    const err = await failure(docFiles.readText("/docs/x.md"));
    expect(err.code).toBe("not-regular");
    expect(err.message).toBe("“x.md” isn’t a regular file and can’t be opened");
  });

  it("turns a refused stat or read into an io error naming the file and the cause", async () => {
    serveFile("/docs/a.md", 3);
    const statErr = await failure(docFiles.readText("/elsewhere/b.md"));
    expect(statErr.code).toBe("io");
    expect(statErr.message).toBe("Couldn’t read or write “b.md”: failed to get metadata of /elsewhere/b.md");
    expect(statErr.cause).toBe("failed to get metadata of /elsewhere/b.md");

    fake.handle("plugin:fs|read_file", () => {
      throw "forbidden path: /docs/a.md";
    });
    const readErr = await failure(docFiles.readText("/docs/a.md"));
    expect(readErr.code).toBe("io");
    expect(readErr.message).toContain("forbidden path: /docs/a.md");
  });

  it("names the whole path when its last segment is empty", async () => {
    serveFile("/docs/", 1, new Uint8Array([0xff]));
    expect((await failure(docFiles.readText("/docs/"))).message).toContain("“/docs/”");
  });
});

describe("readBytes", () => {
  it("accepts 50 MB and refuses one byte more, saying 50 MB", async () => {
    serveFile("/docs/assets/photo.png", BYTES_READ_LIMIT);
    await expect(docFiles.readBytes("/docs/assets/photo.png")).resolves.toHaveLength(BYTES_READ_LIMIT);

    serveFile("/docs/assets/photo.png", BYTES_READ_LIMIT + 1);
    const err = await failure(docFiles.readBytes("/docs/assets/photo.png"));
    expect(err.code).toBe("too-large");
    expect(err.message).toBe("“photo.png” is larger than 50 MB and can’t be opened yet");
  });
});

describe("writeText", () => {
  it("sends the content with an expectation; a text expectation travels as its hash only", async () => {
    const seen: unknown[] = [];
    fake.handle("write_doc", (args) => {
      seen.push(args);
      return null;
    });
    await docFiles.writeText("/d/a.md", "new text");
    await docFiles.writeText("/d/a.md", "new text", { kind: "missing" });
    await docFiles.writeText("/d/a.md", "new text", { kind: "text", text: "disk text, secret" });

    expect(seen[0]).toEqual({ path: "/d/a.md", content: "new text", expect: { kind: "any" } });
    expect(seen[1]).toEqual({ path: "/d/a.md", content: "new text", expect: { kind: "missing" } });
    const third = seen[2] as { expect: { kind: string; hash: string } };
    expect(third.expect).toEqual({ kind: "text", hash: expect.stringMatching(/^[0-9a-f]{64}$/) });
    expect(JSON.stringify(third)).not.toContain("disk text");
  });

  const failures: Array<[string, unknown, string, string]> = [
    [
      "disk-changed becomes a conflict",
      { code: "disk-changed" },
      "conflict",
      "The file was changed by another app, so nothing was written",
    ],
    [
      "a native code reaches the user as its dictionary text",
      { code: "no-doc-permission" },
      "io",
      "Couldn’t read or write “a.md”: No permission to write to this document’s folder",
    ],
    ["a framework string becomes io", "Command write_doc not found", "io", "Couldn’t read or write “a.md”: Command write_doc not found"],
  ];
  it.each(failures)("%s", async (_name, rejection, code, message) => {
    fake.handle("write_doc", () => {
      throw rejection;
    });
    const err = await failure(docFiles.writeText("/d/a.md", "x", { kind: "any" }));
    expect(err.code).toBe(code);
    expect(err.path).toBe("/d/a.md");
    expect(err.message).toBe(message);
  });
});

describe("the degrading calls", () => {
  it("readDisk answers unreadable on any failure", async () => {
    fake.handle("read_disk", () => ({ kind: "text", text: "hi" }));
    await expect(docFiles.readDisk("/d/a.md")).resolves.toEqual({ kind: "text", text: "hi" });
    fake.handle("read_disk", () => {
      throw { code: "not-markdown" };
    });
    await expect(docFiles.readDisk("/d/a.png")).resolves.toEqual({ kind: "unreadable" });
  });

  it("sameFile answers equal strings at once and a failure as false", async () => {
    await expect(docFiles.sameFile("/d/a.md", "/d/a.md")).resolves.toBe(true);
    expect(fake.ipc.invoke).not.toHaveBeenCalled();
    fake.handle("same_file", (args) => args.a === "/d/a.md" && args.b === "/d/link.md");
    await expect(docFiles.sameFile("/d/a.md", "/d/link.md")).resolves.toBe(true);
    fake.handle("same_file", () => {
      throw "invalid args";
    });
    await expect(docFiles.sameFile("/d/a.md", "/d/b.md")).resolves.toBe(false);
  });
});

describe("listDir", () => {
  it("keeps files and folders, drops symbolic links, and joins paths with one slash", async () => {
    fake.handle("plugin:fs|read_dir", () => [
      { name: "link.md", isDirectory: false, isFile: true, isSymlink: true },
      { name: "notes.md", isDirectory: false, isFile: true, isSymlink: false },
      { name: "sub", isDirectory: true, isFile: false, isSymlink: false },
      { name: "fifo", isDirectory: false, isFile: false, isSymlink: false },
    ]);
    const expected = (base: string) => [
      { name: "notes.md", path: `${base}/notes.md`, isDir: false },
      { name: "sub", path: `${base}/sub`, isDir: true },
    ];
    await expect(docFiles.listDir("/d")).resolves.toEqual(expected("/d"));
    await expect(docFiles.listDir("/")).resolves.toEqual(expected(""));
  });

  it("fails with io when the folder cannot be read", async () => {
    fake.handle("plugin:fs|read_dir", () => {
      throw "forbidden path: /etc";
    });
    expect((await failure(docFiles.listDir("/etc"))).code).toBe("io");
  });
});

describe("the pickers", () => {
  it("ask the dialog service with the document filters and answer one path or null", async () => {
    const answers: unknown[] = ["/d/a.md", null, "/d/out.md", "/d/folder"];
    for (const cmd of ["plugin:dialog|open", "plugin:dialog|save"]) fake.handle(cmd, () => answers.shift());

    await expect(docFiles.pickOpenFile()).resolves.toBe("/d/a.md");
    await expect(docFiles.pickOpenFile()).resolves.toBeNull();
    await expect(docFiles.pickSavePath("/d/Untitled.md")).resolves.toBe("/d/out.md");
    await expect(docFiles.pickFolder()).resolves.toBe("/d/folder");

    const opens = fake.callsOf("plugin:dialog|open");
    expect(opens[0]).toEqual({
      multiple: false,
      directory: false,
      filters: [{ name: "Markdown", extensions: ["md", "markdown", "txt", "docx", "doc"] }],
    });
    expect(opens[2]).toEqual({ directory: true, recursive: true, multiple: false });
    expect(fake.callsOf("plugin:dialog|save")[0]).toEqual({
      defaultPath: "/d/Untitled.md",
      filters: [{ name: "Markdown", extensions: ["md"] }],
    });
  });
});
