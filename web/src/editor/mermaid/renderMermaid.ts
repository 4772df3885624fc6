// Drawing a diagram to SVG markup. Mermaid builds its drawing in temporary
// elements of the page, so renders go through one queue and never overlap;
// each is configured afresh, so a theme or a diagram's directives never
// carry over to the next.

import type { Theme } from "../../appearance/theme";
import type { MermaidApi } from "./loadMermaid";
import { loadMermaid } from "./loadMermaid";
import { mermaidTheme } from "./mermaidTheme";
import { sanitizeSvg } from "./sanitize";
import { centreTimelineLabels } from "./timeline";

export type DiagramRenderer = (source: string, theme?: Theme) => Promise<string>;

export const MERMAID_ID_PREFIX = "quelnor-mermaid-";

/** Renders of the page: element ids stay unique whichever renderer made them. */
let renders = 0;

/** Whatever Mermaid left in the page for the render `id`. */
function removeLeftovers(doc: Document, id: string): void {
  for (const element of doc.querySelectorAll(`[id="${id}"], [id="d${id}"]`)) element.remove();
}

/** A renderer with its own queue, drawing with the Mermaid `load` gives. */
export function mermaidRenderer(load: () => Promise<MermaidApi> = loadMermaid, doc: Document = document): DiagramRenderer {
  let queue: Promise<unknown> = Promise.resolve();
  return (source, theme = "light") => {
    const run = async (): Promise<string> => {
      const mermaid = await load();
      mermaid.initialize(mermaidTheme(theme));
      const id = `${MERMAID_ID_PREFIX}${++renders}`;
      let svg: string;
      try {
        ({ svg } = await mermaid.render(id, source));
      } finally {
        removeLeftovers(doc, id);
      }
      return centreTimelineLabels(sanitizeSvg(svg), doc);
    };
    const result = queue.then(run);
    queue = result.catch(() => undefined);
    return result;
  };
}

/** Draws `source` in `theme` (light unless asked): cleaned SVG markup, or a rejection with Mermaid's error. */
export const renderMermaid: DiagramRenderer = mermaidRenderer();
