import { beforeAll, describe, expect, it } from "vitest";
import { editorsForTests, stubClipboardEvents, stubLayout } from "../../test/editors";
import { normalisePastedTables } from "./tablePaste";

const make = editorsForTests();

beforeAll(() => {
  stubLayout();
  stubClipboardEvents();
});

/** The table part of normalised HTML, without the whitespace between tags. */
function tableOf(html: string): string {
  const out = normalisePastedTables(html);
  return /<table[\s\S]*<\/table>/.exec(out)![0].replace(/>\s+</g, "><");
}

describe("pasted tables are normalised", () => {
  it.each([
    [
      "a colspan of 2 is split into an extra empty cell",
      "<table><tr><th>a</th><th>b</th></tr><tr><td colspan=2>x</td></tr></table>",
      "<table><tbody><tr><th>a</th><th>b</th></tr><tr><td>x</td><td></td></tr></tbody></table>",
    ],
    [
      "a rowspan pushes the next row's cells right",
      "<table><tr><th>a</th><th>b</th></tr><tr><td rowspan=2>x</td><td>y</td></tr><tr><td>z</td></tr></table>",
      "<table><tbody><tr><th>a</th><th>b</th></tr><tr><td>x</td><td>y</td></tr><tr><td></td><td>z</td></tr></tbody></table>",
    ],
    [
      "a merged header stays a header",
      "<table><tr><th colspan=2>h</th></tr><tr><td>x</td><td>y</td></tr></table>",
      "<table><tbody><tr><th>h</th><th></th></tr><tr><td>x</td><td>y</td></tr></tbody></table>",
    ],
    [
      "a bold header is unwrapped",
      '<table><tr><th><strong>Name</strong></th><th><b>Age</b> <span style="font-weight: 700">yrs</span></th></tr><tr><td><b>x</b></td><td>1</td></tr></table>',
      "<table><tbody><tr><th>Name</th><th>Age <span>yrs</span></th></tr><tr><td><b>x</b></td><td>1</td></tr></tbody></table>",
    ],
    [
      "a partly bold header keeps its bold",
      "<table><tr><th><b>Na</b>me</th></tr><tr><td>x</td></tr></table>",
      "<table><tbody><tr><th><b>Na</b>me</th></tr><tr><td>x</td></tr></tbody></table>",
    ],
    [
      "a bold wrapper with a normal weight is no bold",
      '<table><tr><th><b style="font-weight: normal">h</b></th></tr><tr><td>x</td></tr></table>',
      '<table><tbody><tr><th><b style="font-weight: normal">h</b></th></tr><tr><td>x</td></tr></tbody></table>',
    ],
    [
      "the first cell's align attribute aligns the column",
      '<table><tr><th align="right">a</th><th align="left">b</th></tr><tr><td>1</td><td style="text-align: center">2</td></tr><tr><td>3</td><td style="text-align: center">4</td></tr></table>',
      '<table><tbody><tr><th style="text-align: right;">a</th><th style="text-align: center;">b</th></tr><tr><td style="text-align: right;">1</td><td style="text-align: center">2</td></tr><tr><td style="text-align: right;">3</td><td style="text-align: center">4</td></tr></tbody></table>',
    ],
    [
      "other cells that disagree leave the column unaligned",
      '<table><tr><th>a</th></tr><tr><td style="text-align: center">1</td></tr><tr><td style="text-align: right">2</td></tr><tr><td align="left"></td></tr></table>',
      "<table><tbody><tr><th>a</th></tr><tr><td>1</td></tr><tr><td>2</td></tr><tr><td></td></tr></tbody></table>",
    ],
  ])("%s", (_name, html, expected) => {
    expect(tableOf(html)).toBe(expected);
  });

  it("leaves HTML without a table as it is", () => {
    const html = "<p><b>bold</b> text</p>";
    expect(normalisePastedTables(html)).toBe(html);
  });
});

describe("a normalised table in the editor", () => {
  it.each([
    ["a split colspan", "<table><tr><th>a</th><th>b</th></tr><tr><td colspan=2>x</td></tr></table>", "| a | b |\n| - | - |\n| x |   |\n"],
    [
      "an unwrapped bold header and aligned columns",
      '<table><tr><th><b>h1</b></th><th align="left">h2</th><th>h3</th></tr><tr><td>1</td><td>2</td><td align="right">3</td></tr></table>',
      "| h1 | h2 | h3 |\n| -- | -- | -: |\n| 1  | 2  |  3 |\n",
    ],
  ])("%s", async (_name, html, expected) => {
    const { editor, view } = await make("");
    view.pasteHTML(normalisePastedTables(html));
    expect(editor.getMarkdown()).toBe(expected);
  });
});

describe("the paste event", () => {
  it("keeps the cells' align attributes that the HTML clean-up would drop", async () => {
    const { editor, view } = await make("");
    const html = '<table><tr><th align="center">a</th><th>b</th></tr><tr><td colspan="2">x</td></tr></table>';
    const event = new Event("paste", { bubbles: true, cancelable: true });
    Object.defineProperty(event, "clipboardData", { value: { getData: (type: string) => (type === "text/html" ? html : "") } });
    view.dom.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    expect(editor.getMarkdown()).toBe("|  a  | b |\n| :-: | - |\n|  x  |   |\n");
  });
});
