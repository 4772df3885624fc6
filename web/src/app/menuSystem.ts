// The Window and Help menus' side of the system: minimizing the window, the
// About dialog, the browser for the web site and the mail program for
// feedback, and the facts a feedback mail carries.
import { appInfo } from "../ipc/app";
import { assetService } from "../ipc/assets";
import { invoke } from "../ipc/bridge";
import { appWindow } from "../ipc/window";
import type { MenuSystemService } from "./compose";

export const menuSystemService: MenuSystemService = {
  minimize: () => appWindow.minimize(),
  showAbout: () => appInfo.showAbout(),
  openExternal: (url) => assetService.openExternal(url),
  version: () => appInfo.version(),
  systemInfo: () => invoke("system_info"),
};
