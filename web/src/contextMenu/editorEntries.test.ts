import { describe, expect, it, vi } from "vitest";
import {
  editorContextEntries,
  runContextCommand,
  type CatalogueView,
  type ContextActiveState,
  type ContextCommand,
  type ContextCommandServices,
  type EditorContext,
  type ImageMenuTarget,
} from "./editorEntries";
import type { MenuEntry } from "./types";

// Labels are compared by dictionary key: several belong to other features' families.
vi.mock("../i18n/translate", () => ({ translate: (key: string) => key }));

const catalogue: CatalogueView = {
  label: (id) => `[${id}]`,
  hint: (id) => ({ link: "Ctrl+K", bold: "Ctrl+B" })[id],
  glyphs: (keys) => `${keys.mod ? "Ctrl+" : ""}${keys.key.toUpperCase()}`,
};

const plain: ContextActiveState = {
  marks: { bold: false, italic: false, underline: false, strike: false, inlineCode: false, highlight: null },
  blockKind: "paragraph",
  list: null,
  blockquote: false,
  codeBlock: false,
  math: false,
  frontmatter: false,
  table: null,
};

function context(over: Partial<EditorContext> = {}, active: Partial<ContextActiveState> = {}): EditorContext {
  return { hasSelection: false, link: null, image: null, ...over, active: { ...plain, ...active } };
}

function image(over: Partial<ImageMenuTarget> = {}): ImageMenuTarget {
  return { src: "a.png", localPath: "/docs/a.png", canResize: true, sized: true, canZoom: true, resize: vi.fn(), zoom: vi.fn(), ...over };
}

/** One line per entry: "—" for separators, "(label)" when disabled, "✓" when checked, "▸" for submenus. */
function outline(entries: readonly MenuEntry<ContextCommand>[]): string[] {
  return entries.map((e) => {
    if (e.kind === "separator") return "—";
    const label = e.disabled ? `(${e.label})` : e.label;
    if (e.kind === "submenu") return `${label} ▸`;
    return e.checked ? `${label} ✓` : label;
  });
}

function submenu(entries: readonly MenuEntry<ContextCommand>[], key: string) {
  const found = entries.find((e) => e.kind === "submenu" && e.key === key);
  if (found?.kind !== "submenu") throw new Error(`no submenu ${key}`);
  return found;
}

describe("editorContextEntries", () => {
  it("without selection, link or image: the clipboard group, Ask AI (off), the block menus and Select All", () => {
    expect(outline(editorContextEntries(context(), catalogue, { askAi: true }))).toEqual([
      "(menu.cut)",
      "(menu.copy)",
      "menu.paste",
      "[paste-plain]",
      "([copy-markdown])",
      "—",
      "(ctx.askAi) ▸",
      "—",
      "menu.paragraph ▸",
      "toolbar.insert ▸",
      "—",
      "menu.selectAll",
    ]);
  });

  it("gives cut, copy, paste and select-all their fixed shortcuts and catalogue entries theirs", () => {
    const entries = editorContextEntries(context({ hasSelection: true }), catalogue);
    const hints = Object.fromEntries(entries.flatMap((e) => (e.kind === "item" ? [[e.key, e.hint]] : [])));
    expect(hints).toMatchObject({ cut: "Ctrl+X", copy: "Ctrl+C", paste: "Ctrl+V", selectAll: "Ctrl+A", "format:link": "Ctrl+K" });
    expect(submenu(entries, "format").items[0]).toMatchObject({
      key: "format:bold",
      hint: "Ctrl+B",
      command: { kind: "format", id: "bold" },
    });
  });

  it("a link inside a code block offers Open and Copy, with Edit and Remove disabled", () => {
    const entries = editorContextEntries(context({ link: { href: "https://example.org" } }, { codeBlock: true }), catalogue);
    expect(outline(entries).slice(0, 5)).toEqual(["ctx.openLink", "ctx.copyLink", "(ctx.editLink)", "(ctx.removeLink)", "—"]);
  });

  it("a link without an address can be edited and removed but not opened or copied", () => {
    const entries = editorContextEntries(context({ link: { href: "" } }), catalogue);
    expect(outline(entries).slice(0, 4)).toEqual(["(ctx.openLink)", "(ctx.copyLink)", "ctx.editLink", "ctx.removeLink"]);
  });

  it.each([
    ["front matter", { frontmatter: true }],
    ["a math block", { math: true }],
    ["a code block", { codeBlock: true }],
  ])("with a selection in %s, Format and Link… are off", (_name, active) => {
    const entries = editorContextEntries(context({ hasSelection: true }, active), catalogue);
    expect(outline(entries)).toEqual(expect.arrayContaining(["(menu.format) ▸", "(ctx.link)"]));
  });

  it("with a selection: a Format submenu checked by the marks at the cursor, and Link… unless on a link", () => {
    const marks = { ...plain.marks, bold: true, inlineCode: true, highlight: "default" };
    const entries = editorContextEntries(context({ hasSelection: true }, { marks }), catalogue);
    const outlined = outline(entries);
    expect(outlined.slice(5, 9)).toEqual(["—", "menu.format ▸", "ctx.link", "—"]);
    expect(outline(submenu(entries, "format").items)).toEqual([
      "[bold] ✓",
      "[italic]",
      "[underline]",
      "[strike]",
      "ctx.inlineCode ✓",
      "[highlight] ✓",
      "—",
      "[clear-format]",
    ]);
    const onLink = outline(editorContextEntries(context({ hasSelection: true, link: { href: "x" } }), catalogue));
    expect(onLink).toContain("menu.format ▸");
    expect(onLink).not.toContain("ctx.link");
  });

  it("Ask AI lists the quick actions in order, each sending its action", () => {
    const ask = submenu(editorContextEntries(context({ hasSelection: true }), catalogue, { askAi: true }), "askAi");
    expect(ask.disabled).toBe(false);
    expect(ask.items.map((e) => (e.kind === "item" ? e.command : null))).toEqual(
      ["polish", "toEnglish", "toChinese", "continue", "summarize", "explain"].map((action) => ({ kind: "ai", action })),
    );
  });

  it("leaves Ask AI out while the program has no AI panel", () => {
    const keys = editorContextEntries(context({ hasSelection: true }), catalogue).map((e) => (e.kind === "separator" ? "—" : e.key));
    expect(keys).not.toContain("askAi");
    // No separator is left behind where the group was.
    expect(keys.join(" ")).not.toMatch(/— —/);
    expect(keys[0]).not.toBe("—");
  });

  it("Paragraph checks the block kind, the list kind, quote and code block", () => {
    const entries = editorContextEntries(context({}, { blockKind: 2, list: "task", blockquote: true }), catalogue);
    expect(outline(submenu(entries, "paragraph").items)).toEqual([
      "toolbar.paragraph",
      "[heading-1]",
      "[heading-2] ✓",
      "[heading-3]",
      "[heading-4]",
      "[heading-5]",
      "[heading-6]",
      "—",
      "[ordered-list]",
      "[bullet-list]",
      "[task-list] ✓",
      "—",
      "[quote] ✓",
      "[code-block]",
    ]);
  });

  it.each<[string, Partial<ContextActiveState>, boolean, boolean, string[]]>([
    ["in plain text", {}, false, false, ["[table]", "ctx.image", "[math-block]", "[hr]", "[footnote]", "[toc]"]],
    ["in a table", { table: { rows: 2 } }, false, false, ["([table])", "ctx.image", "[math-block]", "[hr]", "[footnote]", "[toc]"]],
    ["in a math block", { math: true }, true, false, ["([table])", "ctx.image", "[math-block]", "[hr]", "([footnote])", "[toc]"]],
    ["in a code block", { codeBlock: true }, false, false, ["[table]", "ctx.image", "[math-block]", "[hr]", "([footnote])", "[toc]"]],
    ["in front matter", { frontmatter: true }, true, true, ["[table]", "ctx.image", "[math-block]", "[hr]", "[footnote]", "[toc]"]],
  ])("%s: Paragraph off = %s, Insert off = %s", (_name, active, paragraphOff, insertOff, inserts) => {
    const entries = editorContextEntries(context({}, active), catalogue);
    expect(submenu(entries, "paragraph").disabled).toBe(paragraphOff);
    const insert = submenu(entries, "insert");
    expect(insert.disabled).toBe(insertOff);
    expect(outline(insert.items)).toEqual(inserts);
  });

  it.each<[string, Partial<ImageMenuTarget>, string[], string[]]>([
    [
      "a sized local image that can be resized and viewed",
      {},
      ["ctx.imageSize ▸", "ctx.copyImageSrc", "menu.revealInFinder", "viewer.open"],
      ["25%", "33%", "50%", "67%", "100%", "—", "ctx.imageNatural"],
    ],
    [
      "an unsized web image that cannot be resized or viewed",
      { src: "https://x/a.png", localPath: null, canResize: false, sized: false, canZoom: false },
      ["(ctx.imageSize) ▸", "ctx.copyImageSrc", "(menu.revealInFinder)", "(viewer.open)"],
      ["(25%)", "(33%)", "(50%)", "(67%)", "(100%)", "—", "(ctx.imageNatural)"],
    ],
    [
      "a sized image that cannot be resized, without a source",
      { src: "", canResize: false },
      ["ctx.imageSize ▸", "(ctx.copyImageSrc)", "menu.revealInFinder", "viewer.open"],
      ["(25%)", "(33%)", "(50%)", "(67%)", "(100%)", "—", "ctx.imageNatural"],
    ],
  ])("%s", (_name, over, group, sizes) => {
    const entries = editorContextEntries(context({ image: image(over) }), catalogue);
    expect(outline(entries).slice(0, 5)).toEqual([...group, "—"]);
    expect(outline(submenu(entries, "imageSize").items)).toEqual(sizes);
  });
});

describe("runContextCommand", () => {
  function services(fail?: keyof ContextCommandServices) {
    const calls: unknown[][] = [];
    const record =
      (name: keyof ContextCommandServices) =>
      (...args: unknown[]) => {
        calls.push([name, ...args]);
        if (name === fail) return Promise.reject(new Error(`${name} failed`));
        return undefined;
      };
    const names = [
      "focusEditor",
      "selectAll",
      "runEditAction",
      "formatDispatcher",
      "openLinkPanel",
      "removeLink",
      "openLink",
      "copyText",
      "aiQuickAction",
      "reveal",
      "reportError",
    ] as const;
    const s = Object.fromEntries(names.map((n) => [n, record(n)])) as unknown as ContextCommandServices;
    return { s, calls };
  }

  const onLink = context({ link: { href: "https://example.org" } });
  const withImage = (over: Partial<ImageMenuTarget> = {}) => context({ image: image(over) });

  it.each<[string, ContextCommand, EditorContext, unknown[][]]>([
    ["select all", { kind: "edit", action: "selectAll" }, context(), [["focusEditor"], ["selectAll"]]],
    ["cut", { kind: "edit", action: "cut" }, context(), [["focusEditor"], ["runEditAction", "cut"]]],
    ["a catalogue entry", { kind: "format", id: "bold" }, context(), [["formatDispatcher", "bold"]]],
    ["edit link", { kind: "link", action: "edit" }, onLink, [["openLinkPanel"]]],
    ["remove link", { kind: "link", action: "remove" }, onLink, [["focusEditor"], ["removeLink"]]],
    ["open link", { kind: "link", action: "open" }, onLink, [["focusEditor"], ["openLink", "https://example.org"]]],
    ["copy link", { kind: "link", action: "copy" }, onLink, [["focusEditor"], ["copyText", "https://example.org"]]],
    ["open a link without address", { kind: "link", action: "open" }, context({ link: { href: "" } }), [["focusEditor"]]],
    ["an AI quick action", { kind: "ai", action: "polish" }, context(), [["focusEditor"], ["aiQuickAction", "polish"]]],
    ["copy an image address", { kind: "image", action: "copySrc" }, withImage(), [["focusEditor"], ["copyText", "a.png"]]],
    ["reveal an image", { kind: "image", action: "reveal" }, withImage(), [["focusEditor"], ["reveal", "/docs/a.png"]]],
    ["reveal an image without a local file", { kind: "image", action: "reveal" }, withImage({ localPath: null }), [["focusEditor"]]],
  ])("%s", async (_name, command, ctx, expected) => {
    const { s, calls } = services();
    await runContextCommand(command, ctx, s);
    expect(calls).toEqual(expected);
  });

  it("resizes the image to the preset after focusing the editor", async () => {
    const { s, calls } = services();
    const ctx = withImage();
    await runContextCommand({ kind: "imageSize", preset: "natural" }, ctx, s);
    expect(calls).toEqual([["focusEditor"]]);
    expect(ctx.image?.resize).toHaveBeenCalledWith("natural");
  });

  it.each([
    [true, 1],
    [false, 0],
  ])("View larger with canZoom = %s opens the viewer %i time(s)", async (canZoom, times) => {
    const ctx = withImage({ canZoom });
    await runContextCommand({ kind: "image", action: "zoom" }, ctx, services().s);
    expect(ctx.image?.zoom).toHaveBeenCalledTimes(times);
  });

  it.each<[keyof ContextCommandServices, ContextCommand, EditorContext]>([
    ["copyText", { kind: "link", action: "copy" }, onLink],
    ["openLink", { kind: "link", action: "open" }, onLink],
    ["reveal", { kind: "image", action: "reveal" }, withImage()],
  ])("a failing %s becomes an error report, not a rejection", async (failing, command, ctx) => {
    const { s, calls } = services(failing);
    await expect(runContextCommand(command, ctx, s)).resolves.toBeUndefined();
    expect(calls.at(-1)).toEqual(["reportError", new Error(`${failing} failed`)]);
  });
});
