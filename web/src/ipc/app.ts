import { invokePlugin } from "./bridge";

/** What the framework knows about the application itself. */
export const appInfo = {
  version: () => invokePlugin<string>("plugin:app|version"),
  name: () => invokePlugin<string>("plugin:app|name"),
  identifier: () => invokePlugin<string>("plugin:app|identifier"),
};
