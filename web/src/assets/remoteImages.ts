// Web images and network-looking diagrams that an AI edit put into a
// document are held back, neither loaded nor drawn, until the user allows
// each one. A picture the user wrote is never held: only `hold` adds to the
// held sets, and only AI edits call it. One gate per open document.
import type { Node } from "@milkdown/kit/prose/model";
import { cleanUrl, isRemoteUrl } from "./references";

/** Remote addresses and diagram sources found in a document. */
export interface RemoteContent {
  urls: Set<string>;
  diagrams: Set<string>;
}

export interface HeldCounts {
  images: number;
  diagrams: number;
}

export interface HeldLists {
  urls: string[];
  diagrams: string[];
}

export interface RemoteImageGate {
  /** A remote address held and not allowed: its view must not load it. */
  isHeld(url: string): boolean;
  isDiagramHeld(source: string): boolean;
  /** Holds what an AI edit added; answers how many of its images and diagrams are not allowed. */
  hold(content: { urls: Iterable<string>; diagrams: Iterable<string> }): HeldCounts;
  allow(url: string): void;
  allowDiagram(source: string): void;
  /** What is held and not allowed. */
  held(): HeldLists;
  /** Called whenever something new is held or allowed; answers the unsubscribe. */
  subscribe(listener: () => void): () => void;
}

export function remoteImageGate(): RemoteImageGate {
  const heldUrls = new Set<string>();
  const allowedUrls = new Set<string>();
  const heldDiagrams = new Set<string>();
  const allowedDiagrams = new Set<string>();
  const listeners = new Set<() => void>();

  const emit = () => {
    for (const listener of [...listeners]) {
      try {
        listener();
      } catch (err) {
        console.error("[Quelnor] A remote-image listener failed:", err);
      }
    }
  };

  return {
    isHeld: (url) => {
      if (!isRemoteUrl(url)) return false;
      const clean = cleanUrl(url);
      return heldUrls.has(clean) && !allowedUrls.has(clean);
    },
    isDiagramHeld: (source) => heldDiagrams.has(source) && !allowedDiagrams.has(source),
    hold(content) {
      let added = false;
      let images = 0;
      let diagrams = 0;
      for (const url of content.urls) {
        const clean = cleanUrl(url);
        if (!heldUrls.has(clean)) {
          heldUrls.add(clean);
          added = true;
        }
        if (!allowedUrls.has(clean)) images++;
      }
      for (const source of content.diagrams) {
        if (!heldDiagrams.has(source)) {
          heldDiagrams.add(source);
          added = true;
        }
        if (!allowedDiagrams.has(source)) diagrams++;
      }
      if (added) emit();
      return { images, diagrams };
    },
    allow(url) {
      const clean = cleanUrl(url);
      if (allowedUrls.has(clean)) return;
      allowedUrls.add(clean);
      emit();
    },
    allowDiagram(source) {
      if (allowedDiagrams.has(source)) return;
      allowedDiagrams.add(source);
      emit();
    },
    held: () => ({
      urls: [...heldUrls].filter((u) => !allowedUrls.has(u)),
      diagrams: [...heldDiagrams].filter((d) => !allowedDiagrams.has(d)),
    }),
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
  };
}

/**
 * For editors nobody sees (the hidden editor that relocates a document in
 * source mode): every remote picture and every diagram counts as held, and
 * nothing can be allowed.
 */
export const blockAllGate: RemoteImageGate = {
  isHeld: isRemoteUrl,
  isDiagramHeld: () => true,
  hold: () => ({ images: 0, diagrams: 0 }),
  allow: () => {},
  allowDiagram: () => {},
  held: () => ({ urls: [], diagrams: [] }),
  subscribe: () => () => {},
};

export interface RemoteImageRegistry {
  /** The document's gate, made when it has none. */
  of(docId: string): RemoteImageGate;
  /** Drops the gates of every document not listed. */
  retain(docIds: Iterable<string>): void;
  has(docId: string): boolean;
}

export function remoteImageRegistry(): RemoteImageRegistry {
  const gates = new Map<string, RemoteImageGate>();
  return {
    of(docId) {
      let gate = gates.get(docId);
      if (!gate) {
        gate = remoteImageGate();
        gates.set(docId, gate);
      }
      return gate;
    },
    retain(docIds) {
      const keep = new Set(docIds);
      for (const id of [...gates.keys()]) if (!keep.has(id)) gates.delete(id);
    },
    has: (docId) => gates.has(docId),
  };
}

const CSS_URL = /url\(\s*(?:"([^"]*)"|'([^']*)'|([^)]*?))\s*\)/gi;
const CSS_IMPORT = /@import\s+(?:"([^"]*)"|'([^']*)')/gi;

function cssUrls(css: string): string[] {
  const out: string[] = [];
  for (const m of css.matchAll(CSS_URL)) out.push(m[1] ?? m[2] ?? m[3] ?? "");
  for (const m of css.matchAll(CSS_IMPORT)) out.push(m[1] ?? m[2] ?? "");
  return out;
}

/** The URL of each candidate of a srcset: candidates part at commas outside parentheses. */
function srcsetUrls(list: string): string[] {
  const candidates: string[] = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i < list.length; i++) {
    const c = list[i];
    if (c === "(") depth++;
    else if (c === ")") depth = Math.max(0, depth - 1);
    else if (c === "," && depth === 0) {
      candidates.push(list.slice(start, i));
      start = i + 1;
    }
  }
  candidates.push(list.slice(start));
  return candidates.map((c) => c.trim().split(/\s/, 1)[0]!.replace(/,+$/, "")).filter((u) => u !== "");
}

/**
 * The remote addresses an HTML text refers to. Parsed into a detached
 * document: an element the live page made would start loading its picture
 * even unattached.
 */
export function remoteUrlsOfHtml(html: string): string[] {
  if (!html.includes("<")) return [];
  const parsed = new DOMParser().parseFromString(html, "text/html");
  const found: string[] = [];
  for (const element of parsed.querySelectorAll("*")) {
    const tag = element.localName;
    if (tag === "style") found.push(...cssUrls(element.textContent));
    for (const attr of element.attributes) {
      const name = attr.name.toLowerCase();
      if (name === "href" && (tag === "a" || tag === "area")) continue;
      if (name === "srcset" || name === "imagesrcset") found.push(...srcsetUrls(attr.value));
      else if (name === "style") found.push(...cssUrls(attr.value));
      else found.push(attr.value);
    }
  }
  return found.filter(isRemoteUrl).map(cleanUrl);
}

const NETWORKISH = ["http", "https", "//", "\\", "url", "image", "img", "import"];

/** Remote pictures and network-looking Mermaid diagrams of an editor document. */
export function collectRemoteContent(doc: Node): RemoteContent {
  const urls = new Set<string>();
  const diagrams = new Set<string>();
  doc.descendants((node) => {
    const name = node.type.name;
    if (name === "image") {
      const src = String(node.attrs.src ?? "");
      if (isRemoteUrl(src)) urls.add(cleanUrl(src));
      return false;
    }
    if (name === "html") {
      for (const url of remoteUrlsOfHtml(String(node.attrs.value ?? ""))) urls.add(url);
      return false;
    }
    if (name === "code_block") {
      const language = String(node.attrs.language ?? "")
        .trim()
        .toLowerCase();
      const text = node.textContent;
      const lower = text.toLowerCase();
      if (language === "mermaid" && NETWORKISH.some((word) => lower.includes(word))) diagrams.add(text);
      return false;
    }
    return true;
  });
  return { urls, diagrams };
}

/** What `after` has that `before` had not. */
export function newRemoteContent(before: RemoteContent, after: RemoteContent): RemoteContent {
  return {
    urls: new Set([...after.urls].filter((u) => !before.urls.has(u))),
    diagrams: new Set([...after.diagrams].filter((d) => !before.diagrams.has(d))),
  };
}
