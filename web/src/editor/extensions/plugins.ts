// The editor plugins of wiki links, task items, callouts, the table of
// contents, footnotes and the inline-math preview, one factory per plugin slot.

import { $prose } from "@milkdown/kit/utils";
import type { PluginFactory } from "../factory/plugins";
import { calloutsPlugin } from "./callouts";
import { footnoteNumberingPlugin, footnoteViewsPlugin } from "./footnotes";
import { mathPreviewPlugin } from "./mathPreview";
import { taskCheckboxPlugin, taskEnterPlugin } from "./taskItems";
import { tocCountPlugin, tocViewPlugin } from "./toc";
import { wikiLinksPlugin } from "./wikiLinks";
import "./extensions.css";

export const wikiLinkPlugins: PluginFactory = () => [$prose(() => wikiLinksPlugin())];

export const taskCheckboxPlugins: PluginFactory = () => [$prose(() => taskCheckboxPlugin())];

export const taskEnterPlugins: PluginFactory = () => [$prose(() => taskEnterPlugin())];

export const calloutPlugins: PluginFactory = () => [$prose(() => calloutsPlugin())];

export const tocPlugins: PluginFactory = (host) => [
  $prose(() => tocCountPlugin()),
  $prose(() => tocViewPlugin((pos) => host.revealPos(pos))),
];

export const footnotePlugins: PluginFactory = () => [$prose(() => footnoteNumberingPlugin()), $prose(() => footnoteViewsPlugin())];

export const inlineMathPreviewPlugins: PluginFactory = () => [$prose(() => mathPreviewPlugin())];
