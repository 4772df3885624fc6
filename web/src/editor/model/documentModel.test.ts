import { describe, expect, it } from "vitest";
import type { Node } from "@milkdown/kit/prose/model";
import { parseMarkdown } from "../markdown/parseMarkdown";
import { editorSchema } from "./schema";
import { footnoteKey, footnoteNumbers, nextFootnoteLabel } from "./footnotes";
import { findHeading, footnoteAnchor, footnoteReferenceAnchor, headingIdentifiers, outline, tocHtml } from "./anchors";
import { parseImageSize, resizeImage } from "./imageSize";
import { imageLayout } from "./htmlImage";
import { calloutOf } from "./callout";
import { findWikiLinks } from "./wikiLink";

const doc = (markdown: string): Node => parseMarkdown(markdown)!;

describe("footnotes", () => {
  it.each<[string, string, boolean]>([
    ["Note 1", "note  1", true],
    [" NOTE\t1\n", "note 1", true],
    ["Straße", "STRASSE", true],
    ["a", "b", false],
  ])("%j and %j share a key: %s", (a, b, same) => {
    expect(footnoteKey(a) === footnoteKey(b)).toBe(same);
  });

  it("numbers referenced footnotes in order of first reference", () => {
    const d = doc("a[^x] b[^Y] c[^x] d[^none]\n\n[^y]: Y\n\n[^x]: X\n\n[^unused]: U");
    expect([...footnoteNumbers(d)]).toEqual([
      ["X", 1],
      ["Y", 2],
    ]);
  });

  it.each<[string, string]>([
    ["a[^1] b[^2] c[^x]\n\n[^1]: A\n\n[^2]: B\n\n[^x]: X", "3"],
    ["[^10]: ten\n\nb[^10] c[^09]", "11"],
    ["no notes", "1"],
  ])("a new label after %j is %s", (markdown, label) => {
    expect(nextFootnoteLabel(doc(markdown))).toBe(label);
  });
});

describe("anchors", () => {
  it("derives unique heading identifiers", () => {
    const d = doc("# Hello World\n\n## Hello World\n\n# fn-1\n\n# !!!\n\n# Ünïcode & more\n\n> # Quoted _one_");
    expect(headingIdentifiers(d).map((h) => h.id)).toEqual([
      "hello-world",
      "hello-world-1",
      "h-fn-1",
      "section",
      "ünïcode--more",
      "quoted-one",
    ]);
  });

  it("names footnotes and their references", () => {
    expect([footnoteAnchor(2), footnoteReferenceAnchor(2, 1), footnoteReferenceAnchor(2, 3)]).toEqual(["fn-2", "fnref-2", "fnref-2-3"]);
  });

  it.each<[string, string | null]>([
    ["héllo-wörld", "héllo-wörld"],
    ["h%C3%A9llo-w%C3%B6rld", "héllo-wörld"],
    ["Héllo Wörld", "héllo-wörld"],
    ["missing", null],
  ])("finds the heading for %j", (anchor, id) => {
    expect(findHeading(doc("# Héllo Wörld"), anchor)?.id ?? null).toBe(id);
  });

  it("builds the outline and its table of contents", () => {
    const o = outline(doc("## A\n\n### B\n\n#### C\n\n## D\n\nx[^n]\n\n[^n]: N"));
    expect(o.toc).toEqual([
      { level: 2, text: "A", id: "a" },
      { level: 3, text: "B", id: "b" },
      { level: 4, text: "C", id: "c" },
      { level: 2, text: "D", id: "d" },
    ]);
    expect([...o.footnotes]).toEqual([["N", 1]]);
    expect(tocHtml(o.toc)).toBe(
      '<nav class="toc"><ul><li><a href="#a">A</a><ul><li><a href="#b">B</a><ul><li><a href="#c">C</a></li></ul></li></ul></li><li><a href="#d">D</a></li></ul></nav>',
    );
  });

  it("opens a deeper list only under an entry", () => {
    expect(
      tocHtml([
        { level: 3, text: "<x>", id: "x" },
        { level: 1, text: "Top", id: "top" },
      ]),
    ).toBe('<nav class="toc"><ul><li><a href="#x">&lt;x&gt;</a></li><li><a href="#top">Top</a></li></ul></nav>');
  });
});

describe("image size suffix", () => {
  it.each<[string, ReturnType<typeof parseImageSize>]>([
    ["logo|120x40", { alt: "logo", width: 120, height: 40 }],
    ["a|b|12", { alt: "a|b", width: 12, height: null }],
    ["|5", { alt: "", width: 5, height: null }],
    ["a|0", null],
    ["a|12x0", null],
    ["a|x12", null],
    ["plain", null],
  ])("%j", (alt, size) => {
    expect(parseImageSize(alt)).toEqual(size);
  });

  it.each<[{ src: string; alt: string; title: string }, number, ReturnType<typeof resizeImage>]>([
    [{ src: "a.png", alt: "logo|120x40", title: "" }, 60, { kind: "alt", alt: "logo|60x20" }],
    [{ src: "a.png", alt: "logo|3x1", title: "" }, 1, { kind: "alt", alt: "logo|1x1" }],
    [{ src: "a.png", alt: "logo|100", title: "" }, 50, { kind: "alt", alt: "logo|50" }],
    [{ src: "a&b.png", alt: 'x"y|z', title: "" }, 60, { kind: "html", html: '<img src="a&amp;b.png" alt="x&quot;y&#124;z" width="60">' }],
    [{ src: "a.png", alt: "", title: "T<1>\n" }, 80, { kind: "html", html: '<img src="a.png" title="T&lt;1&gt;&#10;" width="80">' }],
  ])("resizes %j to %i", (image, width, result) => {
    expect(resizeImage(image, width)).toEqual(result);
  });
});

describe("HTML image layouts", () => {
  it.each<[string, unknown]>([
    ['<img src="javascript:alert(1)">', null],
    ['<img src=" java\tscript:x">', null],
    ["<img src=''>", null],
    [
      '<p align="center"><img src="a.png" alt="A"><br><img src="b.png" width="50%"></p>',
      {
        align: "center",
        wrapper: "p",
        images: [
          { src: "a.png", alt: "A", title: "", width: null, height: null, href: null, extra: false },
          { src: "b.png", alt: "", title: "", width: { value: 50, unit: "%" }, height: null, href: null, extra: true },
        ],
      },
    ],
    [
      '<div align="RIGHT">\n  <a href="https://x.org"><img src="https://x.org/i.png" height="20px"></a>\n</div>',
      {
        align: "right",
        wrapper: "div",
        images: [{ src: "https://x.org/i.png", alt: "", title: "", width: null, height: 20, href: "https://x.org", extra: true }],
      },
    ],
    [
      "<img src=data:image/png;base64,AA alt=x title=t>",
      {
        align: null,
        wrapper: null,
        images: [{ src: "data:image/png;base64,AA", alt: "x", title: "t", width: null, height: null, href: null, extra: false }],
      },
    ],
    [
      '<img src="a.png" alt="a" alt="b">',
      { align: null, wrapper: null, images: [{ src: "a.png", alt: "a", title: "", width: null, height: null, href: null, extra: true }] },
    ],
    [
      '<img src="a.png" hidden>',
      { align: null, wrapper: null, images: [{ src: "a.png", alt: "", title: "", width: null, height: null, href: null, extra: true }] },
    ],
    ['<p><img src="a.png"></p>', null],
    ['<p align="center"><img src="a.png"> text</p>', null],
    ['<p align="center"><img src="a.png"><br class="x"></p>', null],
    ['<p align="center"><a href="x"><img src="a.png"><img src="b.png"></a></p>', null],
  ])("%j", (html, layout) => {
    expect(imageLayout(html)).toEqual(layout);
  });
});

describe("callouts", () => {
  const kindOf = (markdown: string) => calloutOf(doc(markdown).firstChild!)?.kind ?? null;
  it.each<[string, string | null]>([
    ["> [!TIP]\n> text", "tip"],
    ["> [!tip]+ Title", "tip"],
    ["> [!Danger]- folded", "caution"],
    ["> [!FAQ]", "warning"],
    ["> [!example]", "important"],
    ["> [!my-own_kind]", "note"],
    ["> [x](y) [!TIP]", null],
    ["> **[!TIP]**", null],
    ["> [! TIP]", null],
    ["> - [!TIP]", null],
    ["[!TIP]", null],
  ])("%j", (markdown, kind) => {
    expect(kindOf(markdown)).toBe(kind);
  });
});

describe("wiki links", () => {
  it("finds targets, labels and embeds", () => {
    expect(findWikiLinks("see [[Page|label]] and ![[img.png]] but not [[a[b]] or [[\n]]")).toEqual([
      { from: 4, to: 18, target: "Page", label: "label", embed: false },
      { from: 23, to: 35, target: "img.png", label: null, embed: true },
    ]);
  });
});

describe("schema", () => {
  it("renders and reads back the program's own nodes and marks through HTML", async () => {
    const { DOMParser, DOMSerializer } = await import("@milkdown/kit/prose/model");
    const d = doc(
      [
        "---",
        "a: 1",
        "---",
        "",
        "[TOC]",
        "",
        '<div align="center">',
        "",
        'Centred <u>u</u> <sup>s</sup> <sub>b</sub> <kbd>k</kbd> ==h== <mark style="background-color: #abc">c</mark> <span style="color: #123456">t</span> $x$ $$y$$',
        "",
        "</div>",
        "",
        "$$ m",
        "E",
        "$$",
        "",
        "a\nb",
      ].join("\n"),
    );
    const dom = document.createElement("div");
    dom.appendChild(DOMSerializer.fromSchema(editorSchema).serializeFragment(d.content));
    const back = DOMParser.fromSchema(editorSchema).parse(dom);
    expect(back.toJSON()).toEqual(d.toJSON());
  });
});
