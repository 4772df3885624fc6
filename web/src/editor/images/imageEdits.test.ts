import { describe, expect, it } from "vitest";
import { editorSchema } from "../model/schema";
import { clearHtmlImageSize, parseSourceField, presetSize, setHtmlImageSize } from "./imageEdits";

describe("HTML image sizes", () => {
  it.each<[string, string, number, number, number | null, string]>([
    ["added after the tag name, quoted as the src", `<img src="a.png" alt="x">`, 0, 200, null, `<img width="200" src="a.png" alt="x">`],
    ["single quotes follow the src", `<img src='a.png'>`, 0, 120, null, `<img width='120' src='a.png'>`],
    ["an unquoted src gives an unquoted width", `<img src=a.png>`, 0, 120, null, `<img width=120 src=a.png>`],
    [
      "an existing width keeps its place and quotes",
      `<img src="a.png" width='100' alt="x">`,
      0,
      200,
      null,
      `<img src="a.png" width='200' alt="x">`,
    ],
    [
      "a height is rewritten when there is one",
      `<img src="a.png" width="100" height="50">`,
      0,
      200,
      100,
      `<img src="a.png" width="200" height="100">`,
    ],
    ["no height is added", `<img src="a.png" width="100">`, 0, 200, 100, `<img src="a.png" width="200">`],
    [
      "the second picture of a layout",
      `<p align="center">\n<img src="a.png"><br>\n<img src="b.png" width="10">\n</p>`,
      1,
      30,
      null,
      `<p align="center">\n<img src="a.png"><br>\n<img src="b.png" width="30">\n</p>`,
    ],
    [
      "an <img inside a link's address is not a picture",
      `<p align="center"><a href="<img src=x>"><img src="b.png"></a></p>`,
      0,
      30,
      null,
      `<p align="center"><a href="<img src=x>"><img width="30" src="b.png"></a></p>`,
    ],
  ])("set: %s", (_name, html, index, width, height, expected) => {
    expect(setHtmlImageSize(html, index, width, height)).toBe(expected);
  });

  it.each<[string, string, number, string]>([
    ["width and height go with their blanks", `<img src="a.png" width="200" height="100" alt="x">`, 0, `<img src="a.png" alt="x">`],
    ["a width written first", `<img width=200 src="a.png">`, 0, `<img src="a.png">`],
    ["a self-closing tag keeps its slash", `<img src="a.png" width="200"/>`, 0, `<img src="a.png"/>`],
    [
      "only the picture asked for",
      `<div align="left"><img src="a" width="1"><img src="b" width="2"></div>`,
      1,
      `<div align="left"><img src="a" width="1"><img src="b"></div>`,
    ],
  ])("clear: %s", (_name, html, index, expected) => {
    expect(clearHtmlImageSize(html, index)).toBe(expected);
  });

  it("answers null for a picture that is not there", () => {
    expect(setHtmlImageSize(`<img src="a.png">`, 1, 10, null)).toBeNull();
    expect(clearHtmlImageSize(`<img src="a.png">`, 1)).toBeNull();
  });
});

describe("the source field's text", () => {
  const kind = (text: string, html = false) => {
    const result = parseSourceField(text, editorSchema, html);
    return result.kind === "node" ? result.node.type.name : result.kind;
  };

  it.each<[string, string, boolean, string]>([
    ["an image", "![a](b.png)", false, "image"],
    ["nothing left", "  \n", false, "delete"],
    ["plain text", "hello", false, "invalid"],
    ["two images", "![a](b.png) ![c](d.png)", false, "invalid"],
    ["an image with text after it", "![a](b.png) x", false, "invalid"],
    ["a linked image (a mark)", "[![a](b.png)](https://x.org)", false, "invalid"],
    ["an image in a heading", "# ![a](b.png)", false, "invalid"],
    ["an HTML image where only Markdown fits", `<img src="b.png">`, false, "invalid"],
    ["an HTML image where HTML fits", `<img src="b.png">`, true, "html"],
    ["a block layout", `<p align="center">\n<img src="b.png">\n</p>`, true, "html"],
    ["a Markdown image in an HTML image's field", "![a](b.png)", true, "image"],
    ["an image in two paragraphs", "![a](b.png)\n\n![a](b.png)", true, "invalid"],
    ["an image longer than 4,000 characters", `![a](${"x".repeat(4000)}.png)`, false, "invalid"],
  ])("%s", (_name, text, html, expected) => {
    expect(kind(text, html)).toBe(expected);
  });

  it("reads src, alt and title", () => {
    const result = parseSourceField(`![an alt](pics/b%20c.png "the title")`, editorSchema, false);
    expect(result.kind === "node" && result.node.attrs).toEqual({ src: "pics/b%20c.png", alt: "an alt", title: "the title" });
  });
});

describe("menu presets", () => {
  it.each<[number, number, number, { width: number; height: number }]>([
    [400, 200, 50, { width: 200, height: 100 }],
    [300, 200, 33, { width: 99, height: 66 }],
    [3, 2, 25, { width: 1, height: 1 }],
  ])("%i × %i at %i %%", (width, height, percent, expected) => {
    expect(presetSize({ width, height }, percent)).toEqual(expected);
  });
});
