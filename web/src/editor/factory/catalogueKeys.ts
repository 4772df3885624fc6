// The command catalogue's keys inside the editor.
import type { PluginFactory } from "./plugins";

export const catalogueKeyPlugins: PluginFactory = () => [];
