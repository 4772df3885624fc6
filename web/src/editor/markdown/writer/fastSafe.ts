// The Markdown writer's escaping ("safe"), with the same result as the
// library's, made fast for large documents: the library tries every one of
// its ~80 escaping patterns with a regular expression on every piece of text
// and checks each pattern's scope against the construct stack each time.
// Here the patterns in scope are computed once per construct stack, and a
// pattern is only tried when its character occurs in the text at all.

import type { State, Unsafe } from "mdast-util-to-markdown";
import { classifyCharacter } from "micromark-util-classify-character";

interface SafeConfig {
  before?: string;
  after?: string;
  beforeNode?: { type: string } | undefined;
  afterNode?: { type: string } | undefined;
  encode?: string[] | null;
}

function listInScope(stack: readonly string[], list: Unsafe["inConstruct"], none: boolean): boolean {
  if (typeof list === "string") list = [list];
  if (!list || list.length === 0) return none;
  for (const name of list) if (stack.includes(name)) return true;
  return false;
}

function patternInScope(stack: readonly string[], pattern: Unsafe): boolean {
  return listInScope(stack, pattern.inConstruct, true) && !listInScope(stack, pattern.notInConstruct, false);
}

function nodeInScope(types: Unsafe["beforeNode"], node: { type: string } | undefined): boolean {
  if (!types) return true;
  if (!node) return false;
  return typeof types === "string" ? types === node.type : (types as string[]).includes(node.type);
}

interface Scope {
  /** The patterns in scope, by their character. */
  byCharacter: Map<string, Unsafe[]>;
  /** Finds any of those characters. */
  finder: RegExp;
}

// Each write configures a new list of the same pattern objects, so the
// scopes are kept per list content: the patterns' identities in order.
const scopes = new Map<string, Map<number, Scope>>();
const listKeys = new WeakMap<Unsafe[], { count: number; key: string }>();
const patternIds = new WeakMap<Unsafe, number>();
let nextPatternId = 0;

// The last list's patterns and key: writes in a row configure the same
// patterns, and comparing them costs less than looking each one up.
let lastPatterns: Unsafe[] = [];
let lastKey = "";

function listKey(unsafe: Unsafe[]): string {
  const known = listKeys.get(unsafe);
  if (known && known.count === unsafe.length) return known.key;
  if (unsafe.length === lastPatterns.length && unsafe.every((pattern, i) => pattern === lastPatterns[i])) {
    listKeys.set(unsafe, { count: unsafe.length, key: lastKey });
    return lastKey;
  }
  let key = "";
  for (const pattern of unsafe) {
    let id = patternIds.get(pattern);
    if (id === undefined) patternIds.set(pattern, (id = nextPatternId++));
    key += `${id},`;
  }
  listKeys.set(unsafe, { count: unsafe.length, key });
  lastPatterns = [...unsafe];
  lastKey = key;
  return key;
}

// Which patterns are in scope depends only on which constructs are on the
// stack, so a bit per construct name makes a cheap key.
const bits = new Map<string, number>();

function stackKey(stack: readonly string[]): number {
  let key = 0;
  for (const name of stack) {
    let bit = bits.get(name);
    if (bit === undefined) bits.set(name, (bit = 2 ** bits.size));
    key += key % (2 * bit) >= bit ? 0 : bit;
  }
  return key;
}

function scopeOf(byCharacter: Map<string, Unsafe[]>): Scope {
  const chars = [...byCharacter.keys()].map((c) => c.replace(/[\\\]^-]/g, "\\$&")).join("");
  return { byCharacter, finder: new RegExp(chars ? `[${chars}]` : "(?!)", "g") };
}

/** The characters some escaping pattern in scope is about. */
export function unsafeCharacters(state: State): ReadonlyMap<string, unknown> {
  return patternsInScope(state).byCharacter;
}

/** The patterns in scope for the current construct stack. */
function patternsInScope(state: State): Scope {
  const patterns = listKey(state.unsafe);
  let byStack = scopes.get(patterns);
  if (!byStack) scopes.set(patterns, (byStack = new Map()));
  const stack = state.stack as string[];
  const key = stackKey(stack);
  let list = byStack.get(key);
  if (!list) {
    const byCharacter = new Map<string, Unsafe[]>();
    for (const pattern of state.unsafe) {
      if (!patternInScope(stack, pattern)) continue;
      let same = byCharacter.get(pattern.character);
      if (!same) byCharacter.set(pattern.character, (same = []));
      same.push(pattern);
    }
    list = scopeOf(byCharacter);
    byStack.set(key, list);
  }
  return list;
}

function encodeCharacterReference(code: number): string {
  return `&#x${code.toString(16).toUpperCase()};`;
}

function escapeBackslashes(value: string, after: string): string {
  if (!value.includes("\\")) return value;
  const expression = /\\(?=[!-/:-@[-`{-~])/g;
  const positions: number[] = [];
  const whole = value + after;
  let match: RegExpExecArray | null;
  while ((match = expression.exec(whole))) positions.push(match.index);
  const results: string[] = [];
  let start = 0;
  for (const position of positions) {
    if (start !== position) results.push(value.slice(start, position));
    results.push("\\");
    start = position;
  }
  results.push(value.slice(start));
  return results.join("");
}

export function fastSafe(state: State, input: string | null | undefined, config: SafeConfig): string {
  const value = (config.before || "") + (input || "") + (config.after || "");
  const positions: number[] = [];
  const result: string[] = [];
  const infos: Record<number, { before: boolean; after: boolean }> = {};
  const percentEncode = (state.stack as string[]).includes("autolink");
  const offset = config.before ? config.before.length : 0;
  const end = value.length - (config.after ? config.after.length : 0);

  const scope = patternsInScope(state);
  const seen = new Set<string>();
  const candidates: Unsafe[] = [];
  const finder = scope.finder;
  finder.lastIndex = 0;
  for (let found = finder.exec(value); found; found = finder.exec(value)) {
    const char = found[0];
    if (seen.has(char)) continue;
    seen.add(char);
    candidates.push(...scope.byCharacter.get(char)!);
  }
  // The order of patterns does not matter: a position's flags only ever turn off.
  for (const pattern of candidates) {
    if (!nodeInScope(pattern.beforeNode, config.beforeNode) || !nodeInScope(pattern.afterNode, config.afterNode)) continue;
    const expression = state.compilePattern(pattern);
    expression.lastIndex = 0;
    const from = pattern.beforeNode ? offset : 0;
    const subject = value.slice(from, pattern.afterNode ? end : undefined);
    let match: RegExpExecArray | null;
    while ((match = expression.exec(subject))) {
      const before = Boolean(pattern.before || pattern.atBreak);
      const after = Boolean(pattern.after);
      const character = match.index + (before ? match[1]!.length : 0);
      const position = from + character;
      expression.lastIndex = Math.max(character, match.index + 1);
      const info = infos[position];
      if (info) {
        if (info.before && !before) info.before = false;
        if (info.after && !after) info.after = false;
      } else {
        positions.push(position);
        infos[position] = { before, after };
      }
    }
  }
  if (positions.length === 0) return escapeBackslashes(value.slice(offset, end), config.after ?? "");

  positions.sort((a, b) => a - b);
  let start = offset;
  for (let index = 0; index < positions.length; index++) {
    const position = positions[index]!;
    if (position < start || position >= end) continue;
    // Intraword underscores ("a_b") do not form emphasis and need no escape.
    if (
      value.charAt(position) === "_" &&
      position > 0 &&
      classifyCharacter(value.charCodeAt(position - 1)) === undefined &&
      !infos[position - 1] &&
      !(position - 1 === offset && /[*_]/.test(value.charAt(offset - 1)))
    ) {
      let sequenceEnd = position + 1;
      while (sequenceEnd < end && value.charAt(sequenceEnd) === "_") sequenceEnd++;
      const skip = sequenceEnd - position - 1;
      if (
        positions[index + skip] === sequenceEnd - 1 &&
        sequenceEnd < value.length &&
        classifyCharacter(value.charCodeAt(sequenceEnd)) === undefined &&
        !infos[sequenceEnd] &&
        !(sequenceEnd === end - 1 && /[*_]/.test(value.charAt(end)))
      ) {
        index += skip;
        continue;
      }
    }
    // A character escaped for the sake of its neighbour needs no escape when that neighbour is escaped anyway.
    if (
      (position + 1 < end &&
        positions[index + 1] === position + 1 &&
        infos[position]!.after &&
        !infos[position + 1]!.before &&
        !infos[position + 1]!.after) ||
      (position - 1 >= offset &&
        positions[index - 1] === position - 1 &&
        infos[position]!.before &&
        !infos[position - 1]!.before &&
        !infos[position - 1]!.after)
    ) {
      continue;
    }
    if (start !== position) {
      const slice = value.slice(start, position);
      result.push(percentEncode ? slice : escapeBackslashes(slice, "\\"));
    }
    start = position + 1;
    if (percentEncode) {
      result.push("%" + value.charCodeAt(position).toString(16).toUpperCase().padStart(2, "0"));
    } else if (/[!-/:-@[-`{-~]/.test(value.charAt(position)) && (!config.encode || !config.encode.includes(value.charAt(position)))) {
      result.push("\\" + value.charAt(position));
    } else {
      result.push(encodeCharacterReference(value.charCodeAt(position)));
    }
  }
  const rest = value.slice(start, end);
  result.push(percentEncode ? rest : escapeBackslashes(rest, config.after ?? ""));
  return result.join("");
}
