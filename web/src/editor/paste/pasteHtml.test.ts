import { beforeAll, describe, expect, it } from "vitest";
import type { Node } from "@milkdown/kit/prose/model";
import { TextSelection } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { editorsForTests, stubLayout, stubClipboardEvents } from "../../test/editors";
import { allowedAddress, harmlessRawHtml, sanitizePastedHtml } from "./pasteHtml";

const make = editorsForTests();

beforeAll(() => {
  // jsdom lays nothing out and has no clipboard events.
  stubLayout();
  stubClipboardEvents();
});

/** What no sanitised HTML may hold. */
const HOSTILE = /onerror|onload|onclick|<script|<svg|<iframe|<object|<embed|<form|<style|javascript:|vbscript:|data:text/i;

describe("sanitizePastedHtml", () => {
  it.each<[string, string, string]>([
    ["an image's error handler", '<img src="a.png" onerror="alert(1)">', '<img src="a.png">'],
    ["a script", "<p>a</p><script>alert(1)</script><p>b</p>", "<p>a</p><p>b</p>"],
    ["an SVG with its handler and text", '<p>a<svg onload="alert(1)"><text>svg</text></svg></p>', "<p>a</p>"],
    ["a javascript: link", '<a href="javascript:alert(1)">x</a>', "<a>x</a>"],
    ["a javascript: link hidden by blanks and case", '<a href=" JaVa\tScRiPt:alert(1)">x</a>', "<a>x</a>"],
    ["a data: link", '<a href="data:text/html;base64,PHNjcmlwdD4=">x</a>', "<a>x</a>"],
    ["a data: picture on a link", '<a href="data:image/png;base64,AAAA">x</a>', "<a>x</a>"],
    ["a data: image that is no picture", '<img src="data:text/html,x">', "<img>"],
    [
      "frames, objects, embeds and forms",
      '<iframe src="https://x"></iframe><object data="x">o</object><embed src="x"><form action="x">f<input></form>',
      "of",
    ],
    ["styles and style sheets", '<style>p{}</style><p style="font-weight: bold">b</p>', '<p style="font-weight: bold">b</p>'],
    ["unknown schemes", '<a href="file:///etc/passwd">f</a><img src="qelimg://localhost/x">', "<a>f</a><img>"],
  ])("removes %s", (_name, html, clean) => {
    const out = sanitizePastedHtml(html);
    expect(out).toBe(clean);
    expect(out).not.toMatch(HOSTILE);
  });

  it.each<[string, string]>([
    [
      "formatting the document reads",
      "<h2>T</h2><p><strong>b</strong> <em>i</em> <s>s</s> <code>c</code> <u>u</u> <sup>1</sup> <kbd>K</kbd></p>",
    ],
    [
      "web, mail, relative and fragment links",
      '<a href="https://a.example/x">a</a><a href="mailto:b@c.d">b</a><a href="../notes/c.md">c</a><a href="#d">d</a>',
    ],
    ["data: pictures on images", '<img src="data:image/png;base64,AAAA" alt="p" title="t">'],
    ["lists with their markers", '<ol start="3" data-spread="false"><li data-checked="true">x</li></ol>'],
    ["tables with spans and alignment", '<table><thead><tr><th style="text-align: center" colspan="2">h</th></tr></thead></table>'],
    ["the editor's own clipboard marker", '<p data-pm-slice="1 1 []">x</p>'],
    ["blocks that keep paragraphs apart", "<section>a</section><figure>b<figcaption>c</figcaption></figure>"],
    ["the class that marks converted spaces", 'a<span class="Apple-converted-space">&nbsp;</span>b'],
    [
      "whole tables",
      "<table><thead><tr><th>a</th></tr></thead><tbody><tr><td>1</td></tr></tbody><tfoot><tr><td>f</td></tr></tfoot></table>",
    ],
  ])("keeps %s", (_name, html) => {
    expect(sanitizePastedHtml(html)).toBe(html);
  });

  it("hands a fragment of table cells back without the wrappers it was sanitised in", () => {
    expect(sanitizePastedHtml('<td onclick="x()">a</td><td><script>y()</script>b</td>')).toBe("<td>a</td><td>b</td>");
    expect(sanitizePastedHtml('<meta charset="utf-8"><tr><td>a</td></tr>')).toBe("<tr><td>a</td></tr>");
  });

  it("drops the inline-HTML marker of hostile raw HTML, leaving its text", () => {
    const html = '<p>a<span data-type="html" data-value="<img src=x onerror=alert(1)>">&lt;img&gt;</span></p>';
    expect(sanitizePastedHtml(html)).toBe("<p>a<span>&lt;img&gt;</span></p>");
    const kept = '<span data-type="html" data-value="<img src=&quot;a.png&quot; width=&quot;50&quot;>">x</span>';
    const span = new DOMParser().parseFromString(sanitizePastedHtml(kept), "text/html").querySelector("span")!;
    expect(span.dataset.type).toBe("html");
    expect(span.dataset.value).toBe('<img src="a.png" width="50">');
  });
});

describe("harmlessRawHtml and allowedAddress", () => {
  it.each<[string, boolean]>([
    ['<img src="a.png" width="300">', true],
    ["</span>", true],
    ['<a href="https://x.example">', true],
    ['<img src="data:image/png;base64,AAAA">', true],
    ["<img src=x onerror=alert(1)>", false],
    ["<img/onerror=alert(1) src=x>", false],
    ["<body onload=alert(1)>", false],
    ['<a href="jav&#x61;script:alert(1)">', false],
    ['<a href="data:image/png;base64,AAAA">', false],
    ['<img srcset="a.png 1x, javascript:alert(1) 2x">', false],
    ["<script>", false],
    ["<svg>", false],
    ["<iframe src=x>", false],
    ["<form>", false],
    ['<meta http-equiv="refresh" content="0;url=x">', false],
  ])("%j → %s", (value, harmless) => {
    expect(harmlessRawHtml(value)).toBe(harmless);
  });

  it.each<[string, string, string, boolean]>([
    ["a", "href", "https://x", true],
    ["a", "href", "HTTP://x", true],
    ["a", "href", "mailto:a@b", true],
    ["a", "href", "notes/a:b.md", true],
    ["a", "href", "#top", true],
    ["a", "href", "?q=1", true],
    ["a", "href", "", false],
    ["a", "href", "tel:123", false],
    ["a", "href", "java\nscript:x", false],
    ["img", "src", "data:image/gif;base64,R0lG", true],
    ["img", "src", " DATA:image/gif;base64,R0lG", true],
    ["a", "href", "data:image/gif;base64,R0lG", false],
    ["img", "src", "data:application/pdf;base64,AA", false],
  ])("%s %s=%j → %s", (tag, attr, value, allowed) => {
    expect(allowedAddress(tag, attr, value)).toBe(allowed);
  });
});

/** Every mark and node attribute in the document, as text. */
function everyAttribute(doc: Node): string {
  const parts: string[] = [];
  doc.descendants((node) => {
    parts.push(JSON.stringify(node.attrs));
    for (const mark of node.marks) parts.push(JSON.stringify(mark.attrs));
  });
  return parts.join("\n");
}

function caretAtEnd(view: EditorView): void {
  view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, view.state.doc.content.size - 1)));
}

/** A paste event with the clipboard's HTML and its plain text beside it, as a browser fills it. */
function htmlPasteEvent(html: string, text: string): Event {
  const event = new Event("paste", { bubbles: true, cancelable: true });
  const clipboardData = {
    types: ["text/html", "text/plain"],
    files: [],
    items: [],
    getData: (type: string) => (type === "text/html" ? html : type === "text/plain" ? text : ""),
  };
  Object.defineProperty(event, "clipboardData", { value: clipboardData });
  return event;
}

describe("pasting hostile HTML in the editor", () => {
  const hostile =
    '<meta charset="utf-8"><p>Hi <img src="pic.png" onerror="alert(1)"> ' +
    '<a href="javascript:alert(1)">bad</a> <a href="data:text/html,x">data</a> <a href="https://ok.example/">ok</a></p>' +
    '<script>alert(1)</script><svg onload="alert(1)"><text>svg</text></svg>' +
    '<p><img src="data:image/png;base64,AAAA"><span data-type="html" data-value="<img src=x onerror=alert(2)>">raw</span></p>';

  it("leaves no handler or unsafe address in the document, and saves the rest as Markdown", async () => {
    const { editor, view, root } = await make("");
    caretAtEnd(view);
    const event = htmlPasteEvent(hostile, "Hi bad data ok");
    view.dom.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    expect(everyAttribute(view.state.doc)).not.toMatch(HOSTILE);
    for (const el of root.querySelectorAll("*")) {
      expect([...el.attributes].map((a) => a.name).filter((name) => name.startsWith("on"))).toEqual([]);
      for (const name of ["href", "src"]) {
        const value = el.getAttribute(name);
        if (value !== null) expect(allowedAddress(el.localName, name, value)).toBe(true);
      }
    }
    expect(root.querySelector("script, iframe, object, embed, form")).toBeNull();
    expect(editor.getMarkdown()).toBe("Hi ![](pic.png) bad data [ok](https://ok.example/)\n\n![](data:image/png;base64,AAAA)raw\n");
    expect(editor.exportOriginal()).toBe(editor.getMarkdown());
  });

  it("sanitises the HTML of a paste made by a script too", async () => {
    const { editor, view } = await make("");
    caretAtEnd(view);
    view.pasteHTML('<ul><li><a href="vbscript:x">v</a> <b>bold</b></li></ul><iframe src="https://x"></iframe>');
    expect(everyAttribute(view.state.doc)).not.toMatch(HOSTILE);
    expect(editor.getMarkdown()).toBe("* v **bold**\n");
  });

  it("pastes ordinary formatting and links as Markdown", async () => {
    const { editor, view } = await make("");
    caretAtEnd(view);
    view.pasteHTML(
      '<h2>Title</h2><p>Some <strong>bold</strong>, <em>italic</em> and a <a href="notes/b.md">link</a>.</p>' +
        '<blockquote><p>quoted</p></blockquote><ol start="2"><li>two</li></ol>',
    );
    expect(editor.getMarkdown()).toBe("## Title\n\nSome **bold**, *italic* and a [link](notes/b.md).\n\n> quoted\n\n2. two\n");
  });

  it("pastes another program's table, its header row marked by th cells, as one table", async () => {
    const { editor, view } = await make("");
    caretAtEnd(view);
    view.pasteHTML("<table><thead><tr><th>Name</th><th>Qty</th></tr></thead><tbody><tr><td>pen</td><td>2</td></tr></tbody></table>");
    expect(editor.getMarkdown()).toMatch(/^\| *Name *\| *Qty *\|\n\| *-+ *\| *-+ *\|\n\| *pen *\| *2 *\|\n$/);
  });
});
