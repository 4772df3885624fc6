import { invokePlugin } from "./bridge";

/** What the framework knows about the application itself. */
export const appInfo = {
  version: () => invokePlugin<string>("plugin:app|version"),
  name: () => invokePlugin<string>("plugin:app|name"),
  identifier: () => invokePlugin<string>("plugin:app|identifier"),
  /** Opens the About dialog over the main window (name, version, icon); brought forward when already open. */
  showAbout: () => invokePlugin<null>("plugin:app|show_about"),
};
