// Document files: the `fs` dependency of the document store and the folder
// tree. Reads go through the framework's fs service; saves go through
// write_doc, which refuses to overwrite a file changed since it was read.
import { invoke } from "../ipc/bridge";
import { BYTES_READ_LIMIT, TEXT_READ_LIMIT, type DiskState, type ExpectWire } from "../ipc/commands";
import { dialogPlugin, type DialogFilter } from "../ipc/dialog";
import { fsPlugin, type FileInfo } from "../ipc/fs";
import { sha256Hex } from "../ipc/hash";
import { isIpcError, normalised } from "../ipc/ipcError";
import { FileError } from "./fileError";

export { BYTES_READ_LIMIT, TEXT_READ_LIMIT, type DiskState };

/**
 * What a save expects on disk. "text" carries the text last read from disk;
 * only its fingerprint is sent.
 */
export type Expect = { kind: "any" } | { kind: "missing" } | { kind: "text"; text: string };

export interface ListedEntry {
  name: string;
  path: string;
  isDir: boolean;
}

const OPEN_FILTERS: DialogFilter[] = [{ name: "Markdown", extensions: ["md", "markdown", "txt", "docx", "doc"] }];
const SAVE_FILTERS: DialogFilter[] = [{ name: "Markdown", extensions: ["md"] }];

async function readChecked(path: string, limit: number): Promise<Uint8Array> {
  let info: FileInfo;
  try {
    info = await fsPlugin.stat(path);
  } catch (err) {
    throw FileError.io(path, err);
  }
  // A pipe would never end and a folder has no bytes: say so before reading.
  if (!info.isFile) throw FileError.notRegular(path);
  if (info.size > limit) throw FileError.tooLarge(path, limit);
  let bytes: Uint8Array;
  try {
    bytes = await fsPlugin.readFile(path);
  } catch (err) {
    throw FileError.io(path, err);
  }
  // The file may have grown between the stat and the read.
  if (bytes.byteLength > limit) throw FileError.tooLarge(path, limit);
  return bytes;
}

function onePath(picked: string | string[] | null): string | null {
  if (Array.isArray(picked)) return picked[0] ?? null;
  return picked;
}

export const docFiles = {
  /** The file's text; a leading byte-order mark is dropped, any invalid UTF-8 refuses the file. */
  async readText(path: string): Promise<string> {
    const bytes = await readChecked(path, TEXT_READ_LIMIT);
    try {
      return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
    } catch {
      throw FileError.notUtf8(path);
    }
  },

  readBytes(path: string): Promise<Uint8Array> {
    return readChecked(path, BYTES_READ_LIMIT);
  },

  /** "disk-changed" becomes a "conflict" FileError; every other failure an "io" one. */
  async writeText(path: string, text: string, expect: Expect = { kind: "any" }): Promise<void> {
    try {
      const wire: ExpectWire = expect.kind === "text" ? { kind: "text", hash: await sha256Hex(expect.text) } : expect;
      await invoke("write_doc", { path, content: text, expect: wire });
    } catch (err) {
      if (isIpcError(err) && err.code === "disk-changed") throw FileError.conflict(path);
      throw FileError.io(path, err);
    }
  },

  async readDisk(path: string): Promise<DiskState> {
    try {
      return await invoke("read_disk", { path });
    } catch {
      return { kind: "unreadable" };
    }
  },

  async sameFile(a: string, b: string): Promise<boolean> {
    if (a === b) return true;
    try {
      return await invoke("same_file", { a, b });
    } catch {
      return false;
    }
  },

  async pickOpenFile(): Promise<string | null> {
    return onePath(await normalised(dialogPlugin.open({ multiple: false, directory: false, filters: OPEN_FILTERS })));
  },

  pickSavePath(defaultPath?: string): Promise<string | null> {
    return normalised(dialogPlugin.save({ defaultPath, filters: SAVE_FILTERS }));
  },

  async pickFolder(): Promise<string | null> {
    return onePath(await normalised(dialogPlugin.open({ directory: true, recursive: true, multiple: false })));
  },

  /** Files and folders of a folder; symbolic links and anything else are left out. */
  async listDir(path: string): Promise<ListedEntry[]> {
    let entries;
    try {
      entries = await fsPlugin.readDir(path);
    } catch (err) {
      throw FileError.io(path, err);
    }
    const base = path.endsWith("/") ? path : `${path}/`;
    return entries
      .filter((e) => !e.isSymlink && (e.isFile || e.isDirectory))
      .map((e) => ({ name: e.name, path: base + e.name, isDir: e.isDirectory }));
  },
};
