import { afterEach, beforeEach, expect, it } from "vitest";
import { setLocale } from "../i18n";
import { translate } from "../i18n/translate";
import { hasLocalImages, shareMenuState } from "./shareState";

beforeEach(() => setLocale("en"));
afterEach(() => setLocale("zh"));

const cases: [string, string, boolean][] = [
  ["a local image", "Look: ![cat](img/cat.png)", true],
  ["an image in angle brackets", "![cat](<my pics/cat.png> 'Cat')", true],
  ["a web image", "![cat](https://example.com/cat.png) ![dog](http://x/d.png) ![o](//cdn/o.png)", false],
  ["a data image", "![dot](data:image/png;base64,AAAA)", false],
  ["an empty target", "![nothing]() ![none](<>)", false],
  ["an image only in a fenced block", "Text\n\n```md\n![cat](img/cat.png)\n```\n", false],
  ["an image only in a tilde fence", "~~~~\n![cat](cat.png)\n~~~\n~~~~\n", false],
  ["an image after a closed fence", "```\ncode\n```\n![cat](cat.png)", true],
  ["an image only in a code span", "Write `![cat](cat.png)` or ``![a](b.png)``", false],
  ["an HTML image", '<p><img alt="x" src="pics/x.png"></p>', true],
  ["an HTML image from the web", "<img src='https://e.org/x.png'>", false],
  ["an unquoted HTML source", "<img src=x.png>", true],
  ["a full reference", "![cat][c]\n\n[c]: ./cat.png", true],
  ["a collapsed and a shortcut reference", "![Cat][] and ![dog]\n\n[cat]: <cat.png>\n[DOG]: https://e.org/dog.png", true],
  ["a reference to a web image", "![dog]\n\n[dog]: https://e.org/dog.png", false],
  ["a reference without its definition", "![cat][c]", false],
  ["a link, not an image", "[cat](cat.png)", false],
];

it.each(cases)("%s", (_, markdown, local) => {
  expect(hasLocalImages(markdown)).toBe(local);
});

it("labels Share's Markdown item by the active document's images, and disables Share without a document", () => {
  const label = (active: Parameters<typeof shareMenuState>[0]) => {
    const state = shareMenuState(active);
    return [state.enabled, translate(state.markdownLabel)];
  };
  expect(label({ plainText: false, markdown: "```\n![a](a.png)\n```" })).toEqual([true, "Markdown File"]);
  expect(label({ plainText: false, markdown: "![a](a.png)" })).toEqual([true, "Markdown File (text only, local images won’t show)"]);
  expect(label({ plainText: true, markdown: "![a](a.png)" })).toEqual([true, "Markdown File"]);
  expect(label(null)).toEqual([false, "Markdown File"]);
});
