import { beforeAll, describe, expect, it } from "vitest";
import { editorsForTests, select, stubLayout, stubClipboardEvents } from "../../test/editors";
import { looksLikeMarkdown, pastedMarkdownOf, tsvToMarkdown } from "./markdownPaste";
import { after, pasteEvent as pasteOf } from "../../test/pasteEvents";

const make = editorsForTests();
/** A plain-text paste (with HTML beside it when given). */
const pasteEvent = (text: string, html = "") => pasteOf({ text, html });

beforeAll(() => {
  // jsdom lays nothing out and has no clipboard events.
  stubLayout();
  stubClipboardEvents();
});

describe("tsvToMarkdown", () => {
  it.each<[string, string, string | null]>([
    ["two lines of two cells", "a\tb\nc\td", "| a | b |\n| - | - |\n| c | d |"],
    ["CRLF line endings and trailing line feeds", "a\tb\r\nc\td\r\n\r\n", "| a | b |\n| - | - |\n| c | d |"],
    ["blanks around cells and empty cells", " a \t\tc \n1\t 2 \t", "| a |  | c |\n| - | - | - |\n| 1 | 2 |  |"],
    ["cell counts that differ", "a\tb\nc\td\te", null],
    ["a line without a tab", "a\tb\nc", null],
    ["a single line", "a\tb\n", null],
    ["lines of one cell", "a\nb", null],
    ["an empty line between rows", "a\tb\n\nc\td", null],
  ])("%s", (_name, text, table) => {
    expect(tsvToMarkdown(text)).toBe(table);
  });

  it("escapes every character with a meaning in a cell", () => {
    expect(tsvToMarkdown("a|b\t*c_d*\n`e` [f] <g>\t~h~ $i$ \\j")).toBe(
      "| a\\|b | \\*c\\_d\\* |\n| - | - |\n| \\`e\\` \\[f\\] \\<g\\> | \\~h\\~ \\$i\\$ \\\\j |",
    );
  });
});

describe("looksLikeMarkdown", () => {
  it.each<[string, boolean]>([
    ["# Title", true],
    ["Intro\n###### Deep", true],
    ["   ## Indented", true],
    ["- item", true],
    ["text\n  * nested item", true],
    ["+ item", true],
    ["1. first", true],
    ["123456789) ninth", true],
    ["> quoted", true],
    ["```js\ncode\n```", true],
    ["~~~\ncode", true],
    ["| a | b |\n|---|:--:|", true],
    ["a | b\n--- | ---", true],
    ["above\n***\nbelow", true],
    ["- - -", true],
    ["___", true],
    ["$$\nx^2\n$$", true],
    ["some **bold** text", true],
    ["some __bold__ text", true],
    ["some ~~gone~~ text", true],
    ["call `f()` now", true],
    ["see [the docs](https://example.com)", true],
    ['see [the docs](https://example.com "Docs")', true],
    ["![a picture](a.png)", true],
    ["Just a plain sentence.", false],
    ["#hashtag without a blank", false],
    ["C# and F# are languages", false],
    ["-5 degrees outside", false],
    ["1.5 million people", false],
    ["1234567890. too many digits", false],
    ["5 * 3 = 15 and a_b_c", false],
    ["a lone * star and [bracket]", false],
    ["--", false],
    ["https://example.com/a_b", false],
  ])("%j → %s", (text, expected) => {
    expect(looksLikeMarkdown(text)).toBe(expected);
  });

  it("reads CRLF text line by line", () => {
    expect(looksLikeMarkdown("intro\r\n# Title\r\n")).toBe(true);
    expect(pastedMarkdownOf("intro\r\n# Title\r\n")).toBe("intro\n# Title\n");
  });
});

/** Opens `markdown`, puts the caret after `caretAfter` (null: at the end) and pastes `text`. */
async function pasteInto(markdown: string, caretAfter: string | null, text: string) {
  const opened = await make(markdown);
  const doc = opened.view.state.doc;
  select(opened.view, caretAfter === null ? doc.content.size - 1 : after(opened.view, caretAfter));
  const event = pasteEvent(text);
  opened.view.dom.dispatchEvent(event);
  expect(event.defaultPrevented).toBe(true);
  return opened;
}

describe("pasting plain text in the editor", () => {
  it.each<[string, string, string]>([
    ["two lines of two tab-separated cells become a two-column table", "a\tb\nc\td\n", "| a | b |\n| - | - |\n| c | d |\n"],
    ["lines whose cell counts differ stay text", "a\tb\nc", "a\tb\n\nc\n"],
    ["a line starting with # and a blank becomes a heading", "# Title", "# Title\n"],
    ["Markdown blocks keep their kinds", "## Head\n\n- one\n- two\n\n> quote", "## Head\n\n* one\n* two\n\n> quote\n"],
    ["Markdown written with CRLF line endings is read", "# One\r\n\r\nTwo\r\n", "# One\n\nTwo\n"],
    ["a plain sentence stays text", "Just a sentence, nothing more.", "Just a sentence, nothing more.\n"],
  ])("%s", async (_name, text, saved) => {
    const { editor } = await pasteInto("", null, text);
    expect(editor.getMarkdown()).toBe(saved);
  });

  it("keeps special characters of tab-separated cells as their text", async () => {
    const { view } = await pasteInto("", null, "a*b\tc|d\n`1`\t<2>");
    const table = view.state.doc.firstChild!;
    expect(table.type.name).toBe("table");
    const cells: string[] = [];
    table.descendants((node) => {
      if (node.type.name === "paragraph") cells.push(node.textContent);
    });
    expect(cells).toEqual(["a*b", "c|d", "`1`", "<2>"]);
  });

  it("pastes text holding front matter as plain paragraphs, not as front matter or code", async () => {
    const { view } = await pasteInto("", null, "---\ntitle: a\n---\n");
    const kinds: string[] = [];
    view.state.doc.forEach((node) => kinds.push(`${node.type.name}:${node.textContent}`));
    expect(kinds).toEqual(["paragraph:---", "paragraph:title: a", "paragraph:---", "paragraph:"]);
  });

  it("joins the first and last pasted blocks to the paragraph around the caret", async () => {
    const { editor } = await pasteInto("ab\n", "a", "**bold** one\n\n# Two\n\nthree `c`");
    expect(editor.getMarkdown()).toBe("a**bold** one\n\n# Two\n\nthree `c`b\n");
  });

  it("keeps a bullet line pasted into a table cell as text", async () => {
    const { view } = await pasteInto("| a | b |\n| - | - |\n| cell | d |\n", "cell", "- item");
    const cell = view.state.doc.resolve(after(view, "cell")).parent;
    expect(cell.textContent).toBe("cell- item");
    expect(view.state.doc.childCount).toBe(1);
  });

  it("formats a single Markdown paragraph pasted into a table cell", async () => {
    const { view } = await pasteInto("| a | b |\n| - | - |\n| cell | d |\n", "cell", "**bold**");
    const cell = view.state.doc.resolve(after(view, "cell")).parent;
    expect(cell.toString()).toBe('paragraph("cell", strong("bold"))');
    expect(view.state.doc.childCount).toBe(1);
  });

  it("pastes text into a code block as it stands", async () => {
    const { editor } = await pasteInto("```\ncode\n```\n", "code", "\n# not a heading\n**x**");
    expect(editor.getMarkdown()).toBe("```\ncode\n# not a heading\n**x**\n```\n");
  });

  it("keeps a paste that must stay plain as text", async () => {
    const { editor, view } = await make("x\n");
    select(view, 2);
    // pasteText is the engine's plain paste, as with Shift held.
    view.pasteText("# Title **b**");
    expect(editor.getMarkdown()).toBe("x# Title \\*\\*b\\*\\*\n");
  });

  it("leaves HTML beside the text to the HTML paste", async () => {
    const { editor, view } = await make("x\n");
    select(view, 2);
    view.dom.dispatchEvent(pasteEvent("# Title", "<p>as <em>HTML</em></p>"));
    expect(editor.getMarkdown()).toBe("xas *HTML*\n");
  });

  it("saves the pasted blocks between untouched blocks written as read", async () => {
    const { editor, view } = await make("Top  para\n\n+ kept\n");
    const gap = view.state.doc.firstChild!.nodeSize;
    view.dispatch(view.state.tr.insert(gap, view.state.schema.nodes.paragraph!.create()));
    select(view, gap + 1);
    view.dom.dispatchEvent(pasteEvent("# T\n\n1. a\n2. b\n"));
    expect(editor.exportOriginal()).toBe("Top  para\n\n# T\n\n1. a\n2. b\n\n+ kept\n");
  });
});

describe("Paste as Plain Text", () => {
  it.each([
    ["Markdown", "## Title\n\ntext", ["heading", "paragraph"]],
    ["tab-separated cells", "a\tb\nc\td\n", ["table", "paragraph"]],
  ])("reads %s on the clipboard as a usual text paste would", async (_name, text, types) => {
    const { editor, view } = await make("end\n");
    select(view, 1);
    expect(editor.pastePlainText(text)).toBe(true);
    const found: string[] = [];
    view.state.doc.forEach((node) => found.push(node.type.name));
    expect(found).toEqual(types);
  });
});
