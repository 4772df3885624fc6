// The tree and last-folder services: the arguments each command gets, and
// which failures are normalised.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeNative, type FakeNative } from "../test/fakeNative";
import { lastFolderService, treeService } from "./tree";

let fake: FakeNative;

beforeEach(() => {
  fake = installFakeNative();
});

afterEach(() => fake.uninstall());

describe("treeService", () => {
  const calls: Array<[string, () => Promise<unknown>, string, Record<string, unknown>]> = [
    ["setRoot", () => treeService.setRoot("/r"), "set_tree_root", { path: "/r" }],
    ["setRoot(null)", () => treeService.setRoot(null), "set_tree_root", { path: null }],
    ["createFile", () => treeService.createFile("/r", "Notes.md"), "create_file", { dir: "/r", name: "Notes.md" }],
    ["createDir", () => treeService.createDir("/r", "Folder"), "create_dir", { dir: "/r", name: "Folder" }],
    ["rename", () => treeService.rename("/r/a.md", "b.md"), "rename_path", { from: "/r/a.md", toName: "b.md" }],
    ["renameFile", () => treeService.renameFile("/x/a.md", "b.md"), "rename_open_file", { from: "/x/a.md", toName: "b.md" }],
    ["trash", () => treeService.trash("/r/a.md"), "trash_path", { path: "/r/a.md" }],
    ["reveal", () => treeService.reveal("/r/a.md"), "reveal_in_finder", { path: "/r/a.md" }],
    ["copyText", () => treeService.copyText("/r/a.md"), "copy_text", { text: "/r/a.md" }],
  ];

  it.each(calls)("%s sends its arguments and answers the reply", async (_name, run, cmd, args) => {
    fake.handle(cmd, () => "reply");
    await expect(run()).resolves.toBe("reply");
    expect(fake.callsOf(cmd)).toEqual([args]);
  });

  it.each(calls)("%s passes error records on and turns framework texts into Errors", async (_name, run, cmd) => {
    fake.handle(cmd, () => {
      throw { code: "outside-root" };
    });
    await expect(run()).rejects.toEqual({ code: "outside-root" });
    fake.handle(cmd, () => {
      throw `invalid args \`path\` for command \`${cmd}\``;
    });
    const err: unknown = await run().catch((e: unknown) => e);
    expect(err).toBeInstanceOf(Error);
    expect((err as Error).message).toBe(`invalid args \`path\` for command \`${cmd}\``);
  });
});

describe("lastFolderService", () => {
  it("restores the folder or null and remembers the expanded list under the root", async () => {
    fake.handle("restore_last_folder", () => ({ path: "/r", expanded: ["/r", "/r/a"] }));
    await expect(lastFolderService.restore()).resolves.toEqual({ path: "/r", expanded: ["/r", "/r/a"] });
    fake.handle("restore_last_folder", () => null);
    await expect(lastFolderService.restore()).resolves.toBeNull();
    fake.handle("remember_expanded", () => null);
    await expect(lastFolderService.remember("/r", ["/r", "/r/a"])).resolves.toBeNull();
    expect(fake.callsOf("remember_expanded")).toEqual([{ path: "/r", expanded: ["/r", "/r/a"] }]);
  });

  it("passes every failure on unchanged, framework texts included", async () => {
    fake.handle("remember_expanded", () => {
      throw { code: "last-folder-save", detail: "read-only" };
    });
    await expect(lastFolderService.remember("/r", [])).rejects.toEqual({ code: "last-folder-save", detail: "read-only" });
    fake.uninstall();
    fake = installFakeNative();
    await expect(lastFolderService.restore()).rejects.toBe("Command restore_last_folder not found");
  });
});
