// The composition root: every store and controller of the window, built once
// in dependency order and wired to each other and to the IPC services. Other
// modules receive their collaborators from here and never build another
// module's singletons. `start` makes the connections that need the page
// mounted and returns their undoing.
import { createStore } from "zustand/vanilla";
import { createAssetController, type AssetControllerDeps } from "../assets/assetController";
import { createEditorWait, paneShownInPage } from "../assets/editorWait";
import { remoteImageRegistry } from "../assets/remoteImages";
import { createDocumentFileController, type DocumentFileDeps } from "../documents/documentFlows";
import { createDocumentStore, isDirty } from "../documents/documentStore";
import { createRecentFiles } from "../documents/recentFiles";
import { currentLocale, errorText, translate } from "../i18n/translate";
import type { AssetService } from "../ipc/assets";
import type { ClipboardService } from "../ipc/clipboard";
import type { UnlistenFn } from "../ipc/bridge";
import type { SearchService } from "../ipc/search";
import type { LastFolderService, TreeService } from "../ipc/tree";
import type { appWindow } from "../ipc/window";
import type { WatchService } from "../ipc/watch";
import type { WikiService } from "../ipc/wiki";
import { createChangePills, pillsForActive } from "../live/changePills";
import { createLiveReloadController } from "../live/liveReloadController";
import { createTreeRefresh } from "../live/treeRefresh";
import type { AppMenu, AppMenuOptions, BlockKind } from "../menu/appMenu";
import { createTreeFileOps, type TreeMenuPort, type TreeMenuTarget } from "../sidebar/fileOps";
import { createOutline, type OutlineEditor } from "../sidebar/outline";
import { DEFAULT_ACTIVE_STATE } from "../editor/factory/activeState";
import { whenLoaded } from "../editor/factory/createEditor";
import type { TableMenuServices } from "../contextMenu/tableMenu";
import { closeEditorMenu, closeMenusOnDocumentChange } from "../contextMenu/editorMenu";
import { createContextServices } from "../contextMenu/services";
import { closeSourceMenu, type SourceMenuServices } from "../contextMenu/sourceMenu";
import { createSidebarStore } from "../sidebar/sidebarStore";
import { restoreLastFolder, startSidebarSync } from "../sidebar/sidebarSync";
import type { docFiles } from "../documents/docFiles";
import type { sharedDialogs } from "../documents/sharedDialogs";
import { forwardToastEvents } from "../toast/toastEvent";
import type { ToastStore } from "../toast/toastStore";
import type { EditorFactory, PaneAssetOptions, PaneEditor } from "./editorContract";
import { editorPorts } from "./editorPorts";
import { exposeAiAccessForAutomation } from "../editor/ai/automation";
import { createEditorRegistry } from "./editorRegistry";
import { startOpenFiles } from "./openFiles";
import { createFormatPainter } from "./formatPainter";
import { createToolbarPorts } from "../toolbar/toolbarPorts";
import { createClipboardCommands } from "./clipboardCommands";
import { earlyKeyActions, earlyMenuKey } from "../menu/earlyKeys";
import { createPageKeys } from "../menu/pageKeys";
import { composeSearch } from "./composeSearch";
import { createQuitController, createQuitHandler } from "./quit";
import { createUpdateSession } from "./updateSession";
import type { ShellService } from "./shellService";
import { followWindowTitle } from "./windowTitle";
import type { CreateSourceEditor, SourceEditorHandle } from "../source/types";
import { blockAllGate } from "../assets/remoteImages";
import { createSourceModeController, type BorrowedEditor } from "./sourceModeController";
import { assetEditorOf, sourceAdapter } from "./sourceAdapter";
import { createSourceModeToggle, isSourceModeKey } from "./sourceModeToggle";
import { createTabMenu, nativeTabMenu, type TabMenuPort } from "./tabMenu";
import type { ClipboardEditor } from "./clipboardCommands";
import { appearanceController, type AppearanceController } from "../appearance/appearance";
import { createViewPrefs, mirrorViewPrefs, viewChecksOf } from "../appearance/viewPrefs";
import { createZoomController } from "../appearance/zoom";
import { codeLineNumbersFlag } from "../editor/code/lineNumbers";
import { viewModeStore } from "../editor/viewModes/modeSwitch";
import { createViewToggleRouter } from "../menu/viewToggleRouter";
import { createFormatDispatcher } from "./formatDispatcher";
import { createSelectAll } from "./selectAll";
import { sourceHistoryListener } from "./sourceHistory";
import { connectAppMenu } from "./menuConnections";
import { feedbackMailLink, PRODUCT_LINKS, type ProductLinks } from "./feedback";
import type { SystemInfo } from "../ipc/commands";
import type { SkinEntry } from "../menu/appMenu";
import type { StoreApi } from "zustand/vanilla";
import { skinController } from "../appearance/skinController";
import { openSkinPanel } from "../appearance/skinPanelStore";
import { SKINS, SKIN_TABLE } from "../appearance/skins";
import { exposeViewForAutomation } from "../appearance/automation";
import { PRODUCT_NAME } from "./product";
import { createWelcomeController } from "../welcome/welcomeController";
import { fetchWelcomePicture } from "../welcome/picture";
import { welcomeText } from "../welcome/texts";
import { welcomeOnFirstLaunch } from "../welcome/firstLaunch";
import { pageStorage } from "../ipc/pageStorage";
import { createDefaultAppController, defaultAppService, type DefaultAppService } from "./defaultApp";
import { createWordCount } from "../status/wordCount";
import { createModeHints } from "../status/modeHints";

export interface AppServices {
  files: DocumentFileDeps["files"] & Pick<typeof docFiles, "listDir" | "pickFolder">;
  dialogs: DocumentFileDeps["dialogs"] & Pick<typeof sharedDialogs, "confirmTrash" | "confirmDelete">;
  shell: ShellService;
  tree: TreeService;
  lastFolder: LastFolderService;
  search: Pick<SearchService, "search">;
  /** The tree's context menu; native by default. */
  treeMenu: TreeMenuPort;
  window: Pick<typeof appWindow, "setTitle" | "isVisible" | "destroy" | "onCloseRequested" | "onFocusChanged" | "onDragDrop"> &
    Partial<Pick<typeof appWindow, "isFullscreen" | "setFullscreen" | "onResized" | "onFullscreenChanged">>;
  /** Files beside documents and in untitled folders, local images, opening files and addresses. */
  assets: AssetControllerDeps["service"] &
    Pick<AssetService, "imageUrl"> &
    Partial<Pick<AssetService, "probeClipboardImage" | "pasteAsUsual">> & { checkImageRoot(path: string): Promise<string | null> };
  wiki: Pick<WikiService, "resolve">;
  clipboard: ClipboardService;
  watch: Pick<WatchService, "watchDocs" | "onDocChanged" | "onTreeChanged">;
  toasts: ToastStore;
  createEditor: EditorFactory;
  /** Loads the source editor's module; it is a chunk of its own, fetched on first use. */
  loadSourceEditor?: () => Promise<CreateSourceEditor>;
  /** The tab bar's context menu; native by default. */
  tabMenu?: TabMenuPort;
  buildMenu(options: AppMenuOptions): Promise<AppMenu>;
  /** The Window and Help menus' side of the system; without it those items do nothing. */
  menuSystem?: MenuSystemService;
  /** Whether the program is the default for Markdown files, and making it so; the native commands by default. */
  defaultApp?: DefaultAppService;
  /** The web site and feedback address; the build's settings by default. */
  links?: ProductLinks;
  /** View → Appearance; the boot script's controller by default. */
  appearance?: Pick<AppearanceController, "store" | "setPref">;
  /** The skins of View → Appearance and their panel; the boot script's skin controller by default. */
  skins?: SkinService;
  /** True while the viewer overlay is open: menu commands and shortcuts then do nothing. */
  isBlocked(): boolean;
  /** Where the recent-files list, the first-launch mark and the restart record are kept; the page's local storage by default. */
  storage?: Pick<Storage, "getItem" | "setItem" | "removeItem"> | null;
  /** The welcome document's picture; fetched from the page's own assets by default. */
  welcomePicture?: () => Promise<ArrayBuffer | Uint8Array | Blob>;
}

/** What the Window and Help menus need of the system. */
export interface MenuSystemService {
  minimize(): Promise<unknown>;
  /** The About dialog (name, version, icon). */
  showAbout(): Promise<unknown>;
  openExternal(url: string): Promise<unknown>;
  /** The application's version and the system's, for the feedback mail. */
  version(): Promise<string>;
  systemInfo(): Promise<SystemInfo>;
}

/** The skin controller as the menu uses it, with the skins' labels and the panel that shows them. */
export interface SkinService {
  store: Pick<StoreApi<{ skin: string }>, "getState" | "subscribe">;
  set(skin: string): void;
  list(): readonly SkinEntry[];
  openPanel(): void;
}

export type ComposedApp = ReturnType<typeof composeApp>;

export function composeApp(services: AppServices) {
  const { toasts } = services;
  const notify = (message: string) => void toasts.push(message);
  const notifyError = (error: unknown) => notify(errorText(error));

  const documents = createDocumentStore();
  const wysiwygEditors = createEditorRegistry<PaneEditor>();
  const sourceEditors = createEditorRegistry<SourceEditorHandle>();
  const loadSourceEditor = services.loadSourceEditor ?? (() => Promise.reject(new Error("The source editor is not part of this build")));

  /** A WYSIWYG editor nobody sees, built from a text for a relocation or an export, destroyed afterwards. */
  async function borrowEditor(text: string, path: string | null): Promise<BorrowedEditor<PaneEditor>> {
    const root = document.createElement("div");
    root.className = "editor-root borrowed";
    root.hidden = true;
    root.inert = true;
    document.body.append(root);
    let dirty = false;
    try {
      const editor = await services.createEditor({
        root,
        markdown: text,
        docPath: path,
        imageUrl: (file) => services.assets.imageUrl(file),
        remoteImages: blockAllGate,
        onDirtyChange: (flag) => void (dirty = flag),
      });
      return {
        editor,
        dirty: () => dirty,
        dispose() {
          editor.destroy();
          root.remove();
        },
      };
    } catch (err) {
      root.remove();
      throw err;
    }
  }

  const sourceMode = createSourceModeController<PaneEditor, PaneEditor>({
    store: documents,
    wysiwygOf: (id) => wysiwygEditors.get(id),
    sourceOf: (id) => sourceEditors.get(id),
    whenLoaded,
    borrowEditor,
  });
  const recentFiles = services.storage === undefined ? createRecentFiles() : createRecentFiles(services.storage);
  const { wysiwygOf, editorFor, targetOf } = editorPorts(documents, wysiwygEditors, {
    editors: sourceEditors,
    saveTarget: (id) => sourceMode.saveTarget(id),
  });

  /** The editor that shows a document now: its source editor in source mode. */
  const shownEditorOf = (id: string): PaneEditor | SourceEditorHandle | null =>
    documents.getState().docs.find((d) => d.id === id)?.mode === "source" ? (sourceEditors.get(id) ?? null) : wysiwygOf(id);

  /** The active document's editor for the clipboard and editor commands; the source editor's adapter in source mode. */
  function activeCommandEditor(): ClipboardEditor | null {
    const id = documents.getState().activeId;
    if (id === null) return null;
    if (sourceMode.isSource(id)) {
      const source = sourceEditors.get(id);
      return source ? sourceAdapter(source) : null;
    }
    return wysiwygOf(id);
  }

  // Web images an AI edit adds wait here per document until allowed.
  const remoteImages = remoteImageRegistry();

  const waitForEditor = createEditorWait({
    store: documents,
    editorOf: wysiwygOf,
    paneShown: (id) => paneShownInPage(id),
  });

  // Untitled folders, pictures and attachments, relocation on Save As, links.
  const assetController = createAssetController({
    store: documents,
    service: services.assets,
    notify,
    // The editor that shows the document: pictures, attachments and anchors
    // reach the source editor in source mode. A relocation in source mode
    // rewrites a WYSIWYG editor lent for it.
    editorOf: assetEditorOf({
      lentEditor: (id) => sourceMode.lentEditor(id),
      wysiwygOf,
      isSource: (id) => sourceMode.isSource(id),
      sourceOf: (id) => sourceEditors.get(id),
    }),
    openPath: (path) => documentFiles.openPath(path),
    wiki: {
      resolve: (docPath, root, target) => services.wiki.resolve(docPath, root, target),
      treeRoot: () => sidebar.getState().root,
      waitForEditor,
    },
  });

  // The Word importer is handed to the flows as `docx` once it exists; until
  // then a .docx path gets the notice of files that can't be opened.
  const documentFiles = createDocumentFileController({
    store: documents,
    files: services.files,
    dialogs: services.dialogs,
    recent: recentFiles,
    editorFor,
    notify,
    allowMarkdown: (path) => services.shell.allowMarkdown(path),
    assets: {
      hasUntitled: (id) => assetController.hasUntitled(id),
      relocateRefs: (id, path) => sourceMode.relocate(id, () => assetController.relocateRefs(id, path)),
      forgetUntitled: (id) => assetController.forgetUntitled(id),
    },
  });

  const { probeClipboardImage, pasteAsUsual } = services.assets;
  /** A pasted picture is read from the system clipboard natively, never through the page. */
  const clipboardImages = (docId: string): Pick<PaneAssetOptions, "clipboardImages"> =>
    probeClipboardImage && pasteAsUsual && services.assets.saveClipboardImage
      ? {
          clipboardImages: {
            probe: probeClipboardImage,
            pasteImage: () => void assetController.pasteClipboardImage(docId).catch(notifyError),
            pasteAsUsual,
          },
        }
      : {};

  /** A selected local picture goes to the clipboard as its file. */
  const imageClipboard: NonNullable<PaneAssetOptions["imageClipboard"]> = {
    copyImage: (path) => services.clipboard.copyImage(path),
    changeCount: () => services.clipboard.changeCount(),
    onError: notifyError,
  };

  /** The options a document's editor gets from the asset manager. */
  const assetOptions = (docId: string): PaneAssetOptions => ({
    ...clipboardImages(docId),
    imageClipboard,
    imageUrl: (path) => services.assets.imageUrl(path),
    remoteImages: remoteImages.of(docId),
    checkImageRoot: (path) => services.assets.checkImageRoot(path),
    onPasteImages: (files) => void assetController.insertPastedImages(docId, files).catch(notifyError),
    onOpenLink: (href) => void assetController.openLink(docId, href),
    onOpenWikiLink: (target) => void assetController.openWikiLink(docId, target),
  });

  const welcome = createWelcomeController({
    store: documents,
    assets: services.assets,
    untitled: assetController,
    fetchPicture: services.welcomePicture ?? fetchWelcomePicture,
    language: currentLocale,
    textOf: welcomeText,
    title: () => translate("welcome.title", { app: PRODUCT_NAME }),
  });

  // Export is built here, before the tree.

  const sidebar = createSidebarStore({
    listDir: (path) => services.files.listDir(path),
    pickFolder: () => services.files.pickFolder(),
    notify,
    ...(services.storage === undefined ? {} : { storage: services.storage }),
  });
  // The last folder comes back as the page loads, unless one is opened first.
  void restoreLastFolder(sidebar, services.lastFolder);

  /** The outline reads the headings of the editor a document is shown in. */
  function outlineEditorOf(id: string): OutlineEditor | null {
    if (!sourceMode.isSource(id)) return wysiwygOf(id);
    const source = sourceEditors.get(id);
    if (!source) return null;
    return {
      getHeadings: () => source.getHeadings(),
      currentHeadingIndex: () => source.currentHeadingIndex(),
      getActiveState: () => DEFAULT_ACTIVE_STATE,
      revealPos: (pos) => source.revealPos(pos),
    };
  }

  const outline = createOutline({
    activeEditor: () => {
      const id = documents.getState().activeId;
      return (id === null ? null : outlineEditorOf(id)) ?? undefined;
    },
    shown: () => {
      const { visible, tab } = sidebar.getState();
      return visible && tab === "outline";
    },
  });

  const treeFileOps = createTreeFileOps({
    tree: services.tree,
    confirmTrash: (name) => services.dialogs.confirmTrash(name),
    sidebar,
    documents,
    flows: documentFiles,
    recent: recentFiles,
    focusEditor: (id) => shownEditorOf(id)?.focus(),
    menu: services.treeMenu,
    notify,
  });

  /** Opens a document of the tree; a file that gave no tab may have gone, so the tree is listed again. */
  async function openFromTree(path: string): Promise<void> {
    await documentFiles.openPath(path);
    if (!documents.getState().findByPath(path)) await sidebar.getState().refresh();
  }

  const treeActions = {
    sidebar,
    documents,
    openFile: (path: string) => void openFromTree(path).catch(notifyError),
    showMenu: (target: TreeMenuTarget, at: { x: number; y: number }) => void treeFileOps.showTreeMenu(target, at),
    commitRename: (path: string, name: string, via: "enter" | "blur") => treeFileOps.commitRename(path, name, via),
    cancelRename: (path: string) => treeFileOps.cancelRename(path),
  };

  const search = composeSearch({
    documents,
    sidebar,
    search: (request) => services.search.search(request),
    editorOf: (id) => wysiwygOf(id) ?? undefined,
    shownEditorOf: (id) => shownEditorOf(id) ?? undefined,
    unsavedText: (id) => sourceMode.textOf(id),
    openPath: openFromTree,
    focusActive: () => focusActive(),
    isBlocked: services.isBlocked,
  });

  // The updater and the command catalogue with its format dispatcher are
  // built here by their own modules.

  // The View menu's switches and the content zoom. Every editor follows the
  // modes and the code-line-number switch through page-wide stores.
  const viewPrefs = createViewPrefs(services.storage === undefined ? {} : { storage: services.storage });
  mirrorViewPrefs(viewPrefs, { codeLineNumbers: codeLineNumbersFlag, viewModes: viewModeStore });
  const zoom = createZoomController({ prefs: viewPrefs, toasts });
  zoom.start();
  const viewToggle = createViewToggleRouter({ prefs: viewPrefs, zoom, isBlocked: services.isBlocked });
  const appearance = services.appearance ?? appearanceController;
  const skins: SkinService = services.skins ?? {
    store: skinController.store,
    set: (skin) => skinController.set(skin),
    list: () => SKINS.map((id) => ({ id, label: translate(SKIN_TABLE[id].label) })),
    openPanel: openSkinPanel,
  };
  exposeViewForAutomation({ appearance, skins, zoom });

  // The status corner's counts come from the editor that shows the active document.
  const wordCount = createWordCount({
    documents,
    prefs: viewPrefs.store,
    statsOf: (id) => shownEditorOf(id)?.textStats?.() ?? null,
  });
  const modeHints = createModeHints({
    prefs: viewPrefs.store,
    toasts,
    ...(services.storage === undefined ? {} : { storage: services.storage }),
  });

  // The card offering to become the default for Markdown files, and its menu item.
  const defaultApp = createDefaultAppController({
    service: services.defaultApp ?? defaultAppService,
    storage: services.storage === undefined ? pageStorage() : services.storage,
    toasts,
  });

  // The AI panel and AI tools (MCP) are built here by their own modules.

  exposeAiAccessForAutomation(() => {
    const id = documents.getState().activeId;
    return id === null ? null : targetOf(id);
  });

  const changePills = createChangePills();
  const liveReload = createLiveReloadController({
    store: documents,
    targetOf,
    watch: (list) => services.watch.watchDocs(list),
    onApplied: pillsForActive(documents, changePills),
    notify,
  });

  // The documents of a restart for an update; the updater hands in `restart`.
  const updateSession = createUpdateSession({
    store: documents,
    storage: () => (services.storage === undefined ? pageStorage() : services.storage),
    allowMarkdown: (path) => services.shell.allowMarkdown(path),
    openPath: (path) => documentFiles.openPath(path),
    notify,
  });
  const quitController = createQuitController({
    closeAll: () => documentFiles.closeAll(),
    forgetAll: () => assetController.forgetAll(),
    destroyWindow: () => services.window.destroy(),
    notify,
    recordSession: () => updateSession.recordSession(),
    // The documents are still in their tabs after the questions: they go, then the record brings them back.
    reopenBlank: () => {
      documentFiles.closeQuietly(documents.getState().docs.map((d) => d.id));
      if (documents.getState().docs.length === 0) documents.getState().newDoc();
      return updateSession.restore();
    },
  });
  const quitHandler = createQuitHandler({
    quitViaKey: () => services.shell.quitViaKey(),
    isVisible: () => services.window.isVisible(),
    showWindow: () => services.shell.showMainWindow(),
    hasUnsaved: () => documents.getState().docs.some(isDirty),
    quit: () => quitController.quit(),
    toasts,
  });

  // The formatting toolbar follows the active document's editor and runs its
  // commands on the editor that shows it.
  const toolbar = createToolbarPorts({
    documents,
    wysiwygOf,
    sourceOf: (id) => sourceEditors.get(id),
    focusActive: () => focusActive(),
    insertImage: (id) => assetController.insertImageFile(id),
    insertAttachment: (id) => assetController.insertAttachment(id),
    window: services.window,
    notifyError,
  });

  // The toolbar's brush button toggles it; its menus tell it when they are open.
  const formatPainter = createFormatPainter({
    activeId: () => documents.getState().activeId,
    onActiveChange: (listener) =>
      documents.subscribe((state, prev) => {
        if (state.activeId !== prev.activeId) listener();
      }),
    editorOf: (id) => wysiwygOf(id),
    paneOf: (id) => [...document.querySelectorAll<HTMLElement>(".editor-pane")].find((pane) => pane.dataset.docId === id) ?? null,
    menuOpen: () => toolbar.menuOpen(),
    isBlocked: services.isBlocked,
  });

  const clipboardCommands = createClipboardCommands({
    activeEditor: activeCommandEditor,
    clipboard: services.clipboard,
    isBlocked: services.isBlocked,
    notifyError,
  });

  // The command catalogue's entries from the menu bar, the toolbar, the context
  // menu and the page's key handler; Select All from the menu and Ctrl+A.
  const isPlainText = (id: string) => documents.getState().docs.find((d) => d.id === id)?.kind === "text";
  const formatDispatcher = createFormatDispatcher({
    activeId: () => documents.getState().activeId,
    commandEditor: (id) => {
      if (!sourceMode.isSource(id)) return wysiwygOf(id);
      const source = sourceEditors.get(id);
      return source ? sourceAdapter(source) : null;
    },
    isPlainText,
    isBlocked: services.isBlocked,
    clipboard: (op) => clipboardCommands.run(op),
    openLinkPanel: () => toolbar.requestLink(),
    insertImage: (id) => assetController.insertImageFile(id),
    notifyError,
  });
  const selectAllShortcut = createSelectAll({
    activeId: () => documents.getState().activeId,
    sourceEditor: (id) => (sourceMode.isSource(id) ? (sourceEditors.get(id) ?? null) : null),
    wysiwygEditor: (id) => wysiwygOf(id),
  });
  const pageKeys = createPageKeys({ dispatchKey: (id) => formatDispatcher.dispatchKey(id), selectAll: selectAllShortcut });

  /** Resizing a table over filled cells asks first. */
  const askTableLoss = (message: string) => services.dialogs.confirmDelete(message);

  /** The table menu acts on the active document's editor. */
  const tableMenuServices: TableMenuServices = {
    editor: {
      run: (command) => activeWysiwyg()?.run(command) ?? false,
      tableResizeLoss: (rows, cols) => activeWysiwyg()?.tableResizeLoss(rows, cols) ?? 0,
      focus: () => activeWysiwyg()?.focus(),
    },
    runEditAction: (action) => services.shell.editAction(action),
    reportError: notifyError,
  };

  // The editor context menus act like their menu-bar twins, on the active document.
  const contextMenuServices = createContextServices({
    activeId: () => documents.getState().activeId,
    focusActive: () => focusActive(),
    selectAll: selectAllShortcut,
    editAction: (action) => services.shell.editAction(action),
    dispatch: (id) => formatDispatcher.dispatch(id),
    openLinkPanel: () => toolbar.requestLink(),
    runOnEditor: (id, cmd) => wysiwygOf(id)?.run(cmd) ?? false,
    openLink: (id, href) => assetController.openLink(id, href),
    writeText: (text) => services.clipboard.writeText(text),
    reveal: (path) => treeFileOps.reveal(path),
    notifyError,
  });
  const sourceMenuServices: SourceMenuServices = {
    focus: (id) => sourceEditors.get(id)?.focus(),
    runEditAction: (action) => services.shell.editAction(action),
    selectAll: selectAllShortcut,
    reportError: notifyError,
  };

  function activeWysiwyg(): PaneEditor | null {
    const id = documents.getState().activeId;
    return id === null ? null : wysiwygOf(id);
  }

  /** Whether the application menu is installed; the page marks it for tests and tools that drive it. */
  const menuState = createStore<{ ready: boolean }>()(() => ({ ready: false }));

  function focusActive(): void {
    const id = documents.getState().activeId;
    if (id !== null) shownEditorOf(id)?.focus();
  }

  // Ctrl+/ from the View menu and the keyboard.
  const sourceToggle = createSourceModeToggle({
    controller: sourceMode,
    activeId: () => documents.getState().activeId,
    isBlocked: services.isBlocked,
    onEntered: () => modeHints.notify("source"),
  });

  const tabMenu = createTabMenu({
    documents,
    menu: services.tabMenu ?? nativeTabMenu,
    areaWidth: () => document.querySelector<HTMLElement>(".editor-area")?.clientWidth ?? 0,
    focusActive: () => focusActive(),
    notifyError,
    reveal: (path) => treeFileOps.reveal(path),
    copyPath: (path) => treeFileOps.copyPath(path),
    renameOpenFile: (path, name) => treeFileOps.renameOpenFile(path, name),
  });

  /**
   * A command of the menu, then the focus back in the active editor, unless
   * the user is typing a new name in the tree (taking the focus would commit
   * it half-typed) or stepping through the folder search's hits by key.
   */
  const command =
    <A extends unknown[]>(run: (...args: A) => unknown) =>
    async (...args: A) => {
      await run(...args);
      const focused = document.activeElement;
      if (focused?.closest(".tree-rename")) return;
      if (search.opener.holdsFocus() && focused?.closest(".folder-search")) return;
      focusActive();
    };

  const links = services.links ?? PRODUCT_LINKS;
  /** The block kind at the caret of the active document's WYSIWYG editor; none in source mode. */
  const activeBlockKind = (): BlockKind => {
    const { activeId, docs } = documents.getState();
    const doc = docs.find((d) => d.id === activeId);
    if (!doc || doc.kind !== "markdown" || doc.mode === "source") return null;
    return wysiwygOf(doc.id)?.getActiveState().blockKind ?? null;
  };
  const activeDocPath = () => {
    const { activeId, docs } = documents.getState();
    return docs.find((d) => d.id === activeId)?.path ?? null;
  };

  const menuHandlers: AppMenuOptions["handlers"] = {
    newDoc: command(() => documentFiles.newDoc()),
    openFile: command(() => documentFiles.openFile()),
    openRecent: command((path: string) => documentFiles.openRecent(path)),
    clearRecent: () => recentFiles.getState().clear(),
    save: command(() => documentFiles.saveActive()),
    saveAs: command(() => documentFiles.saveAsActive()),
    closeTab: command(() => documentFiles.closeActive()),
    openFolder: () => sidebar.getState().openFolder(),
    toggleSidebar: () => sidebar.getState().toggleVisible(),
    showFiles: () => sidebar.getState().show("files"),
    showOutline: () => sidebar.getState().show("outline"),
    find: (kind) => search.find.menu(kind),
    findInFolder: () => search.findInFolder(),
    revealInFinder: () => {
      const path = activeDocPath();
      return path ? treeFileOps.reveal(path) : undefined;
    },
    selectAllShortcut,
    formatAction: (id) => formatDispatcher.dispatch(id),
    blockKind: activeBlockKind,
    minimize: () => services.menuSystem?.minimize(),
    toggleFullScreen: () => toolbar.setFullScreen(!toolbar.fullScreen.getState().on),
    sendFeedback: async () => {
      const system = services.menuSystem;
      if (system) await system.openExternal(await feedbackMailLink(links.feedbackEmail, system));
    },
    openWebsite: () => services.menuSystem?.openExternal(links.website),
    about: () => services.menuSystem?.showAbout(),
    toggleSourceMode: () => sourceToggle.fromMenu(),
    closeSplit: command(() => documents.getState().closeSplit()),
    openWelcome: command(() => welcome.open({ automatic: false })),
    toggleView: (name) => viewToggle.toggleFromMenu(name),
    zoom: (command) => viewToggle.zoomFromMenu(command),
    setAppearance: (pref) => appearance.setPref(pref),
    setSkin: (skin) => skins.set(skin),
    openSkinPanel: () => skins.openPanel(),
    setDefaultApp: () => defaultApp.setDefault(),
    quit: () => quitHandler(),
  };

  /** The menu bar's items whose keys the page runs until the menu bar is installed. */
  const earlyMenuActions = earlyKeyActions(menuHandlers);

  /**
   * Ctrl+/ switches source mode; it never reaches the engines, and WebKitGTK
   * would take it for Select All. Ctrl+Tab and Ctrl+Shift+Tab move between
   * tabs, wrapping around. The clipboard entries' keys are taken before the
   * engine, which acts on Ctrl+Shift+V itself: one key press, one paste.
   */
  function onKeyDown(event: KeyboardEvent): void {
    if (services.isBlocked()) return;
    // F8, F9 and the zoom keys.
    if (viewToggle.onKeyDown(event)) return;
    if (isSourceModeKey(event)) {
      event.preventDefault();
      event.stopImmediatePropagation();
      sourceToggle.fromKey();
      return;
    }
    // Menu shortcuts WebKitGTK would take before the menu, and the clipboard entries.
    if (pageKeys.onKeyDown(event)) return;
    if (!menuState.getState().ready) {
      const early = earlyMenuKey(event);
      if (early) {
        event.preventDefault();
        event.stopPropagation();
        Promise.resolve(earlyMenuActions[early]()).catch(notifyError);
        return;
      }
    }
    // Also by the physical key: with Shift the key arrives as ISO_Left_Tab, which the page sees as "Unidentified".
    if ((event.key !== "Tab" && event.code !== "Tab") || !event.ctrlKey || event.altKey || event.metaKey) return;
    event.preventDefault();
    event.stopPropagation();
    documentFiles.cycleTab(event.shiftKey ? -1 : 1);
  }

  let launched = false;

  function start(): () => void {
    const cleanups: Array<() => void> = [];
    let stopped = false;
    const keep = (subscription: Promise<UnlistenFn>) => {
      subscription.then(
        (off) => (stopped ? off() : cleanups.push(off)),
        (err: unknown) => notifyError(err),
      );
    };

    // The first launch opens the welcome document in place of the empty one
    // every other start begins with (a file opened next replaces that), and
    // those other starts bring back the documents of a restart for an update.
    // Decided once per page load.
    if (!launched) {
      launched = true;
      const ensureOne = () => {
        if (documents.getState().docs.length === 0) documents.getState().newDoc();
      };
      // Without a storage a first launch cannot be told from any other.
      const storage = services.storage === undefined ? pageStorage() : services.storage;
      const welcoming = storage !== null && welcomeOnFirstLaunch(storage, () => welcome.open({ automatic: true }), ensureOne);
      if (!welcoming) {
        ensureOne();
        void updateSession.restore();
      }
    }

    cleanups.push(forwardToastEvents(toasts));
    cleanups.push(followWindowTitle(documents, (title) => services.window.setTitle(title), notify));

    // Website and Send Feedback… need an address and the system to open it with.
    const hasSystem = services.menuSystem !== undefined;
    const menuOptions: AppMenuOptions = {
      handlers: menuHandlers,
      onError: notifyError,
      isBlocked: services.isBlocked,
      initial: {
        appearance: appearance.store.getState().pref,
        view: viewChecksOf(viewPrefs.store.getState()),
        skin: skins.store.getState().skin,
      },
      skins: skins.list(),
      links: { website: links.website !== "" && hasSystem, feedback: links.feedbackEmail !== "" && hasSystem },
    };
    services.buildMenu(menuOptions).then((menu) => {
      if (stopped) return menu.dispose();
      cleanups.push(
        connectAppMenu(menu, {
          documents,
          recentFiles,
          viewPrefs: viewPrefs.store,
          skin: skins.store,
          inSourceMode: (id) => sourceMode.inSourceMode(id),
          blockKind: activeBlockKind,
          // The toolbar publishes the active editor's state once per frame, when it changed.
          onEditorState: (listener) => toolbar.activeState.subscribe(listener),
          fullScreen: toolbar.fullScreen,
          defaultApp: defaultApp.store,
          notifyError,
        }),
      );
      menuState.setState({ ready: true });
    }, notifyError);
    // Counts this launch (once per page) and asks whether the program is the default.
    void defaultApp.start();

    // Closing the window asks about unsaved documents, then ends the program:
    // a hidden window on a desktop without a dock would be a program the user
    // can no longer see. Focus changes, drag-and-drop onto the window, the
    // tree's "tree-changed" and the AI tools' events subscribe here, in this
    // order, with their controllers.
    keep(services.window.onCloseRequested(() => void quitController.quit()));
    keep(
      services.window.onFocusChanged((focused) => {
        if (!focused) return;
        sidebar.getState().refresh().catch(notifyError);
        // Another program may have taken the Markdown files meanwhile.
        void defaultApp.refresh();
      }),
    );
    // Files dropped onto the window go to the active document at the drop
    // point; the editor itself never takes a dropped file.
    keep(
      services.window.onDragDrop((event) => {
        if (event.type !== "drop" || services.isBlocked()) return;
        const target = documents.getState().activeId;
        void assetController.dropFiles(target, event.paths, event.position).catch(notifyError);
      }),
    );
    keep(services.watch.onDocChanged((change) => liveReload.receive(change)));
    keep(
      services.watch.onTreeChanged(
        createTreeRefresh({
          currentRoot: () => sidebar.getState().root,
          refresh: () => sidebar.getState().refresh(),
          markSearchStale: () => search.folderSearch.docsChanged(),
          notify,
        }),
      ),
    );
    keep(
      startOpenFiles({
        listen: (handler) => services.shell.onOpenFiles(handler),
        take: () => services.shell.takeOpenedFiles(),
        open: (path) => documentFiles.openPath(path),
        notify,
      }),
    );

    window.addEventListener("keydown", onKeyDown, true);
    cleanups.push(() => window.removeEventListener("keydown", onKeyDown, true));
    // Edit → Undo and Redo act on the source text while a document is shown as source.
    const onBeforeInput = sourceHistoryListener({
      inSourceMode: (id) => sourceMode.inSourceMode(id),
      activeId: () => documents.getState().activeId,
      sourceEditor: (id) => sourceEditors.get(id) ?? null,
    });
    window.addEventListener("beforeinput", onBeforeInput, true);
    cleanups.push(() => window.removeEventListener("beforeinput", onBeforeInput, true));

    cleanups.push(liveReload.start());
    cleanups.push(tabMenu.start());
    cleanups.push(closeMenusOnDocumentChange(documents, [closeEditorMenu, closeSourceMenu]));
    cleanups.push(startSidebarSync({ sidebar, tree: services.tree, lastFolder: services.lastFolder, notify }));
    cleanups.push(treeFileOps.start());
    cleanups.push(search.start());
    // The outline follows the active document, its editor becoming ready, and
    // the outline coming into view; edits and scrolling ask through the panes.
    cleanups.push(documents.subscribe(() => outline.request()));
    cleanups.push(
      sidebar.subscribe((state, prev) => {
        if (state.tab !== prev.tab || state.visible !== prev.visible) outline.request();
      }),
    );
    const onScroll = () => outline.request();
    window.addEventListener("scroll", onScroll, true);
    cleanups.push(() => window.removeEventListener("scroll", onScroll, true));
    cleanups.push(formatPainter.start(window));
    cleanups.push(wordCount.start());
    cleanups.push(modeHints.start());
    cleanups.push(toolbar.start());
    // The pills of a closed document go with it: they hold on to its editor.
    // So does its gate of held web images: reopened, it starts with none held.
    cleanups.push(
      documents.subscribe((state, prev) => {
        if (state.docs === prev.docs) return;
        const open = new Set(state.docs.map((d) => d.id));
        for (const d of prev.docs) if (!open.has(d.id)) changePills.forget(d.id);
        remoteImages.retain(open);
      }),
    );

    return () => {
      stopped = true;
      for (const cleanup of cleanups.reverse()) cleanup();
    };
  }

  return {
    documents,
    wysiwygEditors,
    sourceEditors,
    loadSourceEditor,
    sourceMode: {
      ...sourceMode,
      // An editor settled in after a mode switch: the open find bar searches it.
      settle: (id: string) => {
        sourceMode.settle(id);
        search.find.editorReady(id);
      },
    },
    sourceToggle,
    viewPrefs,
    zoom,
    tabMenu,
    toasts,
    recentFiles,
    documentFiles,
    assetController,
    welcome,
    remoteImages,
    assetOptions,
    askTableLoss,
    tableMenuServices,
    contextMenuServices,
    sourceMenuServices,
    changePills,
    liveReload,
    quitController,
    quitHandler,
    menuState,
    defaultApp,
    /** Runs a catalogue entry (toolbar, context menu); `dispatchKey` for a key handler of the page. */
    formatDispatcher,
    selectAllShortcut,
    formatPainter,
    toolbar,
    sidebar,
    // The editors report every state change here: the toolbar reads it too.
    outline: {
      ...outline,
      request: () => {
        outline.request();
        toolbar.request();
      },
    },
    treeFileOps,
    treeActions,
    find: search.find,
    searchUi: search.searchUi,
    /** An edit in a document's editor. */
    edited: (id: string) => {
      search.edited(id);
      wordCount.changed(id);
    },
    wordCount,
    createEditor: services.createEditor,
    isBlocked: services.isBlocked,
    notify,
    focusActive,
    start,
  };
}
