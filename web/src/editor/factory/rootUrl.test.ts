import { describe, expect, it, vi } from "vitest";
import { ImageRoot, resolveRootUrl, rootUrlValue } from "./rootUrl";

describe("rootUrlValue", () => {
  it.each<[string, string | null]>([
    ["title: x\nvavidu-root-url: ../img # pictures", "../img"],
    ['vavidu-root-url  :  "/a \\"b\\"/c" # x', '/a "b"/c'],
    ["vavidu-root-url: 'it''s here'", "it's here"],
    ["vavidu-root-url: /first\nvavidu-root-url: /second", "/first"],
    ["vavidu-root-url:img#1", "img#1"],
    ["  vavidu-root-url: /indented", null],
    ["other: 1", null],
  ])("%j", (frontmatter, value) => {
    expect(rootUrlValue(frontmatter)).toBe(value);
  });
});

describe("resolveRootUrl", () => {
  it.each<[string, string | null, string | null]>([
    ["file:///Users/a/My%20Pics", null, "/Users/a/My Pics"],
    ["file://localhost/x/y/", null, "/x/y"],
    ["file://server/x", null, null],
    ["~", null, "~"],
    ["~/pics/../img/", null, "~/img"],
    ["~other/x", null, null],
    ["/abs/./a/../b", null, "/abs/b"],
    ["../assets", "/home/u/docs/a.md", "/home/u/assets"],
    ["assets", null, null],
    ["", "/d/a.md", null],
  ])("%s against %s", (value, docPath, expected) => {
    expect(resolveRootUrl(value, docPath)).toBe(expected);
  });
});

describe("ImageRoot", () => {
  it("keeps only the latest check's answer and tells listeners when the root changes", async () => {
    const answers: ((root: string | null) => void)[] = [];
    const check = vi.fn((_path: string) => new Promise<string | null>((resolve) => answers.push(resolve)));
    const root = new ImageRoot(check, () => true);
    const changed = vi.fn();
    root.onChange(changed);
    const first = root.resolve("vavidu-root-url: /one", null);
    const second = root.resolve("vavidu-root-url: /two", null);
    answers[1]!("/two");
    answers[0]!("/one");
    await Promise.all([first, second]);
    expect(root.current()).toBe("/two");
    expect(changed).toHaveBeenCalledTimes(1);
    await root.resolve(null, null);
    expect(root.current()).toBeNull();
    expect(changed).toHaveBeenCalledTimes(2);
  });
});
