import { invoke } from "./bridge";

/** What the framework knows about the application itself. */
export const appInfo = {
  version: () => invoke<string>("plugin:app|version"),
  name: () => invoke<string>("plugin:app|name"),
  identifier: () => invoke<string>("plugin:app|identifier"),
};
