// Pasting pictures: image data on the clipboard goes to the host, which
// stores it beside the document and inserts it; a web page fragment (text,
// tables, several pictures) is pasted as usual. Files dragged in from outside
// are never taken by the editable content itself: the window's drop event
// brings their paths to the host, so a drop inserts once.
//
// WebKitGTK's paste event carries no image files: with a picture alone on
// the clipboard it shows no types, beside HTML only the HTML. And every look
// at the event's clipboard data, or a read through the clipboard API, makes
// WebKitGTK read and decode the whole picture while the window waits: 1.5 s
// for the event's data and 0.7 s for the read with a 20 MB picture. So where
// the host reads the clipboard itself (`clipboardImages`), every paste is
// taken over without a look at the event: the host says whether there is a
// picture (and the HTML beside it); a picture is stored and inserted by the
// host (unless it is one this editor copied itself, see imageCopy.ts), anything else goes to the system's own paste once more, whose paste
// event is left to the normal paste. A paste event made by a script is
// decided from its own data as below.
//
// Without such a host the event decides: its image files, or, when it shows
// nothing but could hold a picture, the clipboard API's read; with no
// picture after all, the event's own HTML or text is pasted as the default
// would have.
import { Plugin, PluginKey } from "@milkdown/kit/prose/state";
import type { EditorState } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { $prose } from "@milkdown/kit/utils";
import type { PluginFactory, PluginHost } from "../factory/plugins";
import type { ClipboardImages } from "../factory/types";
import { pasteCopiedImage } from "./imageCopy";

/** Elements that never count as content of pasted HTML. */
const IGNORED = "meta, style, script, title, link";
/** Elements that make pasted HTML more than a picture. */
const CONTENT = "table, hr, video, audio, iframe, object, embed, svg, canvas, input";

/**
 * Whether pasted HTML is "rich", that is more than one picture: besides
 * meta, style, script, title and link elements, more than one image, or
 * with its one image taken away any non-blank text or a table, rule, video,
 * audio, frame, object, embed, svg, canvas or input. Parsed in a document
 * of its own, where nothing loads.
 */
export function isRichHtml(html: string): boolean {
  if (html.trim() === "") return false;
  const doc = new DOMParser().parseFromString(html, "text/html");
  for (const el of doc.querySelectorAll(IGNORED)) el.remove();
  const images = doc.querySelectorAll("img");
  if (images.length > 1) return true;
  images[0]?.remove();
  if (/\S/.test(doc.documentElement.textContent ?? "")) return true;
  return doc.querySelector(CONTENT) !== null;
}

const isImageType = (type: string) => type.toLowerCase().startsWith("image/");

/** The clipboard's files of an image type, else its items of kind file with an image type. */
export function pastedImageFiles(data: DataTransfer): File[] {
  const files = Array.from(data.files ?? []).filter((f) => isImageType(f.type));
  if (files.length > 0) return files;
  const fromItems: File[] = [];
  for (const item of Array.from(data.items ?? [])) {
    if (item.kind !== "file" || !isImageType(item.type)) continue;
    const file = item.getAsFile();
    if (file) fromItems.push(file);
  }
  return fromItems;
}

/** What a paste event shows, read while it is dispatched. */
export interface PastedData {
  types: readonly string[];
  files: File[];
  html: string;
  text: string;
}

export function pastedDataOf(data: DataTransfer): PastedData {
  return {
    types: Array.from(data.types ?? []),
    files: pastedImageFiles(data),
    html: data.getData("text/html"),
    text: data.getData("text/plain"),
  };
}

/**
 * What to do with a paste: take its image files, take it over and read the
 * picture from the clipboard (the event shows nothing but a picture could be
 * there: no types, a picture's type, or HTML that is no more than a picture
 * with no plain text beside it), or leave it to the normal paste.
 */
export type PasteDecision = { take: "files"; files: File[] } | { take: "read" } | { take: "none" };

export function decideImagePaste(data: PastedData): PasteDecision {
  if (isRichHtml(data.html)) return { take: "none" };
  if (data.files.length > 0) return { take: "files", files: data.files };
  if (data.types.some((t) => t === "Files" || isImageType(t))) return { take: "read" };
  if (data.text === "") return { take: "read" };
  return { take: "none" };
}

/** The pictures on the system clipboard, one per clipboard item that has one; [] when it cannot be read. */
export async function readClipboardImages(clipboard: Pick<Clipboard, "read"> | undefined): Promise<File[]> {
  if (!clipboard?.read) return [];
  const items = await clipboard.read();
  const files: File[] = [];
  for (const item of items) {
    const type = item.types.find((t) => t.toLowerCase() === "image/png") ?? item.types.find(isImageType);
    if (!type) continue;
    const blob = await item.getType(type);
    files.push(blob instanceof File ? blob : new File([blob], "image", { type: blob.type || type }));
  }
  return files;
}

function inCodeBlock(state: EditorState): boolean {
  const $from = state.selection.$from;
  for (let d = $from.depth; d > 0; d--) if ($from.node(d).type.name === "code_block") return true;
  return false;
}

/** Files dragged in from outside the page, as far as a drag shows before the drop: a file list. */
export function showsFiles(event: DragEvent): boolean {
  return Array.from(event.dataTransfer?.types ?? []).includes("Files");
}

/**
 * Dropped files: a file list, or (as WebKitGTK hands over a file manager's
 * drag) a URI list of local files, which WebKitGTK shows the page as an empty
 * list; a list of web addresses is an ordinary drop.
 */
export function dropsFiles(event: DragEvent): boolean {
  if (showsFiles(event)) return true;
  const data = event.dataTransfer;
  if (!data || !Array.from(data.types ?? []).includes("text/uri-list")) return false;
  const uris = data.getData("text/uri-list");
  return uris.trim() === "" || uris.split(/\r?\n/).some((line) => /^file:/i.test(line.trim()));
}

export interface ImagePasteDeps {
  host: PluginHost;
  /** The system clipboard; the page's own by default. */
  clipboard?: () => Pick<Clipboard, "read"> | undefined;
}

export const imagePasteKey = new PluginKey("quelnor-image-paste");

/** Whether a paste event is the system's own; one made by a script is not. (An object, so tests can stand in for the engine.) */
export const pasteOrigin = { isSystem: (event: ClipboardEvent): boolean => event.isTrusted };

/** How long a paste handed back to the system may take to arrive as a paste event. */
const PASTE_AS_USUAL_MS = 2_000;

/**
 * The system's paste events of one editor, taken over for a host that reads
 * the clipboard itself (`clipboardImages`): the host says whether a picture
 * is there; one that is not part of a page fragment goes to `picture`,
 * anything else back to the system's own paste, whose paste event the
 * editor then leaves to its normal paste.
 */
export class HostPaste {
  /** Until when the next paste event is the system's own paste asked for by `takeOver`. */
  private asUsualUntil = 0;

  /** Whether this paste event is the one handed back to the system; either way the wait for it ends. */
  handedBack(): boolean {
    if (this.asUsualUntil <= 0) return false;
    const asUsual = performance.now() <= this.asUsualUntil;
    this.asUsualUntil = 0;
    return asUsual;
  }

  /** Asks the host about the clipboard; nothing more once `alive` says the editor is gone. */
  async takeOver(port: ClipboardImages, alive: () => boolean, picture: () => Promise<void> | void): Promise<void> {
    let probe: { image: boolean; html: string | null } = { image: false, html: null };
    try {
      probe = await port.probe();
    } catch (error) {
      console.warn("[Quelnor] Could not look at the clipboard", error);
    }
    if (!alive()) return;
    if (probe.image && !isRichHtml(probe.html ?? "")) {
      await picture();
      return;
    }
    this.asUsualUntil = performance.now() + PASTE_AS_USUAL_MS;
    try {
      await port.pasteAsUsual();
    } catch (error) {
      this.asUsualUntil = 0;
      console.warn("[Quelnor] Could not paste", error);
    }
  }
}

export function imagePastePlugin({ host, clipboard = () => navigator.clipboard }: ImagePasteDeps): Plugin {
  /** The picture this editor copied itself goes back as its node; any other is imported. */
  const importUnlessCopied = async (view: EditorView, onPasteImages: (files: File[]) => void, files: File[]): Promise<void> => {
    const copied = pasteCopiedImage(host, view);
    if (copied && ((await copied) || !host.alive() || view.isDestroyed)) return;
    onPasteImages(files);
  };

  /** Reads the picture after the paste was taken over; without one, pastes what the event held. */
  const readAndPaste = async (view: EditorView, onPasteImages: (files: File[]) => void, data: PastedData): Promise<void> => {
    let files: File[] = [];
    try {
      files = await readClipboardImages(clipboard());
    } catch (error) {
      console.warn("[Quelnor] Could not read the picture on the clipboard", error);
    }
    if (!host.alive() || view.isDestroyed) return;
    if (files.length > 0) {
      await importUnlessCopied(view, onPasteImages, files);
      return;
    }
    if (data.html !== "") view.pasteHTML(data.html);
    else if (data.text !== "") view.pasteText(data.text);
  };

  const hostPaste = new HostPaste();

  /** A paste taken over for the host: its picture through the host (unless this editor copied it), anything else pasted as usual. */
  const throughHost = (view: EditorView, port: ClipboardImages): Promise<void> =>
    hostPaste.takeOver(
      port,
      () => host.alive() && !view.isDestroyed,
      async () => {
        const copied = pasteCopiedImage(host, view);
        if (copied && ((await copied) || !host.alive() || view.isDestroyed)) return;
        port.pasteImage();
      },
    );

  return new Plugin({
    key: imagePasteKey,
    props: {
      handleDOMEvents: {
        paste(view, event) {
          if (hostPaste.handedBack()) return false;
          if (!view.editable || inCodeBlock(view.state)) return false;
          const port = host.editorOptions().clipboardImages;
          // The system's own paste event: not even its list of files may be looked at.
          if (port && pasteOrigin.isSystem(event)) {
            event.preventDefault();
            void throughHost(view, port);
            return true;
          }
          const onPasteImages = host.editorOptions().onPasteImages;
          const clipboardData = event.clipboardData;
          if (!onPasteImages || !clipboardData) return false;
          const data = pastedDataOf(clipboardData);
          const decision = decideImagePaste(data);
          if (decision.take === "none") return false;
          event.preventDefault();
          if (decision.take === "files") void importUnlessCopied(view, onPasteImages, decision.files);
          else void readAndPaste(view, onPasteImages, data);
          return true;
        },
        dragover(_view, event) {
          if (!showsFiles(event)) return false;
          event.preventDefault();
          return true;
        },
        drop(_view, event) {
          if (!dropsFiles(event)) return false;
          event.preventDefault();
          return true;
        },
      },
    },
  });
}

export const imagePastePlugins: PluginFactory = (host) => [$prose(() => imagePastePlugin({ host }))];
