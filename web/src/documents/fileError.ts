import { errorText, translate } from "../i18n/translate";

export type FileErrorCode = "too-large" | "not-utf8" | "not-regular" | "io" | "conflict";

/** The last segment of a path (either separator), or the whole path when that is empty. */
export function fileName(path: string): string {
  const last = path.split(/[/\\]/).pop() ?? "";
  return last === "" ? path : last;
}

/** A read limit as the user reads it: 10,485,760 bytes is "10 MB". */
export function formatLimit(bytes: number): string {
  return `${Math.round(bytes / 1_048_576)} MB`;
}

/**
 * The failure of a document-file operation. Its message is a complete
 * sentence for the user; `code` tells the caller which flow to take.
 */
export class FileError extends Error {
  override name = "FileError";

  private constructor(
    readonly code: FileErrorCode,
    readonly path: string,
    message: string,
    cause?: unknown,
  ) {
    super(message, cause === undefined ? undefined : { cause });
  }

  static tooLarge(path: string, limit: number): FileError {
    return new FileError("too-large", path, translate("file.tooLarge", { name: fileName(path), max: formatLimit(limit) }));
  }

  static notUtf8(path: string): FileError {
    return new FileError("not-utf8", path, translate("file.notUtf8", { name: fileName(path) }));
  }

  /** A folder, a pipe, a device: nothing a document can be read from. */
  static notRegular(path: string): FileError {
    return new FileError("not-regular", path, translate("open.notRegular", { name: fileName(path) }));
  }

  static io(path: string, cause: unknown): FileError {
    return new FileError("io", path, translate("file.io", { name: fileName(path), detail: errorText(cause) }), cause);
  }

  static conflict(path: string): FileError {
    return new FileError("conflict", path, translate("error.disk-changed"));
  }
}
