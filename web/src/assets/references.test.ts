import { beforeEach, describe, expect, it } from "vitest";
import { setLocale } from "../i18n";
import {
  assetFileName,
  assetHref,
  attachmentName,
  classifyLink,
  cleanUrl,
  dirOf,
  encodeRefPath,
  extensionForMime,
  imageFilter,
  isImagePath,
  isRemoteUrl,
  localImagePath,
  normalizePath,
  parseWikiTarget,
  relativePath,
  relocationPlan,
  resolveImageSrc,
  resolveLocalRef,
  urlHostLabel,
} from "./references";

beforeEach(() => setLocale("en"));

const urlOf = (path: string) => `qelimg://localhost/${encodeURIComponent(path)}`;
const utf8 = (text: string) => new TextEncoder().encode(text).length;

describe("path rules", () => {
  it.each([
    ["/a/./b//c/", "/a/b/c"],
    ["/a/b/../../../c", "/c"],
    ["a/b", "/a/b"],
    ["", "/"],
    ["/..", "/"],
  ])("normalizePath(%j) is %j", (input, out) => expect(normalizePath(input)).toBe(out));

  it.each([
    ["/a/b.md", "/a"],
    ["/b.md", "/"],
    ["b.md", "/"],
  ])("dirOf(%j) is %j", (input, out) => expect(dirOf(input)).toBe(out));

  it.each([
    ["/a/b", "/a/b/c/d.png", "c/d.png"],
    ["/a/b", "/a/x/y.png", "../x/y.png"],
    ["/b", "/a/notes/readme.txt", "../a/notes/readme.txt"],
    ["/a", "/a", "."],
    ["/", "/x", "x"],
  ])("relativePath(%j, %j) is %j", (from, to, out) => expect(relativePath(from, to)).toBe(out));

  it.each([
    ["/a/b.PNG", true],
    ["/a/b.tiff", true],
    ["/a/b.pdf", false],
    ["/a/.png", false],
    ["/a.png/b", false],
    ["/a/b", false],
  ])("isImagePath(%j) is %j", (path, out) => expect(isImagePath(path)).toBe(out));

  it("filters the image dialog on the eleven image types", () => {
    expect(imageFilter()).toEqual({
      name: "Images",
      extensions: ["png", "jpg", "jpeg", "gif", "webp", "svg", "bmp", "ico", "avif", "tif", "tiff"],
    });
  });

  it.each([
    ["image/PNG", "png"],
    ["image/jpeg", "jpg"],
    ["image/svg+xml", "svg"],
    ["image/vnd.microsoft.icon", "ico"],
    ["image/heic", null],
    ["text/plain", null],
  ])("extensionForMime(%j) is %j", (mime, out) => expect(extensionForMime(mime)).toBe(out));
});

describe("writing references", () => {
  it.each([
    ["my pic (1).png", "my%20pic%20%281%29.png"],
    ["a#b?c.png", "a%23b%3Fc.png"],
    ["100%.png", "100%25.png"],
    ["<x>\t\u007f.png", "%3Cx%3E%09%7F.png"],
    ["dir/图片.png", "dir/图片.png"],
  ])("encodeRefPath(%j) is %j", (name, out) => expect(encodeRefPath(name)).toBe(out));

  it("puts assets under assets/", () => expect(assetHref("a b.png")).toBe("assets/a%20b.png"));

  const at = new Date(2024, 2, 5, 7, 8, 9);
  it.each([
    ["/docs/Trip.md", "PNG", "Trip-20240305070809.png"],
    ["/docs/Notes.MARKDOWN", "jpg", "Notes-20240305070809.jpg"],
    ["/docs/a.b.txt", "gif", "a.b-20240305070809.gif"],
    ["/docs/.notes.md", "png", "notes-20240305070809.png"],
    ["/docs/a\u0001b\\c.md", "png", "abc-20240305070809.png"],
    ["/docs/..md", "png", "Untitled-20240305070809.png"],
    [null, "png", "Untitled-20240305070809.png"],
  ])("assetFileName(%j, …, %j) is %j", (doc, ext, out) => expect(assetFileName(doc, at, ext)).toBe(out));

  it("cuts a long stem by whole characters to 251 bytes", () => {
    const ascii = assetFileName(`/d/${"x".repeat(300)}.md`, at, "png");
    expect(utf8(ascii)).toBe(251);
    expect(ascii.endsWith("-20240305070809.png")).toBe(true);
    // Three bytes per character: the cut falls between characters, never inside one.
    const wide = assetFileName(`/d/${"图".repeat(100)}.md`, at, "png");
    expect(utf8(wide)).toBeLessThanOrEqual(251);
    expect(wide).toBe(`${"图".repeat(77)}-20240305070809.png`);
    const emoji = assetFileName(`/d/${"😀".repeat(80)}.md`, at, "png");
    expect(emoji).not.toMatch(/\uFFFD/);
    expect(emoji).toBe(`${"😀".repeat(58)}-20240305070809.png`);
  });

  it("keeps an attachment's own name, made safe", () => {
    expect(attachmentName("/x/report 1.pdf")).toBe("report 1.pdf");
    expect(attachmentName("/x/.env")).toBe("env");
    expect(attachmentName("/x/a\nb.zip")).toBe("ab.zip");
  });
});

describe("remote addresses", () => {
  it.each([
    [" \thttps://a.com/x.png\n ", "https://a.com/x.png"],
    ["\u0000http://a\r.com\u0020", "http://a.com"],
  ])("cleanUrl(%j) is %j", (input, out) => expect(cleanUrl(input)).toBe(out));

  it.each([
    ["HTTPS://a.com/x.png", true],
    ["  http:x", true],
    ["//cdn.com/x.png", true],
    ["\\\\cdn.com/x.png", true],
    ["/\\cdn.com/x.png", true],
    ["/local/x.png", false],
    ["data:image/png;base64,AA", false],
    ["ftp://a.com/x", false],
  ])("isRemoteUrl(%j) is %j", (input, out) => expect(isRemoteUrl(input)).toBe(out));

  it.each([
    ["https://img.example.com:8080/a.png", "img.example.com:8080"],
    ["\\\\cdn.example.org\\x.png", "cdn.example.org"],
    ["not a url", "not a url"],
    [`https://${"a".repeat(70)}.com/`, `${"a".repeat(60)}…`],
  ])("urlHostLabel(%j) is %j", (input, out) => expect(urlHostLabel(input)).toBe(out));
});

describe("resolving references", () => {
  it.each([
    ["assets/a.png", "/d/n.md", null, { kind: "path", path: "/d/assets/a.png" }],
    ["assets/a%20b.png#x", "/d/n.md", null, { kind: "path", path: "/d/assets/a b.png" }],
    ["bad%zz.png", "/d/n.md", null, { kind: "path", path: "/d/bad%zz.png" }],
    ["assets/a.png", null, null, { kind: "unsaved" }],
    ["/tmp/a.png", null, null, { kind: "path", path: "/tmp/a.png" }],
    ["file:///tmp/a.png", null, null, { kind: "path", path: "/tmp/a.png" }],
    ["FILE://LocalHost/tmp/a.png", null, null, { kind: "path", path: "/tmp/a.png" }],
    ["file://evil/tmp/a.png", null, null, { kind: "invalid" }],
    ["file://localhost", null, null, { kind: "invalid" }],
    ["", "/d/n.md", null, { kind: "invalid" }],
    ["?x", "/d/n.md", null, { kind: "invalid" }],
    [".", "/d/n.md", null, { kind: "invalid" }],
    ["../..", "/d/n.md", null, { kind: "invalid" }],
    ["/img/a.png", "/d/n.md", "/site", { kind: "path", path: "/site/img/a.png" }],
    ["/../etc/a.png", "/d/n.md", "/site", { kind: "invalid" }],
    ["//img/a.png", "/d/n.md", "/site", { kind: "path", path: "/img/a.png" }],
    ["file:///img/a.png", "/d/n.md", "/site", { kind: "path", path: "/img/a.png" }],
  ] as const)("resolveLocalRef(%j, %j, %j)", (ref, doc, root, out) => expect(resolveLocalRef(ref, doc, root)).toEqual(out));

  it.each([
    ["assets/a.png", null, null, { kind: "unsaved" }],
    ["/tmp/a.png", null, null, { kind: "url", url: urlOf("/tmp/a.png") }],
    ["javascript:alert(1)", "/d/n.md", null, { kind: "blocked" }],
    ["https://a.com/x.png", null, null, { kind: "url", url: "https://a.com/x.png" }],
    ["data:image/png;base64,AA", null, null, { kind: "url", url: "data:image/png;base64,AA" }],
    ["file://host/a.png", "/d/n.md", null, { kind: "blocked" }],
    ["", "/d/n.md", null, { kind: "blocked" }],
    ["/img/a.png", "/d/n.md", "/site", { kind: "url", url: urlOf("/site/img/a.png") }],
    ["/../etc/a.png", "/d/n.md", "/site", { kind: "blocked" }],
  ] as const)("resolveImageSrc(%j, %j, …, %j)", (src, doc, root, out) => expect(resolveImageSrc(src, doc, urlOf, root)).toEqual(out));

  it.each([
    ["assets/a.png", "/d/n.md", "/d/assets/a.png"],
    ["https://a.com/a.png", "/d/n.md", null],
    ["data:image/png;base64,AA", "/d/n.md", null],
    ["assets/a.png", null, null],
    ["file:///x/a.png", null, "/x/a.png"],
  ])("localImagePath(%j, %j) is %j", (src, doc, out) => expect(localImagePath(src, doc, null)).toBe(out));

  it.each([
    ["notes.MD", "/d/n.md", { kind: "document", path: "/d/notes.MD" }],
    ["report.pdf", "/d/n.md", { kind: "file", path: "/d/report.pdf" }],
    ["#intro", "/d/n.md", { kind: "anchor" }],
    ["ftp://a.com/x", "/d/n.md", { kind: "unsupported" }],
    ["javascript:alert(1)", "/d/n.md", { kind: "unsupported" }],
    ["data:text/html,<b>x</b>", "/d/n.md", { kind: "unsupported" }],
    ["https://a.com", "/d/n.md", { kind: "web", url: "https://a.com" }],
    ["mailto:a@b.c", null, { kind: "web", url: "mailto:a@b.c" }],
    ["other.md", null, { kind: "unsaved" }],
    ["", "/d/n.md", { kind: "unsupported" }],
    ["file://elsewhere/x.md", "/d/n.md", { kind: "unsupported" }],
    ["file:///x/y.txt", null, { kind: "document", path: "/x/y.txt" }],
  ] as const)("classifyLink(%j, %j)", (href, doc, out) => expect(classifyLink(href, doc)).toEqual(out));
});

describe("relocationPlan", () => {
  const moveAtoB = { oldDocPath: "/a/Doc.md", newDocPath: "/b/Doc.md", untitledDir: null };
  it.each([
    ["pic.png", { kind: "copy", source: "/a/pic.png", relPath: "pic.png", suffix: "" }],
    ["assets/file.pdf", { kind: "copy", source: "/a/assets/file.pdf", relPath: "assets/file.pdf", suffix: "" }],
    ["assets/my%20pic.png?v=2", { kind: "copy", source: "/a/assets/my pic.png", relPath: "assets/my pic.png", suffix: "?v=2" }],
    // Still the same file when read from /b.
    ["../shared/x.png", { kind: "rewrite", to: "../shared/x.png" }],
    ["notes/readme.txt", { kind: "rewrite", to: "../a/notes/readme.txt" }],
    ["notes/my file.txt#top", { kind: "rewrite", to: "../a/notes/my%20file.txt#top" }],
    ["assets", { kind: "rewrite", to: "../a/assets" }],
    [".hidden/x.png", { kind: "rewrite", to: "../a/.hidden/x.png" }],
    [".", { kind: "keep" }],
    ["#heading", { kind: "keep" }],
    ["", { kind: "keep" }],
    ["https://a.com/x.png", { kind: "keep" }],
    ["/abs/x.png", { kind: "keep" }],
    ["file://other/x.png", { kind: "keep" }],
  ] as const)("from /a to /b: %j", (ref, out) => expect(relocationPlan(ref, moveAtoB)).toEqual(out));

  const fromUntitled = { oldDocPath: null, newDocPath: "/a/Doc.md", untitledDir: "/cache/untitled/u1" };
  it.each([
    [
      "/cache/untitled/u1/shot%201.png",
      { kind: "copy", source: "/cache/untitled/u1/shot 1.png", relPath: "assets/shot 1.png", suffix: "" },
    ],
    ["file:///cache/untitled/u1/x.png#z", { kind: "copy", source: "/cache/untitled/u1/x.png", relPath: "assets/x.png", suffix: "#z" }],
    ["/cache/untitled/u1/.x.png", { kind: "keep" }],
    ["/cache/untitled/u1/sub/x.png", { kind: "keep" }],
    ["/cache/untitled/u2/x.png", { kind: "keep" }],
    ["pic.png", { kind: "keep" }],
  ] as const)("from an untitled stage: %j", (ref, out) => expect(relocationPlan(ref, fromUntitled)).toEqual(out));

  it("keeps relative references when the folder stays the same", () => {
    expect(relocationPlan("pic.png", { oldDocPath: "/a/Old.md", newDocPath: "/a//New.md", untitledDir: null })).toEqual({ kind: "keep" });
  });
});

describe("parseWikiTarget", () => {
  it.each([
    ["Page", { name: "Page", heading: "" }],
    [" Page # Sec ", { name: "Page", heading: "Sec" }],
    ["#Only", { name: "", heading: "Only" }],
    ["Page#A#B|shown#x", { name: "Page", heading: "A#B" }],
    ["Page | Alias", { name: "Page", heading: "" }],
  ])("%j", (text, out) => expect(parseWikiTarget(text)).toEqual(out));
});
