// Path rules shared by the document store, the tree and the recent-files list.
import { fileName } from "./fileError";

/** path is folder itself or lies inside it; "/a/bc" is not under "/a/b". */
export function isUnder(path: string, folder: string): boolean {
  if (path === folder) return true;
  return path.startsWith(folder.endsWith("/") ? folder : `${folder}/`);
}

/** A path under `from` moved to `to`; other paths unchanged. */
export function rebase(path: string, from: string, to: string): string {
  return isUnder(path, from) ? to + path.slice(from.length) : path;
}

export function isDocPath(path: string): boolean {
  return /\.(md|markdown|txt)$/i.test(path);
}

/** A tab's title: the file name, or the whole path when that is empty. */
export function titleFromPath(path: string): string {
  return fileName(path);
}

export function kindFromPath(path: string | null): "text" | "markdown" {
  return path !== null && /\.txt$/i.test(path) ? "text" : "markdown";
}

/** The text before the last "/" or "\\" ("" when there is none). */
export function parentOf(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return cut < 0 ? "" : path.slice(0, cut);
}
