// Opening links with Ctrl+click. A plain click on a link only places the
// caret; with Control held a single click opens the link or wiki link under
// the pointer through the host, which decides what opening means (and
// refuses schemes such as "javascript:"). The page itself never follows a
// link: every click on one is prevented, middle clicks too.
//
// ProseMirror takes Ctrl+click as "select the clicked node" on this
// platform, so the press is taken first: on a link, a wiki link or a
// picture it is prevented, and the caret stays where it was.
//
// While Control is held the editor carries "cmd-held", which gives links a
// pointer cursor.
import { Plugin, PluginKey } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { $prose } from "@milkdown/kit/utils";
import type { PluginFactory, PluginHost } from "../factory/plugins";
import "./links.css";

export const CMD_HELD = "cmd-held";

/** The command modifier on this platform. */
const held = (event: MouseEvent | KeyboardEvent): boolean => event.ctrlKey;

/** The link element under `target` inside the editor, if any. */
function linkElementAt(view: EditorView, target: EventTarget | null): HTMLAnchorElement | null {
  if (!(target instanceof Element)) return null;
  const link = target.closest("a[href]");
  return link instanceof HTMLAnchorElement && view.dom.contains(link) ? link : null;
}

/** A picture drawn by an image view, outside its source field and not inside a link. */
function isPicture(view: EditorView, target: EventTarget | null): boolean {
  if (!(target instanceof Element) || !view.dom.contains(target)) return false;
  const node = target.closest(".image-node");
  return node !== null && target.closest(".image-source") === null && target.closest("a[href]") === null;
}

/** The document position under a pointer event, or null. */
function posAt(view: EditorView, event: MouseEvent): number | null {
  try {
    return view.posAtCoords({ left: event.clientX, top: event.clientY })?.pos ?? null;
  } catch {
    return null;
  }
}

/** The target of the wiki-link decoration under `target`, or null. */
export function wikiTargetOf(view: EditorView, target: EventTarget | null): string | null {
  if (!(target instanceof Element)) return null;
  const piece = target.closest("[data-wiki]");
  return piece && view.dom.contains(piece) ? piece.getAttribute("data-wiki") : null;
}

/** The href of the link mark at `pos`, else of the element. */
function hrefAt(view: EditorView, pos: number | null, element: HTMLAnchorElement): string {
  if (pos !== null) {
    const $pos = view.state.doc.resolve(pos);
    const inside = $pos.parent.inlineContent ? [...$pos.marks(), ...($pos.nodeAfter?.marks ?? [])] : [];
    const mark = inside.find((m) => m.type.name === "link");
    if (mark && typeof mark.attrs.href === "string") return mark.attrs.href;
  }
  return element.getAttribute("href") ?? "";
}

export function linkClickPlugin(host: PluginHost): Plugin {
  let view: EditorView | null = null;
  const setHeld = (on: boolean) => view?.dom.classList.toggle(CMD_HELD, on);
  const onKey = (event: KeyboardEvent) => {
    if (event.key === "Control") setHeld(event.type === "keydown");
  };
  const onBlur = () => setHeld(false);

  return new Plugin({
    key: new PluginKey("quelnor-link-click"),
    view(editorView) {
      view = editorView;
      const win = editorView.dom.ownerDocument.defaultView ?? window;
      win.addEventListener("keydown", onKey, true);
      win.addEventListener("keyup", onKey, true);
      win.addEventListener("blur", onBlur);
      return {
        destroy() {
          win.removeEventListener("keydown", onKey, true);
          win.removeEventListener("keyup", onKey, true);
          win.removeEventListener("blur", onBlur);
          view = null;
        },
      };
    },
    props: {
      handleDOMEvents: {
        mousemove(editorView, event) {
          editorView.dom.classList.toggle(CMD_HELD, held(event));
          return false;
        },
        mousedown(editorView, event) {
          if (event.button !== 0 || !held(event)) return false;
          const onLink = linkElementAt(editorView, event.target) !== null;
          const onWiki = !onLink && wikiTargetOf(editorView, event.target) !== null;
          if (!onLink && !onWiki && !isPicture(editorView, event.target)) return false;
          event.preventDefault();
          return true;
        },
        click(editorView, event) {
          if (event.button !== 0) return false;
          const link = linkElementAt(editorView, event.target);
          const single = event.detail <= 1;
          if (link) {
            event.preventDefault();
            if (held(event) && single) {
              const href = hrefAt(editorView, posAt(editorView, event), link);
              host.editorOptions().onOpenLink?.(href);
            }
            return held(event);
          }
          if (!held(event) || !single) return false;
          const target = wikiTargetOf(editorView, event.target);
          if (target === null) return false;
          event.preventDefault();
          host.editorOptions().onOpenWikiLink?.(target);
          return true;
        },
        auxclick(editorView, event) {
          if (event.button !== 1 || !linkElementAt(editorView, event.target)) return false;
          event.preventDefault();
          return true;
        },
      },
    },
  });
}

export const linkClickPlugins: PluginFactory = (host) => [$prose(() => linkClickPlugin(host))];
