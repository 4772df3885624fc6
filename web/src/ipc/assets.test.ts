// The asset service: the arguments and headers its commands get, the image
// URL, the picker's filter, and which failures are normalised.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeNative, type FakeNative } from "../test/fakeNative";
import { assetService, checkImageRoot, imageUrl } from "./assets";

let fake: FakeNative;

beforeEach(() => {
  fake = installFakeNative();
});

afterEach(() => fake.uninstall());

describe("assetService", () => {
  it.each([
    [{ docPath: "/d/a.md" }, { docPath: "/d/a.md", sourcePath: "/x/p.png", fileName: "a-1.png", untitledId: null }],
    [{ untitledId: "u-1" }, { docPath: "", sourcePath: "/x/p.png", fileName: "a-1.png", untitledId: "u-1" }],
  ])("imports a file for %j", async (target, args) => {
    fake.handle("import_asset", () => "a-1.png");
    await expect(assetService.importFile(target, "/x/p.png", "a-1.png")).resolves.toBe("a-1.png");
    expect(fake.callsOf("import_asset")).toEqual([args]);
  });

  it.each([
    [{ docPath: "/d/my notes/a.md" }, { "x-doc-path": "%2Fd%2Fmy%20notes%2Fa.md", "x-file-name": "%E5%9B%BE%201.png" }],
    [{ untitledId: "u-1" }, { "x-untitled-id": "u-1", "x-file-name": "%E5%9B%BE%201.png" }],
  ])("sends pasted bytes as the body with encoded headers for %j", async (target, headers) => {
    fake.ipc.invokeRaw.mockResolvedValue("图 1.png");
    const bytes = new Uint8Array([1, 2, 3]);
    await expect(assetService.saveBytes(target, "图 1.png", bytes)).resolves.toBe("图 1.png");
    expect(fake.ipc.invokeRaw).toHaveBeenCalledWith("save_asset_bytes", bytes, headers);
  });

  it("passes error records on and turns framework texts into Errors", async () => {
    fake.ipc.invokeRaw.mockRejectedValue({ code: "image-too-large" });
    await expect(assetService.saveBytes({ untitledId: "u" }, "a.png", new Uint8Array())).rejects.toEqual({ code: "image-too-large" });
    const err: unknown = await assetService.untitledDir("u").catch((e: unknown) => e);
    expect(err).toBeInstanceOf(Error);
    expect((err as Error).message).toBe("Command untitled_dir_path not found");
  });

  it("names the commands of copying, discarding and opening with their arguments", async () => {
    for (const cmd of [
      "copy_into_doc_dir",
      "discard_untitled_dir",
      "open_local",
      "open_external",
      "allow_markdown",
      "allow_import_source",
    ]) {
      fake.handle(cmd, () => (cmd === "open_local" ? "revealed" : cmd === "copy_into_doc_dir" ? "assets/a-1.png" : null));
    }
    await expect(assetService.copyIntoDocDir("/b/D.md", "/a/a.png", "assets/a.png", null)).resolves.toBe("assets/a-1.png");
    await assetService.discardUntitled("u");
    await expect(assetService.openLocal("/a/x.sh")).resolves.toBe("revealed");
    await assetService.openExternal("https://a.com");
    await assetService.allowMarkdown("/a/n.md");
    await assetService.allowImportSource("/a/w.docx");
    expect(fake.callsOf("copy_into_doc_dir")).toEqual([
      { newDocPath: "/b/D.md", sourcePath: "/a/a.png", relPath: "assets/a.png", oldDocPath: null },
    ]);
    expect(fake.callsOf("discard_untitled_dir")).toEqual([{ id: "u" }]);
    expect(fake.callsOf("open_local")).toEqual([{ path: "/a/x.sh" }]);
    expect(fake.callsOf("open_external")).toEqual([{ url: "https://a.com" }]);
    expect(fake.callsOf("allow_import_source")).toEqual([{ path: "/a/w.docx" }]);
  });

  it("picks one image with the filter it is given, or any one file", async () => {
    fake.handle("plugin:dialog|open", () => ["/x/a.png"]);
    await expect(assetService.pickImage({ name: "Images", extensions: ["png", "svg"] })).resolves.toBe("/x/a.png");
    expect(fake.callsOf("plugin:dialog|open")[0]).toEqual({
      multiple: false,
      directory: false,
      filters: [{ name: "Images", extensions: ["png", "svg"] }],
    });
    fake.handle("plugin:dialog|open", () => null);
    await expect(assetService.pickAttachment()).resolves.toBeNull();
    expect(fake.callsOf("plugin:dialog|open")[1]).toEqual({ multiple: false, directory: false });
  });

  it("builds the local-image URL from the component-encoded path", () => {
    expect(imageUrl("/home/a b/图#1.png")).toBe("qelimg://localhost/%2Fhome%2Fa%20b%2F%E5%9B%BE%231.png");
  });

  it("checkImageRoot answers the accepted root, and null on any failure", async () => {
    fake.handle("image_root", (args) => (args.path === "/site" ? "/site" : null));
    await expect(checkImageRoot("/site")).resolves.toBe("/site");
    fake.handle("image_root", () => {
      throw { code: "no-doc-permission" };
    });
    await expect(checkImageRoot("/etc")).resolves.toBeNull();
  });
});
