// The slash menu: "/" at the start of an empty paragraph, or after a blank,
// opens a filtered list of block insertions that the host draws.
import type { PluginFactory } from "../factory/plugins";

export const slashMenuPlugins: PluginFactory = () => [];
