const HEX = Array.from({ length: 256 }, (_, i) => i.toString(16).padStart(2, "0"));

/**
 * SHA-256 of the text's UTF-8 bytes as 64 lower-case hex digits: the native
 * text_fingerprint of the same text, byte for byte (no line-end or BOM
 * normalisation), which is what write_doc and the live watcher compare.
 */
export async function sha256Hex(text: string): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text)));
  let hex = "";
  for (const byte of digest) hex += HEX[byte];
  return hex;
}
