// The revision of a document text: a short, stable name for exactly this
// text, so a tool that read the text can prove its edit was computed against
// what the editor holds now. cyrb53 over the UTF-16 code units, seeded with
// the length, written "r" + hash (base 36) + "-" + length (base 36).

/** The revision string of `text`. */
export function revisionOf(text: string): string {
  const length = text.length;
  let h1 = 0xdeadbeef ^ length;
  let h2 = 0x41c6ce57 ^ length;
  for (let i = 0; i < length; i++) {
    const c = text.charCodeAt(i);
    h1 = Math.imul(h1 ^ c, 0x9e3779b1);
    h2 = Math.imul(h2 ^ c, 0x5f356495);
  }
  h1 = Math.imul(h1 ^ (h1 >>> 16), 0x85ebca6b) ^ Math.imul(h2 ^ (h2 >>> 13), 0xc2b2ae35);
  h2 = Math.imul(h2 ^ (h2 >>> 16), 0x85ebca6b) ^ Math.imul(h1 ^ (h1 >>> 13), 0xc2b2ae35);
  const hash = 4294967296 * (h2 & 0x1fffff) + (h1 >>> 0);
  return `r${hash.toString(36)}-${length.toString(36)}`;
}
