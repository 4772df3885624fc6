import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { NodeSelection, TextSelection } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { editorsForTests, stubLayout, stubClipboardEvents, select } from "../../test/editors";
import type { PastedData } from "./imagePaste";
import { decideImagePaste, isRichHtml, pasteOrigin, readClipboardImages } from "./imagePaste";
import type { EditorOptions } from "../factory/types";
import { pasteEvent, clipboardHost } from "../../test/pasteEvents";

const make = editorsForTests();

beforeAll(() => {
  // jsdom lays nothing out and has no clipboard events.
  stubLayout();
  vi.spyOn(pasteOrigin, "isSystem").mockImplementation((event) => systemEvents.has(event));
  stubClipboardEvents();
});

const png = (name = "shot.png") => new File([new Uint8Array([137, 80, 78, 71])], name, { type: "image/png" });

describe("isRichHtml", () => {
  it.each([
    ["", false],
    ['<meta charset="utf-8"><img src="https://example.com/a.png">', false],
    ["<html><head><title>Shot</title><style>p{}</style><link rel=x></head><body><img src=a.png></body></html>", false],
    ["<p>&nbsp; \n</p><img src=a.png>", false],
    ["<script>var x = 'text'</script><img src=a.png>", false],
    ["<img src=a.png><img src=b.png>", true],
    ["<p>Caption</p><img src=a.png>", true],
    ["<b>only text</b>", true],
    ["<img src=a.png><table><tr><td></td></tr></table>", true],
    ["<img src=a.png><hr>", true],
    ["<svg></svg>", true],
    ["<video></video>", true],
    ["<input>", true],
  ])("%j → %s", (html, rich) => {
    expect(isRichHtml(html)).toBe(rich);
  });
});

describe("decideImagePaste", () => {
  const data = (over: Partial<PastedData>): PastedData => ({ types: [], files: [], html: "", text: "", ...over });
  const file = png();
  it.each<[string, PastedData, string]>([
    ["image files are taken", data({ types: ["Files"], files: [file] }), "files"],
    [
      "image files beside a lone picture's HTML are taken",
      data({ types: ["text/html", "Files"], files: [file], html: "<img src=x>" }),
      "files",
    ],
    [
      "image files beside rich HTML are left to the HTML paste",
      data({ types: ["text/html", "Files"], files: [file], html: "<p>a</p><img src=x>" }),
      "none",
    ],
    ["a picture alone (no types at all) is read from the clipboard", data({}), "read"],
    [
      "HTML that is only a picture, no plain text, is read",
      data({ types: ["text/html"], html: '<meta charset="utf-8"><img src="https://x/a.png">' }),
      "read",
    ],
    ["a picture's type is read even beside text", data({ types: ["text/plain", "image/png"], text: "a.png" }), "read"],
    ["plain text is pasted as text", data({ types: ["text/plain"], text: "hello" }), "none"],
    ["rich HTML is pasted as HTML", data({ types: ["text/html", "text/plain"], html: "<p>hi</p>", text: "hi" }), "none"],
  ])("%s", (_name, pasted, take) => {
    expect(decideImagePaste(pasted).take).toBe(take);
  });
});

describe("readClipboardImages", () => {
  it("takes the PNG of each item that has a picture, and nothing else", async () => {
    const blob = new Blob([new Uint8Array([1, 2, 3])], { type: "image/png" });
    const items = [
      { types: ["text/plain"], getType: vi.fn() },
      { types: ["text/html", "image/png"], getType: vi.fn(async () => blob) },
    ];
    const files = await readClipboardImages({ read: async () => items as unknown as ClipboardItems });
    expect(files).toHaveLength(1);
    expect(files[0]!.type).toBe("image/png");
    expect(new Uint8Array(await files[0]!.arrayBuffer())).toEqual(new Uint8Array([1, 2, 3]));
    expect(items[0]!.getType).not.toHaveBeenCalled();
  });

  it("is empty without a clipboard", async () => {
    expect(await readClipboardImages(undefined)).toEqual([]);
  });
});

function dragEvent(type: "dragover" | "drop", types: string[], uris = ""): Event {
  const event = new Event(type, { bubbles: true, cancelable: true });
  Object.defineProperty(event, "dataTransfer", {
    value: {
      types,
      files: [],
      items: [],
      getData: (t: string) => (t === "text/uri-list" ? uris : ""),
      dropEffect: "none",
      effectAllowed: "all",
    },
  });
  Object.defineProperty(event, "clientX", { value: 5 });
  Object.defineProperty(event, "clientY", { value: 5 });
  return event;
}

/** Replaces the page's clipboard for one test. */
function stubClipboard(read: () => Promise<ClipboardItems>): void {
  Object.defineProperty(navigator, "clipboard", { value: { read }, configurable: true });
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("the image paste in the editor", () => {
  afterEach(() => {
    Reflect.deleteProperty(navigator, "clipboard");
  });

  it("hands pasted image files to the host and leaves the document alone", async () => {
    const onPasteImages = vi.fn();
    const { editor, view } = await make("text\n", { onPasteImages });
    const file = png();
    const event = pasteEvent({ types: ["Files"], files: [file] });
    view.dom.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    expect(onPasteImages).toHaveBeenCalledWith([file]);
    expect(editor.getMarkdown()).toBe("text\n");
  });

  it("reads the picture from the clipboard when the event shows none (WebKitGTK)", async () => {
    const blob = new Blob([new Uint8Array([9, 9])], { type: "image/png" });
    stubClipboard(async () => [{ types: ["image/png"], getType: async () => blob }] as unknown as ClipboardItems);
    const onPasteImages = vi.fn();
    const { view } = await make("text\n", { onPasteImages });
    const event = pasteEvent({});
    view.dom.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    await flush();
    expect(onPasteImages).toHaveBeenCalledTimes(1);
    const [files] = onPasteImages.mock.calls[0] as [File[]];
    expect(files.map((f) => f.type)).toEqual(["image/png"]);
  });

  it("pastes the event's HTML after all when the clipboard holds no picture", async () => {
    stubClipboard(async () => []);
    const onPasteImages = vi.fn();
    const { editor, view } = await make("ab\n", { onPasteImages });
    select(view, 2);
    view.dom.dispatchEvent(pasteEvent({ types: ["text/html"], html: '<img src="https://example.com/a.png">' }));
    await flush();
    expect(onPasteImages).not.toHaveBeenCalled();
    expect(editor.getMarkdown()).toBe("a![](https://example.com/a.png)b\n");
  });

  it("pastes nothing, and reports nothing, when a failing clipboard read leaves nothing to paste", async () => {
    stubClipboard(async () => {
      throw new Error("denied");
    });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const onPasteImages = vi.fn();
    const { editor, view } = await make("ab\n", { onPasteImages });
    view.dom.dispatchEvent(pasteEvent({}));
    await flush();
    expect(onPasteImages).not.toHaveBeenCalled();
    expect(editor.getMarkdown()).toBe("ab\n");
    expect(warn).toHaveBeenCalled();
    warn.mockRestore();
  });

  it.each([
    ["without onPasteImages", "text\n", false],
    ["in a code block", "```\ncode\n```\n", true],
  ])("leaves image pastes to the default %s", async (_name, markdown, withHandler) => {
    const onPasteImages = vi.fn();
    const { view } = await make(markdown, withHandler ? { onPasteImages } : {});
    select(view, 2);
    const event = pasteEvent({ types: ["Files"], files: [png()] });
    view.dom.dispatchEvent(event);
    expect(onPasteImages).not.toHaveBeenCalled();
  });

  it("leaves a page fragment with text and a picture to the HTML paste", async () => {
    const onPasteImages = vi.fn();
    const { editor, view } = await make("ab\n", { onPasteImages });
    select(view, 2);
    const event = pasteEvent({
      types: ["text/html", "text/plain", "Files"],
      files: [png()],
      html: "<p>Hello <img src=x.png></p>",
      text: "Hello",
    });
    view.dom.dispatchEvent(event);
    expect(onPasteImages).not.toHaveBeenCalled();
    expect(editor.getMarkdown()).toContain("Hello");
  });

  it.each<[string, "dragover" | "drop", string[], string]>([
    ["a dragover showing files", "dragover", ["Files", "text/uri-list"], ""],
    ["a drop of files", "drop", ["Files", "text/uri-list"], "file:///tmp/a.png"],
    ["a drop of a URI list naming local files", "drop", ["text/uri-list", "text/html"], "# x\r\nfile:///tmp/a.png\r\nfile:///tmp/b.zip"],
    ["a drop of a URI list shown empty (WebKitGTK's form of a file manager's drag)", "drop", ["text/uri-list", "text/html"], ""],
  ])("cancels %s so the page inserts no file link", async (_name, type, types, uris) => {
    const { editor, view } = await make("text\n");
    const event = dragEvent(type, types, uris);
    view.dom.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    expect(editor.getMarkdown()).toBe("text\n");
  });

  it("leaves a drop of web addresses to the normal drop", async () => {
    const { view } = await make("text\n");
    // Where the drop lands is asked of the layout, which jsdom has none of: nowhere.
    vi.spyOn(view, "posAtCoords").mockReturnValue(null);
    const event = dragEvent("drop", ["text/uri-list"], "https://example.com/a");
    view.dom.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(false);
  });
});

/** Events taken for the system's own (jsdom makes every event a script's). */
const systemEvents = new WeakSet<Event>();
function trusted<E extends Event>(event: E): E {
  systemEvents.add(event);
  return event;
}

/**
 * The system's own paste event with a picture on the clipboard: nothing of
 * its data may be looked at (WebKitGTK reads and decodes the whole picture
 * for each of its types, files, items and data).
 */
function untouchablePaste(): Event {
  const event = new Event("paste", { bubbles: true, cancelable: true });
  const untouchable = () => {
    throw new Error("the paste event's data was read");
  };
  const clipboardData = {};
  for (const name of ["types", "files", "items", "getData"]) Object.defineProperty(clipboardData, name, { get: untouchable });
  Object.defineProperty(event, "clipboardData", { value: clipboardData });
  return trusted(event);
}

describe("the image paste through a host that reads the clipboard itself", () => {
  it.each<[string, { image: boolean; html: string | null }, "image" | "usual"]>([
    ["a picture alone is pasted by the host", { image: true, html: null }, "image"],
    [
      "a picture with HTML that is only that picture is pasted by the host",
      { image: true, html: '<meta charset="utf-8"><img src="x">' },
      "image",
    ],
    ["a picture inside a page fragment is pasted as usual", { image: true, html: "<p>Hello</p><img src=x>" }, "usual"],
    ["no picture is pasted as usual", { image: false, html: null }, "usual"],
  ])("%s, without a look at the paste event", async (_name, probe, outcome) => {
    const port = clipboardHost(async () => probe);
    const { view } = await make("ab\n", { clipboardImages: port });
    const event = untouchablePaste();
    view.dom.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    await flush();
    expect(port.pasteImage).toHaveBeenCalledTimes(outcome === "image" ? 1 : 0);
    expect(port.pasteAsUsual).toHaveBeenCalledTimes(outcome === "usual" ? 1 : 0);
  });

  it("leaves the system's own paste that follows to the normal paste, and takes the next one over again", async () => {
    const port = clipboardHost(async () => ({ image: false, html: null }));
    const { editor, view } = await make("ab\n", { clipboardImages: port });
    select(view, 2);
    view.dom.dispatchEvent(untouchablePaste());
    await flush();
    const usual = trusted(pasteEvent({ types: ["text/plain"], text: "XY" }));
    view.dom.dispatchEvent(usual);
    expect(editor.getMarkdown()).toBe("aXYb\n");
    const next = untouchablePaste();
    view.dom.dispatchEvent(next);
    expect(next.defaultPrevented).toBe(true);
    expect(port.probe).toHaveBeenCalledTimes(2);
  });

  it("pastes as usual when the clipboard cannot be looked at", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const port = clipboardHost(async () => {
      throw new Error("no clipboard");
    });
    const { view } = await make("ab\n", { clipboardImages: port });
    view.dom.dispatchEvent(untouchablePaste());
    await flush();
    expect(port.pasteAsUsual).toHaveBeenCalledTimes(1);
    expect(port.pasteImage).not.toHaveBeenCalled();
    warn.mockRestore();
  });

  it("decides a paste event made by a script from the event's own data", async () => {
    const port = clipboardHost(async () => ({ image: true, html: null }));
    const onPasteImages = vi.fn();
    const { view } = await make("ab\n", { clipboardImages: port, onPasteImages });
    const file = png();
    view.dom.dispatchEvent(pasteEvent({ types: ["Files"], files: [file] }));
    await flush();
    expect(onPasteImages).toHaveBeenCalledWith([file]);
    expect(port.probe).not.toHaveBeenCalled();
  });

  it("leaves a paste inside a code block alone", async () => {
    const port = clipboardHost(async () => ({ image: true, html: null }));
    const { view } = await make("```\ncode\n```\n", { clipboardImages: port });
    select(view, 2);
    view.dom.dispatchEvent(pasteEvent({ types: ["text/plain"], text: "x" }));
    await flush();
    expect(port.probe).not.toHaveBeenCalled();
  });
});

describe("copying a selected picture as its file", () => {
  const DOC = "/notes/doc.md";
  const withPicture = (extra: Partial<EditorOptions>) =>
    make('Text ![pic](p.png "T") after\n', { docPath: DOC, imageUrl: (p) => `qelimg://localhost${p}`, ...extra });

  function selectPicture(view: EditorView): void {
    let at = -1;
    view.state.doc.descendants((node, pos) => {
      if (node.type.name === "image") at = pos;
      return at < 0;
    });
    view.dispatch(view.state.tr.setSelection(NodeSelection.create(view.state.doc, at)));
  }

  function clipboardEvent(type: "copy" | "cut"): Event {
    const event = new Event(type, { bubbles: true, cancelable: true });
    Object.defineProperty(event, "clipboardData", { value: { setData: vi.fn(), clearData: vi.fn() } });
    return event;
  }

  /** An image clipboard whose change count stays at the copy's until `replaced()`. */
  function imageClipboard(copy: (path: string) => Promise<number> = async () => 7) {
    let count = 7;
    const port = {
      copyImage: vi.fn(copy),
      changeCount: vi.fn(async () => count),
      onError: vi.fn(),
      replaced: () => (count += 1),
    };
    return port;
  }

  const pictures = (view: EditorView) => {
    const found: string[] = [];
    view.state.doc.descendants((node) => {
      if (node.type.name === "image") found.push(String(node.attrs.alt));
    });
    return found;
  };

  it("puts the file on the clipboard and pastes the same node back while the clipboard still holds it", async () => {
    const clip = imageClipboard();
    const port = clipboardHost(async () => ({ image: true, html: null }));
    const { editor, view } = await withPicture({ imageClipboard: clip, clipboardImages: port });
    selectPicture(view);
    const copy = clipboardEvent("copy");
    view.dom.dispatchEvent(copy);
    expect(copy.defaultPrevented).toBe(true);
    expect(clip.copyImage).toHaveBeenCalledWith("/notes/p.png");
    select(view, view.state.doc.content.size - 1);
    view.dom.dispatchEvent(untouchablePaste());
    await flush();
    expect(port.pasteImage).not.toHaveBeenCalled();
    expect(pictures(view)).toHaveLength(2);
    expect(editor.getMarkdown()).toBe('Text ![pic](p.png "T") after![pic](p.png "T")\n');
  });

  it("imports the picture when something else was copied in between", async () => {
    const clip = imageClipboard();
    const port = clipboardHost(async () => ({ image: true, html: null }));
    const { view } = await withPicture({ imageClipboard: clip, clipboardImages: port });
    selectPicture(view);
    view.dom.dispatchEvent(clipboardEvent("copy"));
    clip.replaced();
    view.dom.dispatchEvent(untouchablePaste());
    await flush();
    expect(port.pasteImage).toHaveBeenCalledTimes(1);
    expect(pictures(view)).toHaveLength(1);
  });

  it("removes a cut picture once it is on the clipboard, unless the document changed meanwhile", async () => {
    let finish: (count: number) => void = () => {};
    const clip = imageClipboard(() => new Promise<number>((resolve) => (finish = resolve)));
    const { editor, view } = await withPicture({ imageClipboard: clip });
    selectPicture(view);
    view.dom.dispatchEvent(clipboardEvent("cut"));
    expect(pictures(view)).toHaveLength(1);
    finish(7);
    await flush();
    expect(editor.getMarkdown()).toBe("Text  after\n");

    const second = await withPicture({ imageClipboard: clip });
    selectPicture(second.view);
    second.view.dom.dispatchEvent(clipboardEvent("cut"));
    second.view.dispatch(second.view.state.tr.insertText("!", 1));
    finish(8);
    await flush();
    expect(pictures(second.view)).toHaveLength(1);
  });

  it("reports a failed copy, and a later paste imports the picture", async () => {
    const failure = { code: "not-found", detail: "/notes/p.png" };
    const clip = imageClipboard(() => Promise.reject(failure));
    const port = clipboardHost(async () => ({ image: true, html: null }));
    const { view } = await withPicture({ imageClipboard: clip, clipboardImages: port });
    selectPicture(view);
    view.dom.dispatchEvent(clipboardEvent("cut"));
    await flush();
    expect(clip.onError).toHaveBeenCalledWith(failure);
    expect(pictures(view)).toHaveLength(1);
    view.dom.dispatchEvent(untouchablePaste());
    await flush();
    expect(port.pasteImage).toHaveBeenCalledTimes(1);
  });

  it.each<[string, string, (v: EditorView) => void]>([
    ["text is selected", "Text ![pic](p.png) after\n", (v) => v.dispatch(v.state.tr.setSelection(TextSelection.create(v.state.doc, 1, 4)))],
    ["the picture is on the web", "![pic](https://example.com/p.png)\n", selectPicture],
  ])("leaves the copy to the default when %s", async (_name, markdown, select) => {
    const clip = imageClipboard();
    const { view } = await make(markdown, { docPath: DOC, imageUrl: (p) => `qelimg://localhost${p}`, imageClipboard: clip });
    select(view);
    const copy = clipboardEvent("copy");
    view.dom.dispatchEvent(copy);
    expect(clip.copyImage).not.toHaveBeenCalled();
  });
});
