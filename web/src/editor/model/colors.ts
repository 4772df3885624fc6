// Colours of highlights and text colours: "#" and 3, 4, 6 or 8 hexadecimal
// digits. Anything else is not a colour.

const COLOR = /^#(?:[0-9a-fA-F]{3,4}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})$/;

export function isColor(value: unknown): value is string {
  return typeof value === "string" && COLOR.test(value);
}
