// The "off" bundle's code plugins: no highlighting and no block views, so
// code blocks are drawn by the schema as plain pre elements. The names are
// those of web/src/editor/code/codePlugins.ts (build.mjs checks them).

import type { PluginFactory } from '../../../web/src/editor/factory/plugins';
// The same style sheet as the shipped editor, so only the views differ.
import '../../../web/src/editor/code/code.css';

export const codeHighlightPlugins: PluginFactory = () => [];

export const codeViewPlugins: PluginFactory = () => [];
