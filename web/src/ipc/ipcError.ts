// The error record every failing native command rejects with, and the rule
// that turns everything else into an Error so callers meet only two shapes.

/** {code, detail?} as the native side sends it; "detail" is absent, never null. */
export interface IpcError {
  code: string;
  detail?: string;
}

export function isIpcError(value: unknown): value is IpcError {
  if (typeof value !== "object" || value === null) return false;
  const { code, detail } = value as { code?: unknown; detail?: unknown };
  return typeof code === "string" && code !== "" && (detail === undefined || typeof detail === "string");
}

/**
 * Passes an Error or an IpcError on unchanged; anything else (the framework's
 * message strings for unknown commands and undecodable arguments) becomes an
 * Error carrying its string form.
 */
export function rethrowAsError(err: unknown): never {
  if (err instanceof Error || isIpcError(err)) throw err;
  throw new Error(String(err));
}

/** A call whose failures are normalised by `rethrowAsError`. */
export function normalised<T>(call: Promise<T>): Promise<T> {
  return call.catch(rethrowAsError);
}
