// What File → Share shows for the active document: the submenu is enabled
// with a document open, and the Markdown File item warns when the document
// shows local images, which a shared text file cannot carry.
import type { MessageKey } from "../i18n/messageKey";

/** Fenced code blocks, opened by three or more backticks or tildes, up to the closing fence or the end. */
function blankFences(markdown: string): string {
  const out: string[] = [];
  let fence: { char: string; length: number } | null = null;
  for (const line of markdown.split("\n")) {
    const marker = /^ {0,3}(`{3,}|~{3,})/.exec(line);
    if (fence) {
      const closing = marker?.[1];
      if (closing && closing[0] === fence.char && closing.length >= fence.length && line.trim() === closing) fence = null;
      out.push("");
    } else if (marker?.[1] && !(marker[1][0] === "`" && line.slice(marker[0].length).includes("`"))) {
      fence = { char: marker[1][0] ?? "`", length: marker[1].length };
      out.push("");
    } else {
      out.push(line);
    }
  }
  return out.join("\n");
}

/** Code spans: a run of backticks up to the next run of the same length. */
const CODE_SPAN = /(`+)(?:[^`]|(?!\1)`+)*?\1(?!`)/g;

const blankCode = (markdown: string) => blankFences(markdown).replace(CODE_SPAN, (span) => " ".repeat(span.length));

const INLINE_IMAGE = /!\[(?:[^\]\\]|\\.)*\]\(\s*(<[^>\n]*>|[^\s)]*)/g;
const HTML_IMG_SRC = /<img\b[^>]*?\bsrc\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+))/gi;
const REFERENCE_IMAGE = /!\[((?:[^\]\\]|\\.)*)\](?:\[((?:[^\]\\]|\\.)*)\])?(?![([])/g;
const DEFINITION = /^ {0,3}\[((?:[^\]\\]|\\.)+)\]:[ \t]*(<[^>\n]*>|\S+)/gm;

const label = (text: string) => text.trim().replace(/\s+/g, " ").toLowerCase();

/** A target that names a file of this computer: not empty, not a web address, not data. */
function isLocalTarget(target: string): boolean {
  const bare = target
    .trim()
    .replace(/^<(.*)>$/, "$1")
    .trim();
  return bare !== "" && !/^(?:https?:|\/\/|data:)/i.test(bare);
}

/** Whether the Markdown shows an image stored on this computer; code blocks and code spans show none. */
export function hasLocalImages(markdown: string): boolean {
  const text = blankCode(markdown);
  for (const m of text.matchAll(INLINE_IMAGE)) if (isLocalTarget(m[1] ?? "")) return true;
  for (const m of text.matchAll(HTML_IMG_SRC)) if (isLocalTarget(m[1] ?? m[2] ?? m[3] ?? "")) return true;
  const definitions = new Map<string, string>();
  for (const m of text.matchAll(DEFINITION)) {
    const key = label(m[1] ?? "");
    if (!definitions.has(key)) definitions.set(key, m[2] ?? "");
  }
  if (definitions.size === 0) return false;
  for (const m of text.matchAll(REFERENCE_IMAGE)) {
    // ![alt][ref], or ![ref][] and ![ref] naming themselves.
    const ref = m[2] ? m[2] : (m[1] ?? "");
    const target = definitions.get(label(ref));
    if (target !== undefined && isLocalTarget(target)) return true;
  }
  return false;
}

export interface ShareMenuState {
  enabled: boolean;
  markdownLabel: MessageKey;
}

/** The Share submenu's state for the active document (null without one); plain-text documents have no images. */
export function shareMenuState(active: { plainText: boolean; markdown: string } | null): ShareMenuState {
  const local = active !== null && !active.plainText && hasLocalImages(active.markdown);
  return { enabled: active !== null, markdownLabel: local ? "menu.shareMarkdownTextOnly" : "menu.shareMarkdown" };
}

export const sameShareState = (a: ShareMenuState, b: ShareMenuState) => a.enabled === b.enabled && a.markdownLabel === b.markdownLabel;
