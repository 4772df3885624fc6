// GFM autolink literals ("www.…", "http(s)://…", "mailto:…", "xmpp:…") ending
// where cmark-gfm ends them. A literal runs to the next blank or "<"; then
// characters are taken off its end one at a time:
//   ? ! . , : * _ ~ ' "   always;
//   )                     while the literal has more ")" than "(";
//   ;                     with an "&name" before it, that whole reference;
//   anything else         stops.
// The GFM library instead ends a literal at a run of such characters followed
// by a blank, which cuts "a(b.)" to "a(b" and "a]" to "a". The host name is
// checked over the literal as found (before the end is taken off): an
// underscore in its last two labels is no host name, and after "www." it
// needs a dot. Like cmark-gfm, that check never looks at the last character
// of the whole text (paragraph, heading or cell), so "_https://x.com_" ending
// a paragraph links "https://x.com" while it does not anywhere else. Bare e-mail addresses
// stay the library's; "mailto:" and "xmpp:" addresses are read here, as one
// link with their scheme.
//
// The functions reading a literal work on character codes by index (-1 past
// the end), so that the fast reader (fastInline.ts) and the micromark
// constructs below read literals by the very same rules.

import type { Code, Construct, Effects, Event, Extension, State, TokenizeContext } from "micromark-util-types";
import type { Processor } from "unified";

// The token names the library's mdast side turns into links.
declare module "micromark-util-types" {
  interface TokenTypeMap {
    literalAutolink: "literalAutolink";
    literalAutolinkHttp: "literalAutolinkHttp";
    literalAutolinkWww: "literalAutolinkWww";
  }
}

/** The character code at an index; -1 past the end of what may be read. */
export type CodeAt = (i: number) => number;

const PUNCTUATION = /[\p{P}\p{S}]/u;
const WHITESPACE = /\s/;

function isBlank(c: number): boolean {
  return c < 0 || c === 32 || (c > 127 && WHITESPACE.test(String.fromCharCode(c))) || (c >= 9 && c <= 13);
}

function isPunctuation(c: number): boolean {
  return (
    c >= 0 &&
    (c < 128
      ? (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126)
      : PUNCTUATION.test(String.fromCharCode(c)))
  );
}

function isAsciiAlpha(c: number): boolean {
  return (c >= 65 && c <= 90) || (c >= 97 && c <= 122);
}

function isAsciiAlphanumeric(c: number): boolean {
  return isAsciiAlpha(c) || (c >= 48 && c <= 57);
}

/** E-mail "atext" as GFM has it: letters, digits, "+", "-", ".", "_". */
function isAtext(c: number): boolean {
  return c === 43 || c === 45 || c === 46 || c === 95 || isAsciiAlphanumeric(c);
}

/** The end of a literal found to run from `from` to `to`, its trailing characters taken off. */
export function trimmedEnd(at: CodeAt, from: number, to: number): number {
  let opening = 0;
  let closing = 0;
  for (let i = from; i < to; i++) {
    const c = at(i);
    if (c === 40) opening++;
    else if (c === 41) closing++;
  }
  let end = to;
  while (end > from) {
    const c = at(end - 1);
    if (c === 41) {
      if (closing <= opening) return end;
      closing--;
      end--;
    } else if (c === 63 || c === 33 || c === 46 || c === 44 || c === 58 || c === 42 || c === 95 || c === 126 || c === 39 || c === 34) {
      end--;
    } else if (c === 59) {
      let name = end - 2;
      while (name > from && isAsciiAlpha(at(name))) name--;
      end = name < end - 2 && at(name) === 38 ? name : end - 1;
    } else return end;
  }
  return end;
}

/**
 * The end of a URL literal whose host name starts at `host` (the literal
 * itself at `start`), or -1 when there is no host name there. `textEnd` is
 * where the whole text ends, -1 when that is not known to be near.
 */
function urlEnd(at: CodeAt, start: number, host: number, textEnd: number, needsDot: boolean): number {
  // The host name: up to a blank or punctuation other than "-", "_", ".".
  let i = host;
  let dot = false;
  let underscoreLast = false;
  let underscoreBeforeLast = false;
  for (; i !== textEnd - 1; i++) {
    const c = at(i);
    if (c === 95) underscoreLast = true;
    else if (c === 46) {
      underscoreBeforeLast = underscoreLast;
      underscoreLast = false;
      dot = true;
    } else if (isBlank(c) || (c !== 45 && isPunctuation(c))) break;
  }
  if (underscoreLast || underscoreBeforeLast || (needsDot && !dot)) return -1;
  // The rest runs to a blank or "<".
  for (let c = at(i); !isBlank(c) && c !== 60; c = at(++i));
  return trimmedEnd(at, start, i);
}

/** The end of an "http://" or "https://" literal at `start` (case aside), or -1. */
export function protocolLiteralEnd(at: CodeAt, start: number, textEnd: number): number {
  let i = start;
  while (i - start < 5 && isAsciiAlpha(at(i))) i++;
  const length = i - start;
  if (length < 4 || at(i) !== 58 || at(i + 1) !== 47 || at(i + 2) !== 47) return -1;
  let protocol = "";
  for (let k = start; k < i; k++) protocol += String.fromCharCode(at(k) | 32);
  if (protocol !== "http" && protocol !== "https") return -1;
  const host = i + 3;
  const first = at(host);
  if (isBlank(first) || first < 32 || first === 127 || isPunctuation(first)) return -1;
  return urlEnd(at, start, host, textEnd, false);
}

/** The end of a "www." literal at `start` ("w" either case), or -1. */
export function wwwLiteralEnd(at: CodeAt, start: number, textEnd: number): number {
  for (let k = 0; k < 3; k++) if ((at(start + k) | 32) !== 119) return -1;
  if (at(start + 3) !== 46) return -1;
  return urlEnd(at, start, start, textEnd, true);
}

/**
 * The end of a "mailto:" or "xmpp:" address at `start`, or -1: the address
 * part, "@", and a domain of letters, digits, "-", "_" and dots between them,
 * ending in a letter ("/" too after "xmpp:", for the resource).
 */
export function schemeEmailEnd(at: CodeAt, start: number): number {
  const scheme = at(start) === 109 ? "mailto:" : "xmpp:";
  for (let k = 0; k < scheme.length; k++) if (at(start + k) !== scheme.charCodeAt(k)) return -1;
  let i = start + scheme.length;
  const local = i;
  while (isAtext(at(i))) i++;
  if (i === local || at(i) !== 64) return -1;
  i++;
  let dot = false;
  const domain = i;
  for (;;) {
    const c = at(i);
    if (c === 46 && isAsciiAlphanumeric(at(i + 1))) dot = true;
    else if (!(isAsciiAlphanumeric(c) || c === 45 || c === 95 || (c === 47 && scheme === "xmpp:"))) break;
    i++;
  }
  if (!dot || i - domain < 1 || !isAsciiAlpha(at(i - 1))) return -1;
  return i;
}

// ---------------------------------------------------------------------------
// The micromark constructs.

/** Whether a "www." literal may start after `code` (the library's rule). */
function previousWww(code: Code): boolean {
  return (
    code === null || code === 40 || code === 42 || code === 95 || code === 91 || code === 93 || code === 126 || code < 0 || code === 32
  );
}

function previousProtocol(code: Code): boolean {
  return code === null || !isAsciiAlpha(code);
}

function previousScheme(code: Code): boolean {
  return code === null || !(code === 47 || isAtext(code));
}

type Walked = Event[1] & { _gfmAutolinkLiteralWalkedInto?: boolean; _balanced?: boolean };

/**
 * Whether a link or image label opened before is still unclosed (no literal
 * inside one). Marks what it walked, as the library does (same mark), so
 * the next look stops there.
 */
function previousUnbalanced(events: Event[]): boolean {
  let result = false;
  for (let index = events.length - 1; index >= 0; index--) {
    const token = events[index]![1] as Walked;
    if ((token.type === "labelLink" || token.type === "labelImage") && !token._balanced) {
      result = true;
      break;
    }
    if (token._gfmAutolinkLiteralWalkedInto) break;
  }
  if (events.length > 0 && !result) (events[events.length - 1]![1] as Walked)._gfmAutolinkLiteralWalkedInto = true;
  return result;
}

interface Scan {
  codes: number[];
  /** Whether the text ends right after the codes. */
  atEnd: boolean;
}

/** Whether `code` can be the `k`th character of a literal starting with one of `prefixes`. */
function fitsPrefix(prefixes: readonly string[], caseless: boolean, k: number, code: number): boolean {
  const c = caseless ? code | 32 : code;
  return prefixes.some((prefix) => k >= prefix.length || prefix.charCodeAt(k) === c);
}

/**
 * Collects the codes up to a blank or "<" (a check: nothing is kept), giving
 * up early on a word that does not start with one of `prefixes` (most words
 * starting with "h", "w", "m" or "x").
 */
function scanner(scan: Scan, prefixes: readonly string[], caseless: boolean): Construct {
  return {
    partial: true,
    tokenize(effects: Effects, ok: State, nok: State): State {
      scan.codes.length = 0;
      const inside: State = (code) => {
        if (code === null || isBlank(code) || code === 60) {
          scan.atEnd = code === null;
          effects.exit("literalAutolink");
          return ok(code);
        }
        if (scan.codes.length < 8 && !fitsPrefix(prefixes, caseless, scan.codes.length, code)) return nok(code);
        scan.codes.push(code);
        effects.consume(code);
        return inside;
      };
      return (code) => {
        effects.enter("literalAutolink");
        return inside(code);
      };
    },
  };
}

function literal(
  name: string,
  prefixes: readonly string[],
  caseless: boolean,
  previous: (code: Code) => boolean,
  end: (at: CodeAt, start: number, textEnd: number) => number,
  inner: "literalAutolinkWww" | "literalAutolinkHttp",
): Construct {
  function tokenize(this: TokenizeContext, effects: Effects, ok: State, nok: State): State {
    const scan: Scan = { codes: [], atEnd: false };
    let length = -1;
    let taken = 0;
    const take: State = (code) => {
      if (taken === length) {
        effects.exit(inner);
        effects.exit("literalAutolink");
        return ok(code);
      }
      taken++;
      effects.consume(code);
      return take;
    };
    const measured: State = (code) => {
      const codes = scan.codes;
      length = end((i) => (i < codes.length ? codes[i]! : -1), 0, scan.atEnd ? codes.length : -1);
      if (length <= 0) return nok(code);
      effects.enter("literalAutolink");
      effects.enter(inner);
      return take(code);
    };
    return (code) => {
      if (code === null || !fitsPrefix(prefixes, caseless, 0, code) || !previous(this.previous) || previousUnbalanced(this.events))
        return nok(code);
      return effects.check(scanner(scan, prefixes, caseless), measured, nok)(code);
    };
  }
  return { name, tokenize, previous };
}

const wwwLiteral = literal("wwwAutolink", ["www."], true, previousWww, wwwLiteralEnd, "literalAutolinkWww");
const protocolLiteral = literal(
  "protocolAutolink",
  ["http://", "https://"],
  true,
  previousProtocol,
  protocolLiteralEnd,
  "literalAutolinkHttp",
);
// The link's address is its text, scheme included, as for "http://" literals.
const schemeEmailLiteral = literal(
  "schemeEmailAutolink",
  ["mailto:", "xmpp:"],
  false,
  previousScheme,
  schemeEmailEnd,
  "literalAutolinkHttp",
);

const REPLACED = new Set(["wwwAutolink", "protocolAutolink"]);

/** `extension` without the library's "www." and "http(s)://" constructs (the same object when it has none). */
function withoutLibraryLiterals(extension: Extension): Extension {
  const text = extension.text;
  if (!text) return extension;
  let changed = false;
  const kept: NonNullable<Extension["text"]> = {};
  for (const [key, value] of Object.entries(text)) {
    const list = (Array.isArray(value) ? value : [value]) as Construct[];
    const rest = list.filter((construct) => !REPLACED.has(construct.name ?? ""));
    if (rest.length !== list.length) changed = true;
    if (rest.length > 0) kept[key as unknown as number] = rest;
  }
  return changed ? { ...extension, text: kept } : extension;
}

/**
 * The plugin, used after remark-gfm: swaps the library's "www." and
 * "http(s)://" readers for these and adds "mailto:" and "xmpp:".
 */
export function autolinkLiterals(this: unknown): void {
  const data = (this as Processor).data() as { micromarkExtensions?: Extension[] };
  const extensions = (data.micromarkExtensions ??= []);
  for (let i = 0; i < extensions.length; i++) extensions[i] = withoutLibraryLiterals(extensions[i]!);
  extensions.push({
    text: { 72: protocolLiteral, 104: protocolLiteral, 87: wwwLiteral, 119: wwwLiteral, 109: schemeEmailLiteral, 120: schemeEmailLiteral },
  });
}
