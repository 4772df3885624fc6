// The image views as editor plugins: the views of Markdown and HTML images,
// Enter on a selected image, and the refresh of every picture when the
// document's folder, its image root or the remote-image gate changes.

import type { EditorView, NodeView, NodeViewConstructor } from "@milkdown/kit/prose/view";
import { NodeSelection, Plugin, PluginKey } from "@milkdown/kit/prose/state";
import { $prose } from "@milkdown/kit/utils";
import type { ImageMenuTarget } from "../../contextMenu/editorEntries";
import type { PluginFactory, PluginHost } from "../factory/plugins";
import { htmlNodeView, ImageViews, MarkdownImageView } from "./imageViews";

const registries = new WeakMap<PluginHost, ImageViews>();
const byEditor = new WeakMap<EditorView, ImageViews>();

/** The image views of one editor; every slot of the editor shares them. */
function viewsOf(host: PluginHost): ImageViews {
  let views = registries.get(host);
  if (!views) {
    const options = host.editorOptions();
    views = new ImageViews({
      docPath: () => host.docPath(),
      imageRoot: () => host.imageRoot(),
      imageUrl: options.imageUrl ?? null,
      gate: options.remoteImages ?? null,
    });
    registries.set(host, views);
  }
  return views;
}

/** What the context menu gets for an image at `target` in the editor, or null when there is none. */
export function imageMenuTargetAt(view: EditorView, target: EventTarget | null): ImageMenuTarget | null {
  const picture = byEditor.get(view)?.viewAt(target instanceof Node ? target : null);
  return picture ? picture.menuTarget(target) : null;
}

/** The picture under `target`: its menu target and the position of the node its view draws. */
export function imageNodeAt(view: EditorView, target: EventTarget | null): { menu: ImageMenuTarget; pos: number | null } | null {
  const picture = byEditor.get(view)?.viewAt(target instanceof Node ? target : null);
  const menu = picture?.menuTarget(target);
  if (!picture || !menu) return null;
  let pos: number | null = null;
  try {
    const at = view.posAtDOM(picture.dom, 0);
    if (view.nodeDOM(at) === picture.dom) pos = at;
  } catch {
    pos = null;
  }
  return { menu, pos };
}

/** The local file the picture of the node at `pos` shows, or null. */
export function localImagePathAt(view: EditorView, pos: number): string | null {
  return imageMenuTargetAt(view, view.nodeDOM(pos))?.localPath ?? null;
}

export const imageViewsKey = new PluginKey("quelnor-image-views");

function imageViewsPlugin(host: PluginHost): Plugin {
  const views = viewsOf(host);
  const image: NodeViewConstructor = (node, view, getPos) => new MarkdownImageView(node, view, getPos, views);
  return new Plugin({
    key: imageViewsKey,
    props: { nodeViews: { image } },
    view: (editorView) => {
      byEditor.set(editorView, views);
      const refresh = () => views.refreshAll();
      const stopInvalidated = host.onImagesInvalidated(refresh);
      const stopGate = host.editorOptions().remoteImages?.subscribe(refresh);
      return {
        update: (view, previous) => {
          if (view.state.doc !== previous.doc) views.documentChanged();
        },
        destroy: () => {
          stopInvalidated();
          stopGate?.();
          byEditor.delete(editorView);
        },
      };
    },
  });
}

function htmlImageViewsPlugin(host: PluginHost): Plugin {
  const views = viewsOf(host);
  // Without a view of its own an html node is drawn by its type (its raw text).
  const html: NodeViewConstructor = (node, view, getPos) => htmlNodeView(node, view, getPos, views) as NodeView;
  return new Plugin({ props: { nodeViews: { html } } });
}

/** Enter on a selected image opens its source field. */
function imageEnterKeyPlugin(host: PluginHost): Plugin {
  return new Plugin({
    props: {
      handleKeyDown(view, event) {
        if (event.key !== "Enter" || event.shiftKey || event.ctrlKey || event.altKey || event.metaKey) return false;
        if (event.isComposing || view.composing) return false;
        const selection = view.state.selection;
        if (!(selection instanceof NodeSelection)) return false;
        const picture = registries.get(host)?.viewAt(view.nodeDOM(selection.from));
        if (!picture) return false;
        picture.openField();
        return true;
      },
    },
  });
}

export const imageViewPlugins: PluginFactory = (host) => [$prose(() => imageViewsPlugin(host))];
export const htmlImageViewPlugins: PluginFactory = (host) => [$prose(() => htmlImageViewsPlugin(host))];
export const imageEnterKeyPlugins: PluginFactory = (host) => [$prose(() => imageEnterKeyPlugin(host))];
