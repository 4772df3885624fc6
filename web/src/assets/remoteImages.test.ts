import { afterEach, describe, expect, it, vi } from "vitest";
import { parseMarkdown } from "../editor/markdown/parseMarkdown";
import {
  blockAllGate,
  collectRemoteContent,
  newRemoteContent,
  remoteImageGate,
  remoteImageRegistry,
  remoteUrlsOfHtml,
} from "./remoteImages";

const collect = (markdown: string) => collectRemoteContent(parseMarkdown(markdown)!);
const sorted = (set: Set<string>) => [...set].sort();

afterEach(() => vi.restoreAllMocks());

describe("collectRemoteContent", () => {
  it("finds remote pictures of images and HTML, not local ones, links or code", () => {
    const found = collect(
      [
        "![a](https://a.com/x.png) ![b](local.png) ![c](//cdn.com/y.png)",
        "",
        "[not a picture](https://site.com/page)",
        "",
        '<img src=" https://h.com/1.png " srcset="https://h.com/2.png 2x, local.png 1x, https://h.com/(3,4).png 3x">',
        "",
        '<div style="background:url(\'https://h.com/bg.png\')"><a href="https://h.com/link">x</a></div>',
        "",
        "<style>@import 'https://h.com/s.css'; p { background: url(https://h.com/p.png) }</style>",
        "",
        "```md",
        "![code](https://code.com/x.png)",
        "```",
      ].join("\n"),
    );
    expect(sorted(found.urls)).toEqual([
      "//cdn.com/y.png",
      "https://a.com/x.png",
      "https://h.com/(3,4).png",
      "https://h.com/1.png",
      "https://h.com/2.png",
      "https://h.com/bg.png",
      "https://h.com/p.png",
      "https://h.com/s.css",
    ]);
    expect(found.diagrams.size).toBe(0);
  });

  it.each([
    ["graph TD\n  A --> B", false],
    ['graph TD\n  A["<img src=x>"] --> B', true],
    ["graph TD\n  A --> B\n  click A https://evil.com", true],
    ["flowchart LR\n  A --> B:::IMPORT", true],
  ])("holds a Mermaid diagram only when it looks networked: %j", (source, networked) => {
    const found = collect(`\`\`\` Mermaid \n${source}\n\`\`\``);
    expect([...found.diagrams]).toEqual(networked ? [source] : []);
  });

  it("leaves other code blocks alone", () => {
    expect(collect("```js\nfetch('https://a.com')\n```").diagrams.size).toBe(0);
  });

  it("never makes an element in the live page", () => {
    const create = vi.spyOn(document, "createElement");
    const createNS = vi.spyOn(document, "createElementNS");
    const inner = vi.spyOn(Element.prototype, "innerHTML", "set");
    const urls = remoteUrlsOfHtml(
      '<img src="https://a.com/x.png" onerror="alert(1)"><picture><source srcset="https://a.com/y.png"></picture>',
    );
    expect(urls).toEqual(["https://a.com/x.png", "https://a.com/y.png"]);
    expect(create).not.toHaveBeenCalled();
    expect(createNS).not.toHaveBeenCalled();
    expect(inner.mock.contexts.some((el) => (el as Element).ownerDocument === document)).toBe(false);
    expect(document.querySelectorAll("img")).toHaveLength(0);
  });

  it("tells what an edit added", () => {
    const before = collect("![a](https://a.com/1.png)");
    const after = collect("![a](https://a.com/1.png) ![b](https://a.com/2.png)\n\n```mermaid\nA-->B img\n```");
    const added = newRemoteContent(before, after);
    expect([...added.urls]).toEqual(["https://a.com/2.png"]);
    expect([...added.diagrams]).toEqual(["A-->B img"]);
  });
});

describe("remoteImageGate", () => {
  it("holds what it is given until each one is allowed, telling its listeners", () => {
    const gate = remoteImageGate();
    const heard = vi.fn();
    const off = gate.subscribe(heard);
    expect(gate.isHeld("https://a.com/x.png")).toBe(false);

    expect(gate.hold({ urls: ["https://a.com/x.png", " https://a.com/y.png"], diagrams: ["A-->B img"] })).toEqual({
      images: 2,
      diagrams: 1,
    });
    expect(heard).toHaveBeenCalledTimes(1);
    expect(gate.isHeld("https://a.com/x.png")).toBe(true);
    expect(gate.isHeld("\thttps://a.com/y.png")).toBe(true);
    expect(gate.isDiagramHeld("A-->B img")).toBe(true);

    // Holding the same again tells nobody.
    gate.hold({ urls: ["https://a.com/x.png"], diagrams: [] });
    expect(heard).toHaveBeenCalledTimes(1);

    gate.allow("https://a.com/x.png");
    gate.allow("https://a.com/x.png");
    expect(heard).toHaveBeenCalledTimes(2);
    expect(gate.isHeld("https://a.com/x.png")).toBe(false);
    expect(gate.hold({ urls: ["https://a.com/x.png"], diagrams: ["A-->B img"] })).toEqual({ images: 0, diagrams: 1 });

    gate.allowDiagram("A-->B img");
    expect(gate.isDiagramHeld("A-->B img")).toBe(false);
    expect(gate.held()).toEqual({ urls: ["https://a.com/y.png"], diagrams: [] });

    off();
    gate.allow("https://a.com/y.png");
    expect(heard).toHaveBeenCalledTimes(3);
  });

  it("never holds a local or typed picture", () => {
    const gate = remoteImageGate();
    gate.hold({ urls: ["local.png"], diagrams: [] });
    expect(gate.isHeld("local.png")).toBe(false);
    expect(gate.isHeld("https://typed.com/x.png")).toBe(false);
  });

  it("blockAllGate holds every remote picture and diagram, and lets none through", () => {
    expect(blockAllGate.isHeld("https://a.com/x.png")).toBe(true);
    expect(blockAllGate.isHeld("local.png")).toBe(false);
    expect(blockAllGate.isDiagramHeld("graph TD")).toBe(true);
    expect(blockAllGate.hold({ urls: ["https://a.com/x.png"], diagrams: ["x"] })).toEqual({ images: 0, diagrams: 0 });
    blockAllGate.allow("https://a.com/x.png");
    expect(blockAllGate.isHeld("https://a.com/x.png")).toBe(true);
    expect(blockAllGate.held()).toEqual({ urls: [], diagrams: [] });
  });
});

describe("remoteImageRegistry", () => {
  it("keeps one gate per open document; a reopened document starts empty", () => {
    const registry = remoteImageRegistry();
    const gate = registry.of("d1");
    expect(registry.of("d1")).toBe(gate);
    gate.hold({ urls: ["https://a.com/x.png"], diagrams: [] });
    registry.of("d2");
    registry.retain(["d2"]);
    expect(registry.has("d1")).toBe(false);
    expect(registry.has("d2")).toBe(true);
    expect(registry.of("d1").isHeld("https://a.com/x.png")).toBe(false);
  });
});
