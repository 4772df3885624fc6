// The clipboard service inside the program and in a plain browser.
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeNative, type FakeNative } from "../test/fakeNative";
import { clipboardService } from "./clipboard";

let fake: FakeNative | null = null;

afterEach(() => {
  fake?.uninstall();
  fake = null;
  Reflect.deleteProperty(navigator, "clipboard");
});

function setBrowserClipboard(value: Partial<Clipboard> | undefined) {
  Object.defineProperty(navigator, "clipboard", { value, configurable: true });
}

describe("clipboardService inside the program", () => {
  it("calls the native commands and passes their replies on", async () => {
    fake = installFakeNative();
    fake.handle("copy_text", () => null);
    fake.handle("copy_html", () => null);
    fake.handle("copy_image", () => 7);
    fake.handle("clipboard_change_count", () => 7);
    fake.handle("read_clipboard_text", () => "hello");
    await expect(clipboardService.writeText("a")).resolves.toBeUndefined();
    await expect(clipboardService.copyHtml("<b>a</b>", "a")).resolves.toBeUndefined();
    await expect(clipboardService.copyImage("/d/x.png")).resolves.toBe(7);
    await expect(clipboardService.changeCount()).resolves.toBe(7);
    await expect(clipboardService.readText()).resolves.toBe("hello");
    expect(fake.callsOf("copy_text")).toEqual([{ text: "a" }]);
    expect(fake.callsOf("copy_html")).toEqual([{ html: "<b>a</b>", text: "a" }]);
    expect(fake.callsOf("copy_image")).toEqual([{ path: "/d/x.png" }]);
  });

  it("reads a clipboard without text as the empty text", async () => {
    fake = installFakeNative();
    fake.handle("read_clipboard_text", () => null);
    await expect(clipboardService.readText()).resolves.toBe("");
  });

  it("passes an error record on unchanged and wraps anything else in an Error", async () => {
    fake = installFakeNative();
    fake.handle("copy_image", () => {
      throw { code: "not-an-image", detail: "/d/a.txt" };
    });
    fake.handle("copy_text", () => {
      throw "missing argument text";
    });
    await expect(clipboardService.copyImage("/d/a.txt")).rejects.toEqual({ code: "not-an-image", detail: "/d/a.txt" });
    await expect(clipboardService.writeText("x")).rejects.toThrow(new Error("missing argument text"));
  });
});

describe("clipboardService in a plain browser", () => {
  it("uses the browser clipboard for text", async () => {
    const writeText = vi.fn(async () => {});
    setBrowserClipboard({ writeText, readText: async () => "from browser" });
    await clipboardService.writeText("x");
    expect(writeText).toHaveBeenCalledWith("x");
    await expect(clipboardService.readText()).resolves.toBe("from browser");
  });

  it("fails with 'Clipboard is not available' without a browser clipboard or a native counterpart", async () => {
    setBrowserClipboard(undefined);
    await expect(clipboardService.writeText("x")).rejects.toThrow("Clipboard is not available");
    await expect(clipboardService.readText()).rejects.toThrow("Clipboard is not available");
    await expect(clipboardService.copyImage("/x.png")).rejects.toThrow("Clipboard is not available");
    await expect(clipboardService.changeCount()).rejects.toThrow("Clipboard is not available");
  });

  it("wraps a refusal of the browser clipboard in an Error", async () => {
    setBrowserClipboard({ readText: () => Promise.reject("denied") });
    await expect(clipboardService.readText()).rejects.toThrow(new Error("denied"));
  });
});
