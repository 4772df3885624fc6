// The image views in a real editor. jsdom loads no pictures and lays nothing
// out: loads are dispatched by hand with a natural size, and the picture's
// box and its paragraph's width are set where a drag reads them.
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { NodeSelection, TextSelection } from "@milkdown/kit/prose/state";
import { undo } from "@milkdown/kit/prose/history";
import { editorsForTests, stubLayout, firstNodePos } from "../../test/editors";
import type { EditorOptions } from "../index";
import { translate } from "../../i18n/translate";
import { remoteImageGate } from "../../assets/remoteImages";
import { viewerStore } from "../../viewer/viewerStore";
import { imageMenuTargetAt } from "./imagePlugins";
import { whenLoaded } from "../factory/createEditor";
import { blockBox, blockWindowOf } from "../factory/blockWindow";

const make = editorsForTests();
const DOC = "/notes/doc.md";
const imageUrl = (path: string) => `qelimg://localhost/${encodeURIComponent(path)}`;

beforeAll(() => stubLayout());
afterEach(() => {
  vi.restoreAllMocks();
  viewerStore.close();
});

async function open(markdown: string, extra: Partial<EditorOptions> = {}) {
  return make(markdown, { docPath: DOC, imageUrl, ...extra });
}

function pictures(root: HTMLElement): HTMLImageElement[] {
  return [...root.querySelectorAll<HTMLImageElement>("img.image-img")];
}

/** The picture loads with its natural size; its box is that size unless given. */
function load(img: HTMLImageElement, width: number, height: number, box = { width, height }): void {
  Object.defineProperty(img, "naturalWidth", { configurable: true, value: width });
  Object.defineProperty(img, "naturalHeight", { configurable: true, value: height });
  vi.spyOn(img, "getBoundingClientRect").mockReturnValue(new DOMRect(0, 0, box.width, box.height));
  img.dispatchEvent(new Event("load"));
}

function faceOf(img: HTMLImageElement): HTMLElement {
  return img.parentElement!;
}

function handleOf(img: HTMLImageElement): HTMLElement {
  return faceOf(img).querySelector<HTMLElement>(":scope > .image-resize")!;
}

function pointer(type: string, target: EventTarget, clientX: number): void {
  target.dispatchEvent(new PointerEvent(type, { button: 0, clientX, pointerId: 7, bubbles: true, cancelable: true }));
}

/** Drags the picture's handle by `dx` pixels; `cancel` ends with a cancelled pointer. */
function drag(img: HTMLImageElement, dx: number, cancel = false): void {
  const handle = handleOf(img);
  pointer("pointerdown", handle, 500);
  pointer("pointermove", handle, 500 + dx / 2);
  pointer("pointermove", handle, 500 + dx);
  pointer(cancel ? "pointercancel" : "pointerup", handle, 500 + dx);
}

function fieldOf(root: HTMLElement): HTMLInputElement | HTMLTextAreaElement {
  return root.querySelector<HTMLInputElement | HTMLTextAreaElement>(".image-source-input")!;
}

function type(field: HTMLInputElement | HTMLTextAreaElement, text: string): void {
  field.value = text;
  field.dispatchEvent(new Event("input", { bubbles: true }));
}

function key(field: HTMLElement, key: string, init: KeyboardEventInit = {}): void {
  field.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init }));
}

describe("held web images", () => {
  const URL_ = "https://img.example.org/cat.png";

  it("shows the held placeholder until Load, and the picture never gets a src before", async () => {
    const srcs: string[] = [];
    const descriptor = Object.getOwnPropertyDescriptor(HTMLImageElement.prototype, "src")!;
    vi.spyOn(HTMLImageElement.prototype, "src", "set").mockImplementation(function (this: HTMLImageElement, value: string) {
      srcs.push(value);
      descriptor.set!.call(this, value);
    });
    const setAttribute = Element.prototype.setAttribute;
    vi.spyOn(Element.prototype, "setAttribute").mockImplementation(function (this: Element, name: string, value: string) {
      if (this instanceof HTMLImageElement && name.toLowerCase() === "src") srcs.push(value);
      setAttribute.call(this, name, value);
    });
    const gate = remoteImageGate();
    gate.hold({ urls: [URL_], diagrams: [] });
    const { root } = await open(`![a cat](${URL_}) and <img src="${URL_}" alt="again">\n`, { remoteImages: gate });
    const imgs = pictures(root);
    expect(imgs).toHaveLength(2);
    for (const img of imgs) {
      expect(img.hasAttribute("src")).toBe(false);
      const held = faceOf(img).querySelector<HTMLElement>(".image-held")!;
      expect(held.hidden).toBe(false);
      expect(held.querySelector(".image-held-message")!.textContent).toBe(translate("editor.imageHeld", { host: "img.example.org" }));
    }
    expect(faceOf(imgs[0]!).querySelector(".image-held-alt")!.textContent).toBe("a cat");
    expect(srcs).toEqual([]);

    faceOf(imgs[0]!).querySelector<HTMLButtonElement>(".image-held-load")!.click();
    // The gate tells every view showing that address.
    for (const img of imgs) {
      expect(img.getAttribute("src")).toBe(URL_);
      expect(faceOf(img).querySelector<HTMLElement>(".image-held")!.hidden).toBe(true);
    }
  });

  it("takes the src away when an address is held after it was shown", async () => {
    const gate = remoteImageGate();
    const { root } = await open(`![](${URL_})\n`, { remoteImages: gate });
    const [img] = pictures(root);
    expect(img!.getAttribute("src")).toBe(URL_);
    gate.hold({ urls: [URL_], diagrams: [] });
    expect(img!.hasAttribute("src")).toBe(false);
  });

  it("never holds a local image", async () => {
    const gate = remoteImageGate();
    gate.hold({ urls: ["pics/a.png", "/notes/pics/a.png"], diagrams: [] });
    const { root } = await open("![](pics/a.png)\n", { remoteImages: gate });
    expect(pictures(root)[0]!.getAttribute("src")).toBe(imageUrl("/notes/pics/a.png"));
  });
});

describe("placeholders", () => {
  const failed = (src: string) => translate("editor.imageFailed", { src });

  it.each<[string, string, Partial<EditorOptions>, string]>([
    [
      "a relative path in an unsaved document",
      "![alt](pics/a.png)",
      { docPath: null },
      translate("editor.imageUnsaved", { src: "pics/a.png" }),
    ],
    ["a javascript address", "![alt](javascript:alert(1))", {}, failed("javascript:alert(1)")],
    ["an empty source", "![alt]()", {}, failed(translate("editor.imageEmptySrc"))],
    ["a local file without an image URL builder", "![alt](/tmp/a.png)", { imageUrl: undefined }, failed("/tmp/a.png")],
  ])("%s", async (_name, markdown, extra, message) => {
    const { root } = await open(`${markdown}\n`, extra);
    const img = pictures(root)[0]!;
    expect(img.hasAttribute("src")).toBe(false);
    expect(img.hidden).toBe(true);
    const broken = faceOf(img).querySelector<HTMLElement>(".image-broken")!;
    expect(broken.hidden).toBe(false);
    expect(broken.querySelector(".image-broken-message")!.textContent).toBe(message);
    expect(broken.querySelector(".image-broken-alt")!.textContent).toBe("alt");
  });

  it("shows a picture that fails to load as broken, and loads it again once its document is saved", async () => {
    const { root, editor } = await open("![](pics/a.png)\n", { docPath: null });
    const img = pictures(root)[0]!;
    expect(img.hidden).toBe(true);
    editor.setDocPath("/notes/doc.md");
    expect(img.getAttribute("src")).toBe(imageUrl("/notes/pics/a.png"));
    expect(img.hidden).toBe(false);
    img.dispatchEvent(new Event("error"));
    expect(img.hidden).toBe(true);
    expect(faceOf(img).querySelector(".image-broken-message")!.textContent).toBe(failed("pics/a.png"));
    // Another folder, another URL: the failure is forgotten.
    editor.setDocPath("/other/doc.md");
    expect(img.getAttribute("src")).toBe(imageUrl("/other/pics/a.png"));
    expect(img.hidden).toBe(false);
  });
});

describe("resizing", () => {
  it.each<[string, string, number, string]>([
    ["a Markdown image without a suffix becomes an HTML image", "![a](p.png)", 100, `<img src="p.png" alt="a" width="200">`],
    ["a size suffix is rewritten", "![a|100](p.png)", 100, "![a|200](p.png)"],
    ["a suffix with a height keeps the proportion", "![a|100x50](p.png)", 100, "![a|200x100](p.png)"],
    ["an HTML image's width is set", `<img src="p.png" width="100">`, 100, `<img src="p.png" width="200">`],
    ["an HTML image's height follows", `<img src="p.png" width="100" height="50">`, 100, `<img src="p.png" width="200" height="100">`],
    [
      "a centred image grows at twice the pointer's speed",
      `<div align="center">\n\n![a](p.png)\n\n</div>`,
      50,
      `<img src="p.png" alt="a" width="200">`,
    ],
    ["not below 32 px", "![a|100](p.png)", -500, "![a|32](p.png)"],
  ])("%s", async (_name, markdown, dx, expected) => {
    const { root, editor } = await open(`${markdown}\n`);
    const img = pictures(root)[0]!;
    load(img, 400, 200, { width: 100, height: 50 });
    expect(faceOf(img).classList.contains("resizable")).toBe(true);
    drag(img, dx);
    expect(editor.getMarkdown()).toContain(expected);
  });

  it("stops at the paragraph's content width and shows the width while dragging", async () => {
    const { root, editor } = await open("![a|100](p.png)\n");
    const img = pictures(root)[0]!;
    load(img, 400, 200, { width: 100, height: 50 });
    const paragraph = root.querySelector("p")!;
    Object.defineProperty(paragraph, "clientWidth", { configurable: true, value: 300 });
    const handle = handleOf(img);
    pointer("pointerdown", handle, 0);
    pointer("pointermove", handle, 1000);
    expect(faceOf(img).classList.contains("resizing")).toBe(true);
    expect(handle.querySelector(".image-resize-label")!.textContent).toBe(translate("editor.imageResizeLabel", { width: 300 }));
    pointer("pointerup", handle, 1000);
    expect(faceOf(img).classList.contains("resizing")).toBe(false);
    expect(editor.getMarkdown()).toBe("![a|300](p.png)\n");
  });

  it.each<[string, number]>([
    ["a cancelled pointer", 100],
    ["a drag back to the same width", 0],
  ])("changes nothing after %s", async (name, dx) => {
    const markdown = "![a|100](p.png)\n";
    const { root, editor } = await open(markdown);
    const img = pictures(root)[0]!;
    load(img, 400, 200, { width: 100, height: 50 });
    drag(img, dx, name.includes("cancel"));
    expect(editor.getMarkdown()).toBe(markdown);
    expect(editor.isDirty()).toBe(false);
    expect(img.style.width).toBe("");
  });

  it("takes the click that ends a drag for no click on the picture", async () => {
    const { root } = await open("![a|100](p.png)\n");
    const img = pictures(root)[0]!;
    load(img, 400, 200, { width: 100, height: 50 });
    drag(img, 60);
    // The picture grew under the pointer: the click lands on it.
    img.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, button: 0 }));
    expect(fieldOf(root).closest<HTMLElement>(".image-source")!.hidden).toBe(true);
    await new Promise((resolve) => setTimeout(resolve, 0));
    pictures(root)[0]!.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, button: 0 }));
    expect(fieldOf(root).closest<HTMLElement>(".image-source")!.hidden).toBe(false);
  });

  it("does not start before the picture has loaded", async () => {
    const markdown = "![a](p.png)\n";
    const { root, editor } = await open(markdown);
    const img = pictures(root)[0]!;
    vi.spyOn(img, "getBoundingClientRect").mockReturnValue(new DOMRect(0, 0, 100, 50));
    drag(img, 100);
    expect(editor.getMarkdown()).toBe(markdown);
  });

  it.each<[string, string, string]>([
    ["an HTML image with a width becomes a Markdown image", `<img src="p.png" width="200">`, "![](p.png)\n"],
    ["a Markdown image loses its suffix", "![a|100x50](p.png)", "![a](p.png)\n"],
    ["an HTML image with other attributes stays HTML", `<img src="p.png" class="wide" width="200">`, `<img src="p.png" class="wide">\n`],
    ["an HTML image whose alt carries a suffix stays HTML", `<img src="p.png" alt="a|5" width="200">`, `<img src="p.png" alt="a|5">\n`],
    [
      "a picture of a block layout stays in its layout",
      `<p align="center">\n<img src="p.png" width="200" height="100">\n</p>`,
      `<p align="center">\n<img src="p.png">\n</p>\n`,
    ],
  ])("a double-click on the handle resets: %s", async (_name, markdown, expected) => {
    const { root, editor } = await open(`${markdown}\n`);
    const img = pictures(root)[0]!;
    load(img, 400, 200);
    handleOf(img).dispatchEvent(new MouseEvent("dblclick", { bubbles: true, cancelable: true }));
    expect(editor.getMarkdown()).toBe(expected);
  });
});

describe("the image menu", () => {
  async function target(markdown: string, natural: [number, number]) {
    const opened = await open(`${markdown}\n`);
    const img = pictures(opened.root)[0]!;
    load(img, natural[0], natural[1]);
    return { ...opened, img, menu: () => imageMenuTargetAt(opened.view, img)! };
  }

  it.each<[string, string, 25 | 33 | 50 | 67 | 100 | "natural", string]>([
    ["50 % of an unsized image", "![a](p.png)", 50, `<img src="p.png" alt="a" width="200">`],
    ["100 % of an unsized image does nothing", "![a](p.png)", 100, "![a](p.png)"],
    ["the original size of an unsized image does nothing", "![a](p.png)", "natural", "![a](p.png)"],
    ["100 % of a sized image", "![a|100x20](p.png)", 100, "![a|400x80](p.png)"],
    ["the original size of a sized image", "![a|100](p.png)", "natural", "![a](p.png)"],
    ["67 % of an HTML image with a height", `<img src="p.png" width="10" height="5">`, 67, `<img src="p.png" width="268" height="134">`],
  ])("%s", async (_name, markdown, preset, expected) => {
    const { menu, editor } = await target(markdown, [400, 200]);
    menu().resize(preset);
    expect(editor.getMarkdown()).toBe(`${expected}\n`);
  });

  it("tells what the picture offers, and zooms it", async () => {
    const { menu } = await target("![a|100](pics/p.png)", [400, 200]);
    expect(menu()).toMatchObject({ src: "pics/p.png", localPath: "/notes/pics/p.png", canResize: true, sized: true, canZoom: true });
    menu().zoom();
    expect(viewerStore.getState().content).toMatchObject({ kind: "image", alt: "a", width: 400, height: 200 });
  });

  it.each<[string, string, [number, number] | null, { canResize: boolean; canZoom: boolean; localPath: string | null }]>([
    ["not loaded yet", "![a](p.png)", null, { canResize: false, canZoom: false, localPath: "/notes/p.png" }],
    ["too small for the viewer", "![a](p.png)", [48, 200], { canResize: true, canZoom: false, localPath: "/notes/p.png" }],
    ["a web image", "![a](https://x.org/p.png)", [400, 200], { canResize: true, canZoom: true, localPath: null }],
  ])("%s", async (_name, markdown, natural, expected) => {
    const { root, view } = await open(`${markdown}\n`);
    const img = pictures(root)[0]!;
    if (natural) load(img, ...natural);
    expect(imageMenuTargetAt(view, img)).toMatchObject(expected);
    expect(faceOf(img).classList.contains("zoomable")).toBe(expected.canZoom);
  });

  it("finds no image elsewhere", async () => {
    const { root, view } = await open("Text ![a](p.png)\n");
    expect(imageMenuTargetAt(view, root.querySelector("p")!.firstChild)).toBeNull();
  });
});

describe("the source field", () => {
  it("opens on a plain click with the caret at its end, the image selected", async () => {
    const { root, view } = await open('Text ![a](p.png "t")\n');
    const node = root.querySelector<HTMLElement>(".image-node")!;
    pictures(root)[0]!.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, button: 0 }));
    const field = fieldOf(root);
    expect(field.closest<HTMLElement>(".image-source")!.hidden).toBe(false);
    expect(document.activeElement).toBe(field);
    expect(field.value).toBe(`![a](p.png "t")`);
    expect(field.selectionStart).toBe(field.value.length);
    expect(view.state.selection).toBeInstanceOf(NodeSelection);
    expect(node.classList.contains("ProseMirror-selectednode")).toBe(true);
  });

  it("does not open on a click with a modifier", async () => {
    const { root } = await open("![a](p.png)\n");
    pictures(root)[0]!.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, button: 0, ctrlKey: true }));
    expect(fieldOf(root).closest<HTMLElement>(".image-source")!.hidden).toBe(true);
  });

  it("shows while the image is selected, and Enter opens it", async () => {
    const { root, view } = await open("Text ![a](p.png)\n");
    const area = fieldOf(root).closest<HTMLElement>(".image-source")!;
    view.dispatch(view.state.tr.setSelection(NodeSelection.create(view.state.doc, firstNodePos(view, "image"))));
    expect(area.hidden).toBe(false);
    expect(document.activeElement).not.toBe(fieldOf(root));
    const handled = view.someProp("handleKeyDown", (f) => f(view, new KeyboardEvent("keydown", { key: "Enter" })));
    expect(handled).toBe(true);
    expect(document.activeElement).toBe(fieldOf(root));
  });

  it("commits on Enter, the caret after the image, as an undo step of its own", async () => {
    const { root, view, editor } = await open("Text ![a](p.png)\n");
    view.dispatch(view.state.tr.insertText("X", 1));
    pictures(root)[0]!.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, button: 0 }));
    const field = fieldOf(root);
    type(field, "![b](q.png)");
    key(field, "Enter");
    expect(editor.getMarkdown()).toBe("XText ![b](q.png)\n");
    const pos = firstNodePos(view, "image");
    expect(view.state.selection.empty).toBe(true);
    expect(view.state.selection.head).toBe(pos + 1);
    expect(field.closest<HTMLElement>(".image-source")!.hidden).toBe(true);
    undo(view.state, view.dispatch);
    expect(editor.getMarkdown()).toBe("XText ![a](p.png)\n");
  });

  it("deletes the image when cleared and committed", async () => {
    const { root, editor } = await open("Text ![a](p.png) more\n");
    pictures(root)[0]!.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, button: 0 }));
    const field = fieldOf(root);
    type(field, "");
    key(field, "Enter");
    expect(editor.getMarkdown()).toBe("Text  more\n");
  });

  it("marks a text that is no image invalid, and restores the previous source when it loses the focus", async () => {
    const { root, view, editor } = await open("![a](p.png)\n");
    pictures(root)[0]!.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, button: 0 }));
    const field = fieldOf(root);
    type(field, "just words");
    expect(field.classList.contains("invalid")).toBe(true);
    key(field, "Enter");
    expect(document.activeElement).toBe(field);
    field.blur();
    expect(field.value).toBe("![a](p.png)");
    expect(field.classList.contains("invalid")).toBe(false);
    expect(editor.getMarkdown()).toBe("![a](p.png)\n");
    expect(view.state.selection).toBeInstanceOf(NodeSelection);
  });

  it("commits a valid text when it loses the focus and keeps the image selected", async () => {
    const { root, view, editor } = await open("![a](p.png)\n");
    pictures(root)[0]!.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, button: 0 }));
    const field = fieldOf(root);
    type(field, `<img src="p.png" width="20">`);
    field.blur();
    // A Markdown image's field takes Markdown images only.
    expect(editor.getMarkdown()).toBe("![a](p.png)\n");
    pictures(root)[0]!.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, button: 0 }));
    type(fieldOf(root), `![a](other.png "x")`);
    fieldOf(root).blur();
    expect(editor.getMarkdown()).toBe(`![a](other.png "x")\n`);
    expect(view.state.selection).toBeInstanceOf(NodeSelection);
  });

  it("restores the opening text on Escape and selects the image", async () => {
    const { root, view, editor } = await open("![a](p.png)\n");
    pictures(root)[0]!.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, button: 0 }));
    const field = fieldOf(root);
    type(field, "![b](q.png)");
    key(field, "Escape");
    expect(field.value).toBe("![a](p.png)");
    expect(document.activeElement).not.toBe(field);
    expect(editor.getMarkdown()).toBe("![a](p.png)\n");
    expect(view.state.selection).toBeInstanceOf(NodeSelection);
  });

  it("leaves the keys of an input method alone", async () => {
    const { root, editor } = await open("![a](p.png)\n");
    pictures(root)[0]!.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, button: 0 }));
    const field = fieldOf(root);
    field.dispatchEvent(new CompositionEvent("compositionstart"));
    type(field, "![图](q.png)");
    key(field, "Enter", { isComposing: true });
    field.dispatchEvent(new CompositionEvent("compositionend"));
    // The Enter that picks the candidate arrives after the composition ended.
    key(field, "Enter");
    expect(editor.getMarkdown()).toBe("![a](p.png)\n");
    key(field, "Enter");
    expect(editor.getMarkdown()).toBe("![图](q.png)\n");
  });

  it("edits a multi-line HTML image in a text area committed with Ctrl+Enter", async () => {
    const html = `<p align="center">\n<img src="a.png"><br>\n<img src="b.png">\n</p>`;
    const { root, editor } = await open(`${html}\n`);
    pictures(root)[1]!.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, button: 0 }));
    const field = fieldOf(root);
    expect(field).toBeInstanceOf(HTMLTextAreaElement);
    expect((field as HTMLTextAreaElement).rows).toBe(4);
    expect(field.value).toBe(html);
    type(field, html.replace("b.png", "c.png"));
    key(field, "Enter");
    expect(editor.getMarkdown()).toBe(`${html}\n`);
    key(field, "Enter", { ctrlKey: true });
    expect(editor.getMarkdown()).toBe(`${html.replace("b.png", "c.png")}\n`);
  });

  it("sizes itself to the widest line, wide characters counting twice", async () => {
    const { root } = await open("![一二三四五六七八九十一二三四五](p.png)\n");
    pictures(root)[0]!.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, button: 0 }));
    // "![" + 15 wide characters + "](p.png)": 2 + 30 + 8 = 40 columns, and 2 more.
    expect(fieldOf(root).style.width).toBe("42ch");
  });

  it("turns an HTML image into a Markdown one, keeping its link", async () => {
    const { root, editor } = await open(`[<img src="p.png">](https://x.org)\n`);
    pictures(root)[0]!.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, button: 0 }));
    const field = fieldOf(root);
    type(field, "![a](p.png)");
    key(field, "Enter");
    expect(editor.getMarkdown()).toBe("[![a](p.png)](https://x.org)\n");
  });
});

describe("HTML image layouts", () => {
  it("draws the pictures of a layout as elements, never as markup", async () => {
    const html = `<p align="center">\n<img src="a.png" onerror="alert(1)" alt="A"><br>\n<a href="https://x.org"><img src="b.png" title="B"></a>\n</p>`;
    const { root } = await open(`${html}\n`);
    const node = root.querySelector<HTMLElement>(".image-node")!;
    expect(node.dataset.type).toBe("html-image");
    expect(node.classList.contains("image-block")).toBe(true);
    expect(node.dataset.align).toBe("center");
    expect(node.querySelectorAll(".image-face")).toHaveLength(2);
    expect(node.querySelector(".image-face + br + .image-face")).not.toBeNull();
    expect(node.querySelector("[onerror], a")).toBeNull();
    expect(node.querySelector(".image-fallback")!.textContent).toBe(html);
    const [a, b] = pictures(root);
    expect([a!.alt, b!.title]).toEqual(["A", "B"]);
  });

  it("shows a block layout that shares its paragraph as its HTML, and the pictures once it is alone", async () => {
    const { root, view } = await open(`<p align="center"><img src="a.png"></p>\n`);
    const node = root.querySelector<HTMLElement>(".image-node")!;
    expect(node.classList.contains("as-source")).toBe(false);
    view.dispatch(view.state.tr.insertText("x", view.state.doc.content.size - 1));
    expect(node.classList.contains("as-source")).toBe(true);
    undo(view.state, view.dispatch);
    expect(node.classList.contains("as-source")).toBe(false);
  });

  it("keeps its view while the layout keeps its shape, and is rebuilt otherwise", async () => {
    const { root, view } = await open(`<img src="a.png">\n`);
    const before = root.querySelector(".image-node");
    const pos = firstNodePos(view, "html");
    const set = (value: string) => view.dispatch(view.state.tr.setNodeMarkup(pos, undefined, { value }));
    set(`<img src="b.png" width="30">`);
    expect(root.querySelector(".image-node")).toBe(before);
    expect(pictures(root)[0]!.getAttribute("src")).toBe(imageUrl("/notes/b.png"));
    set(`<p align="right"><img src="b.png"></p>`);
    expect(root.querySelector(".image-node")).not.toBe(before);
    set(`<span>not an image</span>`);
    expect(root.querySelector(".image-node")).toBeNull();
    expect(root.querySelector('span[data-type="html"]')!.textContent).toBe("<span>not an image</span>");
  });

  it("shows a <br> in a table cell as a line break, elsewhere as its text", async () => {
    const { root } = await open("| a<br>b |\n| --- |\n| c |\n\nx<br>y\n");
    expect(root.querySelector("td br, th br")).not.toBeNull();
    const text = [...root.querySelectorAll('span[data-type="html"]')].map((el) => el.textContent);
    expect(text).toContain("<br>");
  });
});

describe("the block window", () => {
  // A page that stacks the rendered blocks, 24 px each plus a loaded picture's 200 px.
  const loaded = new WeakSet<Element>();
  const shown = (el: Element) => (el as HTMLElement).style.display !== "none";
  const heightOf = (el: Element) => {
    const img = el.querySelector("img.image-img");
    return 24 + (img && loaded.has(img) ? 200 : 0);
  };
  function stack(pm: Element): Map<Element, { top: number; height: number }> {
    const out = new Map<Element, { top: number; height: number }>();
    let y = 0;
    for (let el = pm.firstElementChild; el; el = el.nextElementSibling) {
      if (!shown(el)) continue;
      y += parseFloat((el as HTMLElement).style.marginTop) || 0;
      out.set(el, { top: y, height: heightOf(el) });
      y += heightOf(el) + (parseFloat((el as HTMLElement).style.marginBottom) || 0);
    }
    return out;
  }

  it("learns a block's new height when its picture loads", async () => {
    const scroller = document.createElement("div");
    scroller.style.overflowY = "auto";
    document.body.append(scroller);
    Object.defineProperty(scroller, "clientHeight", { configurable: true, value: 600 });
    vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
      const pm = this.closest(".ProseMirror");
      const block = pm ? [...pm.children].find((c) => c === this || c.contains(this)) : undefined;
      const box = pm && block ? stack(pm).get(block) : undefined;
      return box
        ? new DOMRect(0, box.top - scroller.scrollTop, 700, box.height)
        : new DOMRect(0, 0, this === scroller ? 700 : 0, this === scroller ? 600 : 0);
    });
    vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
      return shown(this) ? heightOf(this) : 0;
    });
    const paragraphs = Array.from({ length: 800 }, (_, i) => `Paragraph ${i} ${"with some words ".repeat(6)}`);
    paragraphs[400] = "Picture ![p](p.png)";
    const { editor, view } = await make(`${paragraphs.join("\n\n")}\n`, {
      root: scroller.appendChild(document.createElement("div")),
      docPath: DOC,
      imageUrl,
    });
    await whenLoaded(editor);
    const window = blockWindowOf(view)!;
    window.update();
    let at = -1;
    view.state.doc.forEach((node, offset, index) => {
      if (index === 400) at = offset;
    });
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, at + 1)));
    const block = view.nodeDOM(at) as HTMLElement;
    const next = block.nextElementSibling as HTMLElement;
    expect([shown(block), shown(next)]).toEqual([true, false]);
    const gap = () => blockBox(view, next).top - block.getBoundingClientRect().top;
    const before = gap();

    const img = block.querySelector<HTMLImageElement>("img.image-img")!;
    loaded.add(img);
    load(img, 400, 200);
    await new Promise((resolve) => requestAnimationFrame(resolve));
    expect(gap() - before).toBe(200);
  });
});
