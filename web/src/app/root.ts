// The window's one composed application, built when the main module loads.
import { docFiles } from "../documents/docFiles";
import { sharedDialogs } from "../documents/sharedDialogs";
import { assetService, checkImageRoot } from "../ipc/assets";
import { clipboardService } from "../ipc/clipboard";
import { searchService } from "../ipc/search";
import { lastFolderService, treeService } from "../ipc/tree";
import { createWatchService } from "../ipc/watch";
import { appWindow } from "../ipc/window";
import { wikiService } from "../ipc/wiki";
import { createEditor } from "../editor";
import { buildAppMenu } from "../menu/appMenu";
import { nativeTreeMenu } from "../sidebar/fileOps";
import { toastStore } from "../toast/toastStore";
import { overlayOpen } from "../viewer/viewerStore";
import { composeApp } from "./compose";
import { menuSystemService } from "./menuSystem";
import { shellService } from "./shellService";

export const appRoot = composeApp({
  files: docFiles,
  dialogs: sharedDialogs,
  shell: shellService,
  tree: treeService,
  lastFolder: lastFolderService,
  search: searchService,
  treeMenu: nativeTreeMenu,
  window: appWindow,
  assets: { ...assetService, checkImageRoot },
  wiki: wikiService,
  clipboard: clipboardService,
  watch: createWatchService(),
  toasts: toastStore,
  createEditor,
  // A chunk of its own: only documents shown as source text need it.
  loadSourceEditor: () => import("../source/createSourceEditor").then((module) => module.createSourceEditor),
  buildMenu: buildAppMenu,
  menuSystem: menuSystemService,
  isBlocked: overlayOpen,
});
