// The source editor's paste through a host that reads the system clipboard
// itself: every system paste is taken over without a look at the event.
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { pasteOrigin } from "../editor/paste/imagePaste";
import { sourceEditorsForTests } from "../test/sourceEditors";
import { pasteEvent, clipboardHost } from "../test/pasteEvents";

const open = sourceEditorsForTests();

/** Events taken for the system's own (jsdom makes every event a script's). */
const systemEvents = new WeakSet<Event>();
const trusted = <E extends Event>(event: E): E => (systemEvents.add(event), event);

beforeAll(() => {
  vi.spyOn(pasteOrigin, "isSystem").mockImplementation((event) => systemEvents.has(event));
});

afterEach(() => vi.useRealTimers());

/** The system's own paste event: any look at its data fails the test (WebKitGTK would decode the whole picture). */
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

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
const png = () => new File([new Uint8Array([137, 80])], "shot.png", { type: "image/png" });

describe("the source editor's paste through a host that reads the clipboard itself", () => {
  it.each<[string, { image: boolean; html: string | null }, "image" | "usual"]>([
    ["a picture alone is pasted by the host", { image: true, html: null }, "image"],
    [
      "a picture whose HTML is only that picture is pasted by the host",
      { image: true, html: '<meta charset="utf-8"><img src="x">' },
      "image",
    ],
    ["a picture inside a page fragment is pasted as usual", { image: true, html: "<p>Hello</p><img src=x>" }, "usual"],
    ["no picture is pasted as usual", { image: false, html: null }, "usual"],
  ])("%s, without a look at the paste event", async (_name, probe, outcome) => {
    const port = clipboardHost(async () => probe);
    const onPasteImages = vi.fn();
    const editor = open("ab", { clipboardImages: port, onPasteImages });
    const event = untouchablePaste();
    editor.view.contentDOM.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    await flush();
    expect(port.pasteImage).toHaveBeenCalledTimes(outcome === "image" ? 1 : 0);
    expect(port.pasteAsUsual).toHaveBeenCalledTimes(outcome === "usual" ? 1 : 0);
    expect(onPasteImages).not.toHaveBeenCalled();
    expect(editor.getText()).toBe("ab");
  });

  it("leaves the system's own paste that follows to the normal paste, and takes the next one over again", async () => {
    const port = clipboardHost(async () => ({ image: false, html: null }));
    const editor = open("ab\r\ncd", { clipboardImages: port });
    editor.setSelection(1);
    editor.view.contentDOM.dispatchEvent(untouchablePaste());
    await flush();
    const usual = trusted(pasteEvent({ text: "X\nY" }));
    editor.view.contentDOM.dispatchEvent(usual);
    // The normal paste, with the file's own line breaks.
    expect(editor.getText()).toBe("aX\r\nYb\r\ncd");
    const next = untouchablePaste();
    editor.view.contentDOM.dispatchEvent(next);
    expect(next.defaultPrevented).toBe(true);
    expect(port.probe).toHaveBeenCalledTimes(2);
  });

  it("takes over a system paste that comes after the 2 s the handed-back one had", async () => {
    vi.useFakeTimers({ toFake: ["performance"] });
    const port = clipboardHost(async () => ({ image: false, html: null }));
    const editor = open("ab", { clipboardImages: port });
    editor.view.contentDOM.dispatchEvent(untouchablePaste());
    await vi.waitFor(() => expect(port.pasteAsUsual).toHaveBeenCalledTimes(1));
    vi.advanceTimersByTime(2_001);
    const late = untouchablePaste();
    editor.view.contentDOM.dispatchEvent(late);
    expect(late.defaultPrevented).toBe(true);
    expect(port.probe).toHaveBeenCalledTimes(2);
  });

  it("pastes as usual when the clipboard cannot be looked at", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const port = clipboardHost(async () => {
      throw new Error("no clipboard");
    });
    const editor = open("ab", { clipboardImages: port });
    editor.view.contentDOM.dispatchEvent(untouchablePaste());
    await flush();
    expect(port.pasteAsUsual).toHaveBeenCalledTimes(1);
    expect(port.pasteImage).not.toHaveBeenCalled();
    warn.mockRestore();
  });

  it("does nothing more once the editor is gone before the host answers", async () => {
    let answer!: (probe: { image: boolean; html: string | null }) => void;
    const port = clipboardHost(() => new Promise((resolve) => (answer = resolve)));
    const editor = open("ab", { clipboardImages: port });
    editor.view.contentDOM.dispatchEvent(untouchablePaste());
    editor.destroy();
    answer({ image: true, html: null });
    await flush();
    expect(port.pasteImage).not.toHaveBeenCalled();
    expect(port.pasteAsUsual).not.toHaveBeenCalled();
  });

  it("decides a paste event made by a script from the event's own data", async () => {
    const port = clipboardHost(async () => ({ image: true, html: null }));
    const onPasteImages = vi.fn();
    const editor = open("ab", { clipboardImages: port, onPasteImages });
    const file = png();
    editor.view.contentDOM.dispatchEvent(pasteEvent({ files: [file] }));
    expect(onPasteImages).toHaveBeenCalledWith([file]);
    expect(port.probe).not.toHaveBeenCalled();
  });

  it("leaves a paste alone while the editor is read-only", async () => {
    const port = clipboardHost(async () => ({ image: true, html: null }));
    const editor = open("ab", { clipboardImages: port });
    editor.setEditable(false);
    const event = untouchablePaste();
    editor.view.contentDOM.dispatchEvent(event);
    await flush();
    expect(port.probe).not.toHaveBeenCalled();
    expect(editor.getText()).toBe("ab");
  });
});

/** A drag event over the editor showing these types, with these file:// or web addresses as its URI list. */
function dragEvent(type: "dragover" | "drop", types: string[], uris = "", files: File[] = []): Event {
  const event = new Event(type, { bubbles: true, cancelable: true });
  Object.defineProperty(event, "dataTransfer", {
    value: {
      types,
      files,
      items: [],
      getData: (t: string) => (t === "text/uri-list" || t === "Text" || t === "text/plain" ? uris : ""),
      dropEffect: "none",
      effectAllowed: "all",
    },
  });
  Object.defineProperty(event, "clientX", { value: 5 });
  Object.defineProperty(event, "clientY", { value: 5 });
  return event;
}

describe("files dragged onto the source text", () => {
  it.each<[string, Event]>([
    ["a file list", dragEvent("drop", ["Files"], "", [png()])],
    ["a file manager's URI list", dragEvent("drop", ["text/uri-list"], "file:///home/u/shot.png\r\nfile:///home/u/data.zip")],
    ["a URI list WebKitGTK shows empty", dragEvent("drop", ["text/uri-list"], "")],
  ])("leaves %s to the window's drop, inserting nothing", (_name, event) => {
    const editor = open("ab");
    editor.view.contentDOM.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    expect(editor.getText()).toBe("ab");
  });

  it("lets a drag of files be dropped, and a drop of web addresses go in as text", () => {
    const editor = open("ab");
    const over = dragEvent("dragover", ["Files"]);
    editor.view.contentDOM.dispatchEvent(over);
    expect(over.defaultPrevented).toBe(true);
    vi.spyOn(editor.view, "posAtCoords").mockReturnValue(1);
    editor.view.contentDOM.dispatchEvent(dragEvent("drop", ["text/uri-list", "text/plain"], "https://example.com/a"));
    expect(editor.getText()).toBe("ahttps://example.com/ab");
  });
});
