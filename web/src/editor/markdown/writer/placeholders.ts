// Whitespace that has to stay inside an inline mark is carried from the
// normalisation to the writer as private-use characters, so that no step in
// between trims it or moves it out of the mark. The writer turns them back
// into their whitespace, or into character references where plain
// whitespace would keep a delimiter from forming.

export const PLACEHOLDER_OF: Readonly<Record<string, string>> = {
  " ": "\uE000",
  "\u00A0": "\uE001",
  "\u3000": "\uE002",
  "\t": "\uE003",
};

export const WHITESPACE_OF: Readonly<Record<string, string>> = {
  "\uE000": " ",
  "\uE001": "\u00A0",
  "\uE002": "\u3000",
  "\uE003": "\t",
};

export const PLACEHOLDERS = /[\uE000-\uE003]/;
export const PLACEHOLDER_RUN = /[\uE000-\uE003]+/g;

/** Whitespace that may become placeholders: space, no-break space, ideographic space, tab. */
export const KEEPABLE_WHITESPACE = /^[ \u00A0\u3000\t]+$/;

/**
 * The content of an empty task item: written as "&#x20;" so that the item
 * keeps its checkbox when read back.
 */
export const TASK_SPACE = "\uE004";

export function toPlaceholders(whitespace: string): string {
  let out = "";
  for (const char of whitespace) out += PLACEHOLDER_OF[char] ?? char;
  return out;
}

/** The character reference of a placeholder's whitespace ("&#x20;", "&#xA0;", …). */
export function placeholderReference(placeholder: string): string {
  const whitespace = WHITESPACE_OF[placeholder] ?? placeholder;
  return `&#x${whitespace.codePointAt(0)!.toString(16).toUpperCase()};`;
}

export function fromPlaceholders(text: string): string {
  return text.replace(PLACEHOLDER_RUN, (run) => {
    let out = "";
    for (const char of run) out += WHITESPACE_OF[char]!;
    return out;
  });
}
