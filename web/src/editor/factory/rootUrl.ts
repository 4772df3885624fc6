// The image root a document names in its front matter ("root-url"):
// relative image paths are resolved against it instead of the document's
// folder. Reading the value and turning it into a folder path happen here;
// whether the folder may be used is asked of the host.

/** The front-matter key; files written elsewhere use the same name. */
export const ROOT_URL_KEY = "vavidu-root-url";

const KEY_LINE = new RegExp(`^${ROOT_URL_KEY}[ \\t]*:(.*)$`);

/** The value of the first root-url line of a front matter's text, or null. */
export function rootUrlValue(frontmatter: string): string | null {
  for (const line of frontmatter.split(/\r\n|\r|\n/)) {
    const match = KEY_LINE.exec(line);
    if (!match) continue;
    const rest = match[1]!.trim();
    if (rest.startsWith('"')) {
      const quoted = /^"(?:[^"\\]|\\.)*"/.exec(rest);
      if (!quoted) return null;
      try {
        const value: unknown = JSON.parse(quoted[0]);
        return typeof value === "string" ? value : null;
      } catch {
        return null;
      }
    }
    if (rest.startsWith("'")) {
      const quoted = /^'((?:[^']|'')*)'/.exec(rest);
      return quoted ? quoted[1]!.replace(/''/g, "'") : null;
    }
    const comment = rest.indexOf(" #");
    return (comment >= 0 ? rest.slice(0, comment) : rest).trim();
  }
  return null;
}

/** Removes "." and ".." segments and doubled slashes; keeps a leading "/". */
export function normalizePath(path: string): string {
  const absolute = path.startsWith("/");
  const out: string[] = [];
  for (const part of path.split("/")) {
    if (part === "" || part === ".") continue;
    if (part === "..") {
      if (out.length > 0 && out[out.length - 1] !== "..") out.pop();
      else if (!absolute) out.push("..");
      continue;
    }
    out.push(part);
  }
  const joined = out.join("/");
  return absolute ? `/${joined}` : joined;
}

function folderOf(path: string): string {
  const slash = path.lastIndexOf("/");
  return slash <= 0 ? "/" : path.slice(0, slash);
}

/**
 * The folder a root-url value names, or null when it names none: file URLs
 * of this machine, home-relative paths (kept with their "~"), absolute paths,
 * and paths relative to the document's folder when the document has a path.
 */
export function resolveRootUrl(value: string, docPath: string | null): string | null {
  if (value === "") return null;
  if (/^file:/i.test(value)) {
    let url: URL;
    try {
      url = new URL(value);
    } catch {
      return null;
    }
    if (url.host !== "" && url.hostname.toLowerCase() !== "localhost") return null;
    try {
      return normalizePath(decodeURIComponent(url.pathname));
    } catch {
      return null;
    }
  }
  if (value === "~") return "~";
  if (value.startsWith("~/")) {
    const rest = normalizePath(value.slice(2));
    if (rest.startsWith("..")) return null;
    return rest === "" ? "~" : `~/${rest}`;
  }
  if (value.startsWith("~")) return null;
  if (value.startsWith("/")) return normalizePath(value);
  if (!docPath) return null;
  return normalizePath(`${folderOf(docPath)}/${value}`);
}

/** The host's default check: any folder not starting with "~" (the home folder needs the host). */
export function defaultCheckImageRoot(path: string): Promise<string | null> {
  return Promise.resolve(path.startsWith("~") ? null : path);
}

/**
 * The confirmed image root of one editor. Each `resolve` starts a new check;
 * only the latest answer counts, and listeners hear when the root changes.
 */
export class ImageRoot {
  private root: string | null = null;
  private request = 0;
  private readonly listeners = new Set<() => void>();

  constructor(
    private readonly check: (path: string) => Promise<string | null>,
    private readonly alive: () => boolean,
  ) {}

  current(): string | null {
    return this.root;
  }

  onChange(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** Resolves the front matter's value against the document path; returns when the check has answered. */
  resolve(frontmatter: string | null, docPath: string | null): Promise<void> {
    const id = ++this.request;
    const value = frontmatter === null ? null : rootUrlValue(frontmatter);
    const candidate = value === null ? null : resolveRootUrl(value, docPath);
    if (candidate === null) {
      this.set(null);
      return Promise.resolve();
    }
    return this.check(candidate).then(
      (root) => {
        if (id === this.request && this.alive()) this.set(root);
      },
      (error: unknown) => {
        console.warn("[Quelnor] The image root could not be checked:", error);
        if (id === this.request && this.alive()) this.set(null);
      },
    );
  }

  private set(root: string | null): void {
    if (root === this.root) return;
    this.root = root;
    for (const listener of this.listeners) listener();
  }
}
