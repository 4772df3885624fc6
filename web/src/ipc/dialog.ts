// The framework's dialogs. A path the user picks is granted to the fs scope
// by the native side, so it can be read right after.
import { invokePlugin } from "./bridge";

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenOptions {
  title?: string;
  multiple?: boolean;
  directory?: boolean;
  /** With `directory`: grant the folder's whole subtree, not just its entries. */
  recursive?: boolean;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export interface SaveOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export type MessageKind = "info" | "warning" | "error";

export interface MessageOptions {
  title?: string;
  kind?: MessageKind;
  /** Button labels, the first one the default. */
  buttons: string[];
}

export const dialogPlugin = {
  /** One path, several (with `multiple`), or null when cancelled. */
  open: (options: OpenOptions = {}) => invokePlugin<string | string[] | null>("plugin:dialog|open", { ...options }),
  save: (options: SaveOptions = {}) => invokePlugin<string | null>("plugin:dialog|save", { ...options }),
  /** The label of the button chosen, or null when the dialog was closed without a choice. */
  message: (message: string, options: MessageOptions) =>
    invokePlugin<string | null>("plugin:dialog|message", {
      title: options.title,
      message,
      kind: options.kind ?? "info",
      buttons: options.buttons,
    }),
  /** A two-button question: true only when the first button was chosen. */
  ask: async (message: string, options: { title?: string; kind?: MessageKind; okLabel: string; cancelLabel: string }): Promise<boolean> => {
    const answer = await dialogPlugin.message(message, {
      title: options.title,
      kind: options.kind ?? "warning",
      buttons: [options.okLabel, options.cancelLabel],
    });
    return answer === options.okLabel;
  },
};
