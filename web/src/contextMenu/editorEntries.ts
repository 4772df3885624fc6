// The editor's context menu: which entries a right click offers for the
// clicked point, and what a picked entry does.
import { translate } from "../i18n/translate";
import type { MenuEntry, MenuItem, MenuSubmenu } from "./types";

/** The part of the editor's active state at the caret that the menu reads. */
export interface ContextActiveState {
  readonly marks: {
    readonly bold: boolean;
    readonly italic: boolean;
    readonly underline: boolean;
    readonly strike: boolean;
    readonly inlineCode: boolean;
    /** A colour, "default", or null when not highlighted. */
    readonly highlight: string | null;
  };
  /** "paragraph", a heading level, or null. */
  readonly blockKind: "paragraph" | number | null;
  readonly list: "task" | "ordered" | "bullet" | null;
  readonly blockquote: boolean;
  readonly codeBlock: boolean;
  readonly math: boolean;
  readonly frontmatter: boolean;
  readonly table: unknown;
}

export type ImageSizePreset = 25 | 33 | 50 | 67 | 100 | "natural";

/** What an image view tells the menu about the clicked image. */
export interface ImageMenuTarget {
  readonly src: string;
  readonly localPath?: string | null;
  readonly canResize: boolean;
  readonly sized: boolean;
  readonly canZoom: boolean;
  resize(preset: ImageSizePreset): void;
  zoom(): void;
}

/** What the editor reports for the point that was right-clicked. */
export interface EditorContext {
  readonly active: ContextActiveState;
  readonly hasSelection: boolean;
  readonly link: { readonly href: string } | null;
  readonly image: ImageMenuTarget | null;
}

export type AiQuickAction = "polish" | "toEnglish" | "toChinese" | "continue" | "summarize" | "explain";

export const AI_QUICK_ACTIONS: readonly AiQuickAction[] = ["polish", "toEnglish", "toChinese", "continue", "summarize", "explain"];

export type ContextCommand =
  | { readonly kind: "edit"; readonly action: "cut" | "copy" | "paste" | "selectAll" }
  | { readonly kind: "format"; readonly id: string }
  | { readonly kind: "link"; readonly action: "open" | "copy" | "edit" | "remove" }
  | { readonly kind: "ai"; readonly action: AiQuickAction }
  | { readonly kind: "imageSize"; readonly preset: ImageSizePreset }
  | { readonly kind: "image"; readonly action: "zoom" | "copySrc" | "reveal" };

export interface ShortcutKeys {
  readonly mod?: boolean;
  readonly ctrl?: boolean;
  readonly alt?: boolean;
  readonly shift?: boolean;
  readonly key: string;
}

/** What the menu needs of the command catalogue. */
export interface CatalogueView {
  /** The catalogue label of an entry, translated. */
  label(id: string): string;
  /** The shortcut glyphs of an entry, or undefined when it has none. */
  hint(id: string): string | undefined;
  /** Glyphs for keys outside the catalogue (cut, copy, paste, select all). */
  glyphs(keys: ShortcutKeys): string;
}

type Entry = MenuEntry<ContextCommand>;
type Item = MenuItem<ContextCommand>;

const IMAGE_PRESETS = [25, 33, 50, 67, 100] as const;

const FORMAT_MARKS = [
  ["bold", "bold"],
  ["italic", "italic"],
  ["underline", "underline"],
  ["strike", "strike"],
  ["inline-code", "inlineCode"],
] as const;

const LISTS = [
  ["ordered-list", "ordered"],
  ["bullet-list", "bullet"],
  ["task-list", "task"],
] as const;

function catalogueItem(catalogue: CatalogueView, id: string, extra: Partial<Item> = {}): Item {
  const hint = catalogue.hint(id);
  return {
    kind: "item",
    key: `format:${id}`,
    label: catalogue.label(id),
    ...(hint === undefined ? {} : { hint }),
    command: { kind: "format", id },
    ...extra,
  };
}

function item(key: string, label: string, command: ContextCommand, extra: Partial<Item> = {}): Item {
  return { kind: "item", key, label, command, ...extra };
}

function submenu(key: string, label: string, items: readonly Entry[], disabled: boolean): MenuSubmenu<ContextCommand> {
  return { kind: "submenu", key, label, items, disabled };
}

const SEPARATOR: Entry = { kind: "separator" };

/** Which optional parts of the program are there to offer in the menu. */
export interface ContextFeatures {
  /** The AI panel's quick actions ("Ask AI"). */
  readonly askAi: boolean;
}

/**
 * The groups of the editor's context menu for `context`, separated; empty
 * groups are left out, and so are the entries of parts the program lacks.
 */
export function editorContextEntries(
  context: EditorContext,
  catalogue: CatalogueView,
  features: ContextFeatures = { askAi: false },
): Entry[] {
  const { active, hasSelection, link, image } = context;
  const formattingOff = active.frontmatter || active.math || active.codeBlock;
  const groups: Entry[][] = [];

  if (link) {
    const noAddress = link.href === "";
    groups.push([
      item("openLink", translate("ctx.openLink"), { kind: "link", action: "open" }, { disabled: noAddress }),
      item("copyLink", translate("ctx.copyLink"), { kind: "link", action: "copy" }, { disabled: noAddress }),
      item(
        "editLink",
        translate("ctx.editLink"),
        { kind: "link", action: "edit" },
        {
          disabled: formattingOff,
          ...(catalogue.hint("link") === undefined ? {} : { hint: catalogue.hint("link") }),
        },
      ),
      item("removeLink", translate("ctx.removeLink"), { kind: "link", action: "remove" }, { disabled: formattingOff }),
    ]);
  }

  if (image) {
    const sizes: Entry[] = [
      ...IMAGE_PRESETS.map((percent) =>
        item(`imageSize:${percent}`, `${percent}%`, { kind: "imageSize", preset: percent }, { disabled: !image.canResize }),
      ),
      SEPARATOR,
      item(
        "imageSize:natural",
        translate("ctx.imageNatural"),
        { kind: "imageSize", preset: "natural" },
        {
          disabled: !image.sized,
        },
      ),
    ];
    groups.push([
      submenu("imageSize", translate("ctx.imageSize"), sizes, !image.canResize && !image.sized),
      item("copyImageSrc", translate("ctx.copyImageSrc"), { kind: "image", action: "copySrc" }, { disabled: !image.src }),
      item(
        "revealImage",
        translate("menu.revealInFinder"),
        { kind: "image", action: "reveal" },
        {
          disabled: !image.localPath,
        },
      ),
      item("viewImage", translate("viewer.open"), { kind: "image", action: "zoom" }, { disabled: !image.canZoom }),
    ]);
  }

  groups.push([
    item(
      "cut",
      translate("menu.cut"),
      { kind: "edit", action: "cut" },
      {
        hint: catalogue.glyphs({ mod: true, key: "x" }),
        disabled: !hasSelection,
      },
    ),
    item(
      "copy",
      translate("menu.copy"),
      { kind: "edit", action: "copy" },
      {
        hint: catalogue.glyphs({ mod: true, key: "c" }),
        disabled: !hasSelection,
      },
    ),
    item(
      "paste",
      translate("menu.paste"),
      { kind: "edit", action: "paste" },
      {
        hint: catalogue.glyphs({ mod: true, key: "v" }),
      },
    ),
    catalogueItem(catalogue, "paste-plain"),
    catalogueItem(catalogue, "copy-markdown", { disabled: !hasSelection }),
  ]);

  if (hasSelection) {
    const format: Entry[] = [
      ...FORMAT_MARKS.map(([id, mark]) =>
        catalogueItem(catalogue, id, {
          checked: active.marks[mark],
          ...(id === "inline-code" ? { label: translate("ctx.inlineCode") } : {}),
        }),
      ),
      catalogueItem(catalogue, "highlight", { checked: active.marks.highlight !== null }),
      SEPARATOR,
      catalogueItem(catalogue, "clear-format"),
    ];
    const group: Entry[] = [submenu("format", translate("menu.format"), format, formattingOff)];
    if (!link) group.push(catalogueItem(catalogue, "link", { label: translate("ctx.link"), disabled: formattingOff }));
    groups.push(group);
  }

  if (features.askAi) {
    groups.push([
      submenu(
        "askAi",
        translate("ctx.askAi"),
        AI_QUICK_ACTIONS.map((action) => item(`ai:${action}`, translate(`aiPanel.quick.${action}`), { kind: "ai", action })),
        !hasSelection,
      ),
    ]);
  }

  const blocks: Entry[] = [
    catalogueItem(catalogue, "paragraph", { label: translate("toolbar.paragraph"), checked: active.blockKind === "paragraph" }),
    ...[1, 2, 3, 4, 5, 6].map((level) => catalogueItem(catalogue, `heading-${level}`, { checked: active.blockKind === level })),
    SEPARATOR,
    ...LISTS.map(([id, kind]) => catalogueItem(catalogue, id, { checked: active.list === kind })),
    SEPARATOR,
    catalogueItem(catalogue, "quote", { checked: active.blockquote }),
    catalogueItem(catalogue, "code-block", { checked: active.codeBlock }),
  ];
  const inserts: Entry[] = [
    catalogueItem(catalogue, "table", { disabled: active.table != null || active.math }),
    catalogueItem(catalogue, "image", { label: translate("ctx.image") }),
    catalogueItem(catalogue, "math-block"),
    catalogueItem(catalogue, "hr"),
    catalogueItem(catalogue, "footnote", { disabled: active.math || active.codeBlock }),
    catalogueItem(catalogue, "toc"),
  ];
  groups.push([
    submenu("paragraph", translate("menu.paragraph"), blocks, active.frontmatter || active.math),
    submenu("insert", translate("toolbar.insert"), inserts, active.frontmatter),
  ]);

  groups.push([
    item(
      "selectAll",
      translate("menu.selectAll"),
      { kind: "edit", action: "selectAll" },
      {
        hint: catalogue.glyphs({ mod: true, key: "a" }),
      },
    ),
  ]);

  return groups.filter((g) => g.length > 0).flatMap((g, i) => (i === 0 ? g : [SEPARATOR, ...g]));
}

/** What running a picked entry needs of the rest of the program. */
export interface ContextCommandServices {
  focusEditor(): void;
  selectAll(): void;
  runEditAction(action: "cut" | "copy" | "paste"): unknown;
  /** The catalogue's dispatcher (guards, clipboard entries, editor commands). */
  formatDispatcher(id: string): unknown;
  /** Asks the toolbar to open its link panel. */
  openLinkPanel(): void;
  /** Runs the editor's link command with an empty address. */
  removeLink(): unknown;
  /** Opens an address for the active document (web, file or wiki link). */
  openLink(href: string): unknown;
  copyText(text: string): unknown;
  /** Absent until the AI panel exists; its entries are then not offered. */
  aiQuickAction?(action: AiQuickAction): unknown;
  reveal(path: string): unknown;
  reportError(error: unknown): void;
}

/** Runs a picked entry with the context the menu was opened for; failures are reported, never thrown. */
export async function runContextCommand(command: ContextCommand, context: EditorContext, services: ContextCommandServices): Promise<void> {
  try {
    switch (command.kind) {
      case "edit":
        services.focusEditor();
        if (command.action === "selectAll") services.selectAll();
        else await services.runEditAction(command.action);
        return;
      case "format":
        await services.formatDispatcher(command.id);
        return;
      case "link": {
        if (command.action === "edit") {
          services.openLinkPanel();
          return;
        }
        services.focusEditor();
        const href = context.link?.href ?? "";
        if (command.action === "remove") await services.removeLink();
        else if (href === "") return;
        else if (command.action === "open") await services.openLink(href);
        else await services.copyText(href);
        return;
      }
      case "ai":
        services.focusEditor();
        await services.aiQuickAction?.(command.action);
        return;
      case "imageSize":
        services.focusEditor();
        context.image?.resize(command.preset);
        return;
      case "image": {
        const image = context.image;
        if (!image) return;
        if (command.action === "zoom") {
          if (image.canZoom) image.zoom();
          return;
        }
        services.focusEditor();
        if (command.action === "copySrc") await services.copyText(image.src);
        else if (image.localPath) await services.reveal(image.localPath);
        return;
      }
    }
  } catch (error) {
    services.reportError(error);
  }
}
