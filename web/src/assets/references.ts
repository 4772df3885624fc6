// What an image source or a link target in a document means, how new files
// beside a document are named, how paths are written into Markdown, and what
// becomes of each reference when a document is saved in another folder. All
// pure: paths are "/"-separated absolute texts.
import { translate } from "../i18n/translate";

/** Image files larger than this are neither pasted nor stored. */
export const IMAGE_SIZE_LIMIT = 52_428_800;

/** The image extensions, the same set the native side serves and checks. */
export const IMAGE_EXTENSIONS: readonly string[] = ["png", "jpg", "jpeg", "gif", "webp", "svg", "bmp", "ico", "avif", "tif", "tiff"];
const IMAGE_SET = new Set(IMAGE_EXTENSIONS);

const MIME_EXTENSIONS: Readonly<Record<string, string>> = {
  "image/png": "png",
  "image/jpeg": "jpg",
  "image/gif": "gif",
  "image/webp": "webp",
  "image/svg+xml": "svg",
  "image/bmp": "bmp",
  "image/avif": "avif",
  "image/tiff": "tiff",
  "image/x-icon": "ico",
  "image/vnd.microsoft.icon": "ico",
};

/** Drops empty and "." segments and lets ".." remove the segment before it (never above the top). */
export function normalizePath(path: string): string {
  const kept: string[] = [];
  for (const segment of path.split("/")) {
    if (segment === "" || segment === ".") continue;
    if (segment === "..") kept.pop();
    else kept.push(segment);
  }
  return `/${kept.join("/")}`;
}

/** The text before the last "/"; "/" when that is the first character or there is none. */
export function dirOf(path: string): string {
  const cut = path.lastIndexOf("/");
  return cut <= 0 ? "/" : path.slice(0, cut);
}

const segmentsOf = (normalized: string): string[] => (normalized === "/" ? [] : normalized.slice(1).split("/"));

/** How to reach `to` from inside `from`: "..", then the target's own segments; "." when they are the same. */
export function relativePath(from: string, to: string): string {
  const a = segmentsOf(normalizePath(from));
  const b = segmentsOf(normalizePath(to));
  let common = 0;
  while (common < a.length && common < b.length && a[common] === b[common]) common++;
  const parts = [...a.slice(common).map(() => ".."), ...b.slice(common)];
  return parts.length === 0 ? "." : parts.join("/");
}

/** The segments of `path` below `folder` (both normalised), or null when it is not strictly inside. */
export function segmentsUnder(folder: string, path: string): string[] | null {
  const prefix = folder === "/" ? "/" : `${folder}/`;
  if (!path.startsWith(prefix) || path.length === prefix.length) return null;
  return path.slice(prefix.length).split("/");
}

const isHidden = (segments: readonly string[]) => segments.some((s) => s.startsWith("."));

/** The text after the last "/" or "\\"; the whole text when that is empty. */
export function fileNameOf(path: string): string {
  const name = path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
  return name === "" ? path : name;
}

/** The lower-cased extension of the last segment; "" when it has none (a leading "." is no extension). */
export function extensionOf(path: string): string {
  const name = path.slice(path.lastIndexOf("/") + 1);
  const dot = name.lastIndexOf(".");
  return dot <= 0 ? "" : name.slice(dot + 1).toLowerCase();
}

export function isImagePath(path: string): boolean {
  return IMAGE_SET.has(extensionOf(path));
}

/** The open dialog's filter for choosing an image. */
export function imageFilter(): { name: string; extensions: string[] } {
  return { name: translate("dialog.imageFilter"), extensions: [...IMAGE_EXTENSIONS] };
}

/** The file extension for an image MIME type, or null for any other type. */
export function extensionForMime(mime: string): string | null {
  return MIME_EXTENSIONS[mime.toLowerCase()] ?? null;
}

// eslint-disable-next-line no-control-regex -- control characters are exactly what must be encoded
const MUST_ENCODE = /[ ()<>#?%\u0000-\u001f\u007f]/g;

/**
 * A path as written into Markdown: characters that would end the destination,
 * start a suffix or read as an escape are percent-encoded; the rest, "/" and
 * non-ASCII included, stays readable.
 */
export function encodeRefPath(path: string): string {
  return path.replace(MUST_ENCODE, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase().padStart(2, "0")}`);
}

/** The reference of a file stored in the document's "assets" folder. */
export function assetHref(name: string): string {
  return `assets/${encodeRefPath(name)}`;
}

const NAME_MAX_BYTES = 251;
const DOC_SUFFIX = /\.(md|markdown|txt)$/i;

/**
 * A name part made safe for a file beside the document: no control
 * characters, no separators, and no leading "." (a hidden file would vanish
 * from the tree and be left behind by Save As). Empty when nothing is left.
 */
export function cleanNamePart(text: string): string {
  return text.replace(/[\p{Cc}/\\]/gu, "").replace(/^\.+/, "");
}

const pad = (n: number, width = 2) => String(n).padStart(width, "0");
const utf8Length = (text: string) => new TextEncoder().encode(text).length;

/** Cuts whole characters off the end until the text takes at most `bytes` UTF-8 bytes. */
function cutToBytes(text: string, bytes: number): string {
  if (utf8Length(text) <= bytes) return text;
  const chars = Array.from(text);
  let used = 0;
  let end = 0;
  for (; end < chars.length; end++) {
    const size = utf8Length(chars[end]!);
    if (used + size > bytes) break;
    used += size;
  }
  return chars.slice(0, end).join("");
}

/**
 * The name of a new image of a document: its file name without the document
 * extension, "-", the local date and time as fourteen digits, and the
 * extension; at most 251 UTF-8 bytes. Without a path (or with nothing usable
 * left of the name) the stem is the localised "Untitled".
 */
export function assetFileName(docPathOrTitle: string | null, time: Date, extension: string): string {
  const last = docPathOrTitle === null ? "" : docPathOrTitle.slice(docPathOrTitle.lastIndexOf("/") + 1);
  const stem = cleanNamePart(last.replace(DOC_SUFFIX, "")) || translate("doc.untitled");
  const stamp =
    pad(time.getFullYear(), 4) +
    pad(time.getMonth() + 1) +
    pad(time.getDate()) +
    pad(time.getHours()) +
    pad(time.getMinutes()) +
    pad(time.getSeconds());
  const suffix = `-${stamp}.${extension.toLowerCase()}`;
  return cutToBytes(stem, NAME_MAX_BYTES - utf8Length(suffix)) + suffix;
}

/** The name an attached file keeps: its source's file name, made safe. */
export function attachmentName(sourcePath: string): string {
  return cleanNamePart(fileNameOf(sourcePath)) || translate("doc.untitled");
}

/** Without tabs and line breaks, and without blanks and control characters at either end. */
export function cleanUrl(text: string): string {
  // eslint-disable-next-line no-control-regex -- blanks and control characters are what is trimmed
  return text.replace(/[\t\n\r]/g, "").replace(/^[\u0000-\u0020]+|[\u0000-\u0020]+$/g, "");
}

/** An http(s) address or a protocol-relative one ("//host", also written with backslashes). */
export function isRemoteUrl(text: string): boolean {
  const clean = cleanUrl(text);
  return /^https?:/i.test(clean) || /^[/\\]{2}/.test(clean);
}

const LABEL_MAX = 60;

/** The host a remote address names, for showing; the text itself when it does not parse. */
export function urlHostLabel(text: string): string {
  const clean = cleanUrl(text).replace(/\\/g, "/");
  let label = clean;
  try {
    const host = new URL(clean.startsWith("//") ? `https:${clean}` : clean).host;
    if (host !== "") label = host;
  } catch {
    // Not a URL: the text is the label.
  }
  const chars = Array.from(label);
  return chars.length > LABEL_MAX ? `${chars.slice(0, LABEL_MAX).join("")}…` : label;
}

/** The lower-cased scheme of a reference ("http", "file", …), or null when it has none. */
export function schemeOf(reference: string): string | null {
  const match = /^([A-Za-z][A-Za-z0-9+.-]*):/.exec(reference);
  return match ? match[1]!.toLowerCase() : null;
}

/** A reference split at its first "#" or "?": the part before and the suffix from there on. */
export function splitSuffix(reference: string): { body: string; suffix: string } {
  const at = reference.search(/[#?]/);
  return at < 0 ? { body: reference, suffix: "" } : { body: reference.slice(0, at), suffix: reference.slice(at) };
}

function percentDecode(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

/**
 * The path part of a reference without its suffix: "file:" URLs lose their
 * prefix and a local host. Null when a "file:" URL names another host.
 */
function referencePath(body: string): { path: string; fileUrl: boolean } | null {
  if (!/^file:/i.test(body)) return { path: body, fileUrl: false };
  const rest = body.slice("file:".length);
  if (!rest.startsWith("//")) return { path: rest, fileUrl: true };
  const slash = rest.indexOf("/", 2);
  const host = rest.slice(2, slash < 0 ? undefined : slash);
  if (host !== "" && host.toLowerCase() !== "localhost") return null;
  return { path: slash < 0 ? "" : rest.slice(slash), fileUrl: true };
}

export type LocalRef = { kind: "path"; path: string } | { kind: "unsaved" } | { kind: "invalid" };

/**
 * The file a local reference names. Absolute paths are taken below the image
 * root when there is one (and must stay inside it); relative ones below the
 * document's folder, and cannot be resolved for a document without a path.
 */
export function resolveLocalRef(reference: string, docPath: string | null, imageRoot: string | null): LocalRef {
  const local = referencePath(splitSuffix(reference).body);
  if (!local || local.path === "") return { kind: "invalid" };
  const decoded = percentDecode(local.path);
  let result: string;
  if (decoded.startsWith("/")) {
    if (imageRoot !== null && !local.fileUrl && !local.path.startsWith("//")) {
      const root = normalizePath(imageRoot);
      result = normalizePath(`${root}/${decoded}`);
      if (segmentsUnder(root, result) === null) return { kind: "invalid" };
    } else {
      result = normalizePath(decoded);
    }
  } else {
    if (docPath === null) return { kind: "unsaved" };
    result = normalizePath(`${dirOf(docPath)}/${decoded}`);
  }
  if (result === "/" || (docPath !== null && result === normalizePath(dirOf(docPath)))) return { kind: "invalid" };
  return { kind: "path", path: result };
}

export type ImageSrc = { kind: "url"; url: string } | { kind: "blocked" } | { kind: "unsaved" };

/** What an image view loads: web and data addresses as written, local files through `urlOf`. */
export function resolveImageSrc(src: string, docPath: string | null, urlOf: (path: string) => string, imageRoot: string | null): ImageSrc {
  if (src === "") return { kind: "blocked" };
  const scheme = schemeOf(src);
  if (scheme === "http" || scheme === "https" || scheme === "data") return { kind: "url", url: src };
  if (scheme !== null && scheme !== "file") return { kind: "blocked" };
  const local = resolveLocalRef(src, docPath, imageRoot);
  if (local.kind === "path") return { kind: "url", url: urlOf(local.path) };
  return local.kind === "unsaved" ? { kind: "unsaved" } : { kind: "blocked" };
}

/** The local file an image source names, or null (web addresses, other schemes, unresolvable paths). */
export function localImagePath(src: string, docPath: string | null, imageRoot: string | null): string | null {
  if (src === "") return null;
  const scheme = schemeOf(src);
  if (scheme !== null && scheme !== "file") return null;
  const local = resolveLocalRef(src, docPath, imageRoot);
  return local.kind === "path" ? local.path : null;
}

export type LinkTarget =
  | { kind: "web"; url: string }
  | { kind: "anchor" }
  | { kind: "document"; path: string }
  | { kind: "file"; path: string }
  | { kind: "unsaved" }
  | { kind: "unsupported" };

/** What opening a link means: a web address, a heading of this document, a document, another file, or nothing. */
export function classifyLink(href: string, docPath: string | null): LinkTarget {
  if (href === "") return { kind: "unsupported" };
  if (href.startsWith("#")) return { kind: "anchor" };
  const scheme = schemeOf(href);
  if (scheme === "http" || scheme === "https" || scheme === "mailto") return { kind: "web", url: href };
  if (scheme !== null && scheme !== "file") return { kind: "unsupported" };
  const local = resolveLocalRef(href, docPath, null);
  if (local.kind === "invalid") return { kind: "unsupported" };
  if (local.kind === "unsaved") return { kind: "unsaved" };
  return DOC_SUFFIX.test(local.path) ? { kind: "document", path: local.path } : { kind: "file", path: local.path };
}

export interface RelocationPlace {
  oldDocPath: string | null;
  newDocPath: string;
  /** The document's untitled folder, when it has one. */
  untitledDir: string | null;
}

export type RelocationStep =
  { kind: "keep" } | { kind: "copy"; source: string; relPath: string; suffix: string } | { kind: "rewrite"; to: string };

/**
 * What saving a document under a new path does with one reference: files of
 * its untitled folder and images and assets beside it travel along (copy),
 * other relative references are rewritten to reach the same file from the
 * new folder, and everything else stays.
 */
export function relocationPlan(reference: string, place: RelocationPlace): RelocationStep {
  const keep = { kind: "keep" } as const;
  if (reference === "" || reference.startsWith("#")) return keep;
  const scheme = schemeOf(reference);
  if (scheme !== null && scheme !== "file") return keep;
  const { body, suffix } = splitSuffix(reference);
  const local = referencePath(body);
  if (!local || local.path === "") return keep;
  const path = percentDecode(local.path);

  if (path.startsWith("/")) {
    if (place.untitledDir === null) return keep;
    const source = normalizePath(path);
    const segments = segmentsUnder(normalizePath(place.untitledDir), source);
    if (segments?.length === 1 && !segments[0]!.startsWith(".")) return { kind: "copy", source, relPath: `assets/${segments[0]}`, suffix };
    return keep;
  }

  if (place.oldDocPath === null) return keep;
  const oldDir = normalizePath(dirOf(place.oldDocPath));
  const newDir = normalizePath(dirOf(place.newDocPath));
  if (oldDir === newDir) return keep;
  const target = normalizePath(`${oldDir}/${path}`);
  if (target === "/" || target === oldDir) return keep;
  const segments = segmentsUnder(oldDir, target);
  if (segments && !isHidden(segments) && (isImagePath(target) || (segments[0] === "assets" && segments.length >= 2))) {
    return { kind: "copy", source: target, relPath: segments.join("/"), suffix };
  }
  return { kind: "rewrite", to: encodeRefPath(relativePath(newDir, target)) + suffix };
}

/** A wiki link's text: the name before "#" and the heading after it, both trimmed; "|" starts the shown text. */
export function parseWikiTarget(text: string): { name: string; heading: string } {
  const target = text.split("|", 1)[0]!;
  const hash = target.indexOf("#");
  if (hash < 0) return { name: target.trim(), heading: "" };
  return { name: target.slice(0, hash).trim(), heading: target.slice(hash + 1).trim() };
}
