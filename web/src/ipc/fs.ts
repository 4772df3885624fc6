// The framework's file-system service. Paths outside the scope the native side
// grants (the app's own folders, and what the user picked or opened) are
// refused with a message string such as "forbidden path: /x"; these wrappers
// pass every rejection on unchanged and leave its meaning to the caller.
import { invokeBytes, invokePlugin } from "./bridge";

export interface FileInfo {
  isFile: boolean;
  isDirectory: boolean;
  isSymlink: boolean;
  size: number;
  /** Milliseconds since the epoch, null when unknown. */
  mtime: number | null;
  atime: number | null;
  birthtime: number | null;
  readonly: boolean;
  mode: number;
}

/** One folder entry; for a symbolic link, isFile and isDirectory describe its target. */
export interface DirEntry {
  name: string;
  isDirectory: boolean;
  isFile: boolean;
  isSymlink: boolean;
}

export const fsPlugin = {
  exists: (path: string) => invokePlugin<boolean>("plugin:fs|exists", { path }),
  stat: (path: string) => invokePlugin<FileInfo>("plugin:fs|stat", { path }),
  readFile: (path: string) => invokeBytes("plugin:fs|read_file", { path }),
  readTextFile: (path: string) => invokePlugin<string>("plugin:fs|read_text_file", { path }),
  readDir: (path: string) => invokePlugin<DirEntry[]>("plugin:fs|read_dir", { path }),
  mkdir: (path: string, options: { recursive?: boolean } = {}) =>
    invokePlugin<null>("plugin:fs|mkdir", { path, recursive: options.recursive ?? false }),
  writeTextFile: (path: string, data: string) => invokePlugin<null>("plugin:fs|write_text_file", { path, data }),
};
