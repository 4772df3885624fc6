// The editor's plugins, in their fixed order. The order matters: key
// handlers earlier in the list see a key first, appended transactions and
// plugin views run in this order, and the last ones (undo history, dirty
// tracker, top-level update, update hook) must see every change the others make. Each feature
// registers its plugins under its slot; a slot nobody registered adds
// nothing.
//
// Reading and writing Markdown are not editor plugins here: the parse passes
// (align wrappers, definitions kept as text, HTML marks, table shape, math,
// image attributes, front matter, table of contents, raw-source capture) run
// in markdown/pipeline.ts, the HTML-marks and style writers in the writer.

import type { MilkdownPlugin } from "@milkdown/kit/ctx";
import type { EditorState, Transaction } from "@milkdown/kit/prose/state";
import { Plugin } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { $prose } from "@milkdown/kit/utils";
import { schemaCtx } from "@milkdown/kit/core";
import {
  commands as commonmarkCommands,
  hardbreakClearMarkPlugin,
  hardbreakFilterNodes,
  hardbreakFilterPlugin,
  hardbreakKeymap,
  headingKeymap,
  inlineNodesCursorPlugin,
  inputRules as commonmarkInputRules,
  listItemKeymap,
  markInputRules as commonmarkMarkInputRules,
} from "@milkdown/kit/preset/commonmark";
import {
  autoInsertSpanPlugin,
  commands as gfmCommands,
  inputRules as gfmInputRules,
  markInputRules as gfmMarkInputRules,
  pasteRules as gfmPasteRules,
  tableKeymap,
} from "@milkdown/kit/preset/gfm";
import { historyKeymap, historyProviderConfig, historyProviderPlugin, redoCommand, undoCommand } from "@milkdown/kit/plugin/history";
import { documentSchemaPlugins } from "../model/milkdown";
import { alignReset, frontmatterGuard, highlightInput, tableAlign } from "../model/editorRules";
import { tableEditingPlugin } from "../model/tableEditing";
import { externalChangePlugin } from "../external/highlight";
import { lastChangePlugin } from "../model/changeReason";
import { loadScrollPlugin } from "./scroll";
import { TopLevelUpdate } from "./topLevelUpdate";
import { slashMenuPlugins } from "../slash/slashMenu";
import { catalogueKeyPlugins } from "./catalogueKeys";
import { searchPlugin } from "../search/searchPlugin";
import type { FormatCommand } from "../commands/formatCommand";
import type { EditorOptions } from "./types";
import { htmlImageViewPlugins, imageEnterKeyPlugins, imageViewPlugins } from "../images/imagePlugins";
import { imagePastePlugins } from "../paste/imagePaste";
import { pastedUrlPlugins } from "../paste/pastedUrl";
import { markdownPastePlugins } from "../paste/markdownPaste";
import { pasteHtmlPlugins } from "../paste/pasteHtml";
import { linkClickPlugins } from "../links/linkClick";
import { imageCopyPlugins } from "../paste/imageCopy";
import { tableSizePlugins } from "../tables/tableSizes";
import { tableMousePlugin } from "../tables/resizers";
import { rowWindowPlugin } from "../tables/rowWindow";
import { stuckDragGuardPlugin, tableKeysPlugin } from "../tables/tableKeys";
import { codeKeysPlugin, listTabPlugin } from "../tables/codeListKeys";
import { tablePastePlugin } from "../tables/tablePaste";
import {
  calloutPlugins,
  footnotePlugins,
  inlineMathPreviewPlugins,
  taskCheckboxPlugins,
  taskEnterPlugins,
  tocPlugins,
  wikiLinkPlugins,
} from "../extensions/plugins";
import { codeHighlightPlugins, codeViewPlugins } from "../code/codePlugins";
import { editingMarkerPlugins, inlineMathKeyPlugins, mathInputPlugins, mathViewPlugins } from "../math/mathPlugins";
import { focusModePlugin } from "../viewModes/focusMode";
import { typewriterPlugin } from "../viewModes/typewriter";
import { drawnCaretPlugin } from "../viewModes/drawnCaret";
import { endClickPlugin } from "../viewModes/endClick";

export const PLUGIN_SLOTS = [
  "documentSchema",
  "slashMenu",
  "commonmark",
  "imagePaste",
  "imageCopy",
  "gfm",
  "catalogueShortcuts",
  "imageEnterKey",
  "mathInput",
  "frontmatterGuard",
  "alignCleanup",
  "highlightTyping",
  "tableKeys",
  "pastedUrl",
  "markdownPaste",
  "tablePaste",
  "codeListKeys",
  "linkClick",
  "tableMouse",
  "tableSizes",
  "endClick",
  "codeHighlight",
  "wikiLinks",
  "taskCheckboxes",
  "taskEnter",
  "callouts",
  "codeViews",
  "mathViews",
  "toc",
  "footnotes",
  "imageViews",
  "htmlImageViews",
  "editingMarker",
  "search",
  "externalChange",
  "focusMode",
  "typewriter",
  "drawnCaret",
  "inlineMathKeys",
  "inlineMathPreview",
  "history",
  "dirtyTracker",
  "topLevelUpdate",
  "updateHook",
] as const;

export type PluginSlot = (typeof PLUGIN_SLOTS)[number];

/** What the editor offers its plugins. */
export interface PluginHost {
  /** False once the editor is destroyed: asynchronous work checks it before touching the view. */
  alive(): boolean;
  /** Absolute path of the document, null while unsaved. */
  docPath(): string | null;
  /** The confirmed image root of the front matter, or null. */
  imageRoot(): string | null;
  /** Called when the image root or the document path changed (images resolve differently). */
  onImagesInvalidated(listener: () => void): () => void;
  /**
   * A long document is appended in steps after the first paint; work that
   * needs the whole document (searching it, for example) calls this first.
   */
  ensureLoaded(): void;
  /** The dirty tracker's plugin: dirtiness as state over the transactions and their reasons. */
  dirtyTrackerPlugin(): Plugin;
  /** After every view update. */
  afterUpdate(view: EditorView, previous: EditorState): void;
  /**
   * Runs a formatting command as `EditorHandle.run` does. With `group`, every
   * transaction the command dispatches joins that transaction's undo group.
   */
  runFormat(command: FormatCommand, group?: Transaction): boolean;
  /** The options the editor was created with (callbacks to the host). */
  editorOptions(): Readonly<EditorOptions>;
  /** Puts the caret at `pos` and scrolls its block into view, drawing it first where the block window hides it. */
  revealPos(pos: number): void;
}

export type PluginFactory = (host: PluginHost) => MilkdownPlugin[];

const UNDO_DEPTH = 100;
const UNDO_GROUP_DELAY_MS = 500;

// The presets without their schemas (the document model replaces them) and
// without their remark plugins (documents are read by the pipeline). Heading
// ids and list numbers are not synced into the document: both would rewrite
// nodes right after loading and make every block look changed.
//
// Of the presets' keymaps only those for line breaks, list items and tables
// stay: the formatting shortcuts are the command catalogue's (catalogueKeys).
// The heading keymap stays for Backspace at a heading's start, which lowers
// its level; its Mod-Alt-1 … 6 are switched off.
const headingShortcutsOff: MilkdownPlugin = (ctx) => async () => {
  ctx.update(headingKeymap.key, (keys) => {
    const rest = { ...keys };
    for (const name of ["TurnIntoH1", "TurnIntoH2", "TurnIntoH3", "TurnIntoH4", "TurnIntoH5", "TurnIntoH6"] as const) {
      rest[name] = { ...keys[name], shortcuts: [] };
    }
    return rest;
  });
};

const commonmark: PluginFactory = () =>
  [
    commonmarkInputRules,
    commonmarkMarkInputRules,
    commonmarkCommands,
    hardbreakKeymap,
    headingKeymap.ctx,
    headingShortcutsOff,
    headingKeymap.shortcuts,
    listItemKeymap,
    hardbreakClearMarkPlugin,
    hardbreakFilterNodes,
    hardbreakFilterPlugin,
    inlineNodesCursorPlugin,
  ].flat();

const gfm: PluginFactory = () =>
  [
    gfmInputRules,
    gfmPasteRules,
    gfmMarkInputRules,
    tableKeymap,
    gfmCommands,
    $prose(() => tableAlign()),
    autoInsertSpanPlugin,
    $prose(() => tableEditingPlugin()),
  ].flat();

const history: PluginFactory = () => {
  const configure: MilkdownPlugin = (ctx) => async () => {
    ctx.set(historyProviderConfig.key, { depth: UNDO_DEPTH, newGroupDelay: UNDO_GROUP_DELAY_MS });
  };
  return [historyProviderConfig, configure, historyProviderPlugin, historyKeymap, undoCommand, redoCommand].flat();
};

const registry: Partial<Record<PluginSlot, PluginFactory>> = {
  documentSchema: () => documentSchemaPlugins,
  slashMenu: (host) => slashMenuPlugins(host),
  commonmark,
  imagePaste: imagePastePlugins,
  imageCopy: imageCopyPlugins,
  gfm,
  catalogueShortcuts: (host) => catalogueKeyPlugins(host),
  imageEnterKey: imageEnterKeyPlugins,
  mathInput: mathInputPlugins,
  frontmatterGuard: () => [$prose((ctx) => frontmatterGuard(ctx.get(schemaCtx)))],
  alignCleanup: () => [$prose(() => alignReset())],
  highlightTyping: () => [$prose((ctx) => highlightInput(ctx.get(schemaCtx)))],
  tableKeys: (host) => [$prose(() => tableKeysPlugin(host)), $prose(() => stuckDragGuardPlugin())],
  pastedUrl: pastedUrlPlugins,
  markdownPaste: (host) => [...markdownPastePlugins(host), ...pasteHtmlPlugins(host)],
  tablePaste: () => [$prose(() => tablePastePlugin())],
  codeListKeys: () => [$prose(() => codeKeysPlugin()), $prose(() => listTabPlugin())],
  linkClick: linkClickPlugins,
  tableMouse: () => [$prose(() => tableMousePlugin()), $prose(() => rowWindowPlugin())],
  tableSizes: (host) => tableSizePlugins(() => host.docPath()).map((plugin) => $prose(() => plugin)),
  endClick: () => [$prose(() => endClickPlugin())],
  wikiLinks: wikiLinkPlugins,
  taskCheckboxes: taskCheckboxPlugins,
  taskEnter: taskEnterPlugins,
  callouts: calloutPlugins,
  codeHighlight: codeHighlightPlugins,
  codeViews: codeViewPlugins,
  mathViews: mathViewPlugins,
  toc: tocPlugins,
  footnotes: footnotePlugins,
  imageViews: imageViewPlugins,
  htmlImageViews: htmlImageViewPlugins,
  editingMarker: editingMarkerPlugins,
  search: () => [$prose(() => searchPlugin())],
  externalChange: () => [$prose(() => externalChangePlugin())],
  focusMode: (host) => [$prose(() => focusModePlugin(host.editorOptions().viewModes?.focusMode ?? false))],
  typewriter: (host) => [$prose(() => typewriterPlugin(host.editorOptions().viewModes?.typewriter ?? false))],
  drawnCaret: () => [$prose(() => drawnCaretPlugin())],
  inlineMathKeys: inlineMathKeyPlugins,
  inlineMathPreview: inlineMathPreviewPlugins,
  history,
  dirtyTracker: (host) => [$prose(() => host.dirtyTrackerPlugin())],
  topLevelUpdate: () => [$prose(() => new TopLevelUpdate().plugin())],
  updateHook: (host) => [
    // Why the latest change happened, for the hook, and no scroll keeping for load steps.
    $prose(() => lastChangePlugin()),
    $prose(() => loadScrollPlugin()),
    $prose(
      () =>
        new Plugin({
          view: () => ({ update: (view, previous) => host.afterUpdate(view, previous) }),
        }),
    ),
  ],
};

/** The registered slots, in order (for tests and diagnostics). */
export function registeredSlots(): PluginSlot[] {
  return PLUGIN_SLOTS.filter((slot) => registry[slot] !== undefined);
}

export function editorPlugins(host: PluginHost): MilkdownPlugin[] {
  return PLUGIN_SLOTS.flatMap((slot) => registry[slot]?.(host) ?? []);
}
