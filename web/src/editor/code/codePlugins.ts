// Code blocks as editor plugins: the highlighting, and the block views drawn
// through the block window (a view of their own in `nodeViews` would take
// top-level code blocks out of the window).

import { $prose } from "@milkdown/kit/utils";
import type { PluginFactory } from "../factory/plugins";
import { windowedNodeViews } from "../factory/blockWindow";
import { CodeBlockView } from "./codeBlockView";
import { codeHighlightPlugin } from "./highlight";
import "./code.css";

export const codeHighlightPlugins: PluginFactory = () => [$prose(() => codeHighlightPlugin())];

export const codeViewPlugins: PluginFactory = (host) => [
  $prose(() =>
    windowedNodeViews({
      code_block: (node, view, getPos) => new CodeBlockView(node, view, getPos, { gate: host.editorOptions().remoteImages ?? null }),
    }),
  ),
];
