// The window's one composed application, built when the main module loads.
import { docFiles } from "../documents/docFiles";
import { sharedDialogs } from "../documents/sharedDialogs";
import { createWatchService } from "../ipc/watch";
import { appWindow } from "../ipc/window";
import { createEditor } from "../editor";
import { buildAppMenu } from "../menu/appMenu";
import { toastStore } from "../toast/toastStore";
import { overlayOpen } from "../viewer/viewerStore";
import { composeApp } from "./compose";
import { shellService } from "./shellService";

export const appRoot = composeApp({
  files: docFiles,
  dialogs: sharedDialogs,
  shell: shellService,
  window: appWindow,
  watch: createWatchService(),
  toasts: toastStore,
  createEditor,
  buildMenu: buildAppMenu,
  isBlocked: overlayOpen,
});
