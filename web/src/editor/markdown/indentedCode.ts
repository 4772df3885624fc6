// Indented code as cmark-gfm reads it, where micromark reads it otherwise.
// Two constructs, registered ahead of micromark's own (see syntax.ts):
//
// - Indented code whose first line is a lazy line (a list item with its
//   content at column 5 or more, a blank line, then a line indented 4 but less
//   than the item's content): micromark moves the block out of the list, as it
//   should, but then ends it at its first line, because it asks whether that
//   line was lazy; a blank line and more code split it in two. Ours is
//   micromark's `codeIndented` asking only about the lines after the first
//   (a block that starts on a lazy line is moved out of the containers that
//   line did not continue, so the lines after it are not lazy to it).
//
// - A list item right after indented code (with or without blank lines
//   between): micromark keeps the code as the flow's open construct until the
//   next line shows the code is over, so the list item is tried as if it
//   interrupted a paragraph, and an ordered item not starting at 1, or an item
//   whose first line is empty, is refused ("2. x" becomes paragraph text).
//   Only a paragraph can be interrupted: after indented code the hook below
//   clears the document's `interrupt` before micromark's list construct runs.

import type { Code, Construct, Effects, Extension, State, TokenizeContext } from "micromark-util-types";

const TAB_SIZE = 4;

function isLineEnding(code: Code): boolean {
  return code !== null && code < -2;
}

function isSpace(code: Code): boolean {
  return code === -2 || code === -1 || code === 32;
}

/** Exactly `TAB_SIZE` blanks as a `linePrefix` (micromark's `factorySpaceMinMax(…, 4, 4)`), then `ok`; `nok` when fewer. */
function indentPrefix(effects: Effects, ok: State, nok: State): State {
  let size = 0;
  const start: State = (code) => {
    if (isSpace(code)) {
      effects.enter("linePrefix");
      return prefix(code);
    }
    return nok(code);
  };
  const prefix: State = (code) => {
    if (size < TAB_SIZE && isSpace(code)) {
      effects.consume(code);
      size++;
      return prefix;
    }
    effects.exit("linePrefix");
    return size === TAB_SIZE ? ok(code) : nok(code);
  };
  return start;
}

function tokenizeCodeIndented(this: TokenizeContext, effects: Effects, ok: State, nok: State): State {
  const further: Construct = { partial: true, tokenize: tokenizeFurtherStart };

  const atBreak: State = (code) => {
    if (code === null) return after(code);
    if (isLineEnding(code)) return effects.attempt(further, atBreak, after)(code);
    effects.enter("codeFlowValue");
    return inside(code);
  };

  const inside: State = (code) => {
    if (code === null || isLineEnding(code)) {
      effects.exit("codeFlowValue");
      return atBreak(code);
    }
    effects.consume(code);
    return inside;
  };

  const after: State = (code) => {
    effects.exit("codeIndented");
    return ok(code);
  };

  return (code) => {
    effects.enter("codeIndented");
    return indentPrefix(effects, atBreak, nok)(code);
  };
}

// At the line ending after a line of code: the lines after it, as long as they
// are blank or indented 4, belong to the block. micromark's version also asks
// whether the line just read was lazy, which only the block's first line can
// be (see above).
function tokenizeFurtherStart(this: TokenizeContext, effects: Effects, ok: State, nok: State): State {
  const lineEnding: State = (code) => {
    effects.enter("lineEnding");
    effects.consume(code);
    effects.exit("lineEnding");
    return lineStart;
  };
  const lineStart: State = (code) => {
    if (this.parser.lazy[this.now().line]) return nok(code);
    if (isLineEnding(code)) return lineEnding(code);
    return indentPrefix(effects, ok, notEnoughPrefix)(code);
  };
  const notEnoughPrefix: State = (code) => (isLineEnding(code) ? lineEnding(code) : nok(code));
  return lineEnding;
}

const codeIndented: Construct = { name: "codeIndented", tokenize: tokenizeCodeIndented };

/** The open construct of the flow the document last wrote a line to, when the document has one open. */
function openFlowConstruct(context: TokenizeContext): Construct | undefined {
  const events = context.events;
  for (let i = events.length - 1; i >= 0; i--) {
    const [kind, token] = events[i]!;
    if (kind === "exit" && token.type === "chunkFlow") return token._tokenizer?.currentConstruct;
  }
  return undefined;
}

// Tried before micromark's list at each character a list item may start with,
// at every new-container check; never matches.
const listAfterIndentedCode: Construct = {
  name: "quelnorListAfterIndentedCode",
  tokenize(this: TokenizeContext, _effects: Effects, _ok: State, nok: State): State {
    if (this.interrupt && openFlowConstruct(this)?.name === "codeIndented") this.interrupt = false;
    return nok;
  },
};

const listStarts: Record<number, Construct[]> = {};
for (const code of [42, 43, 45, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57]) listStarts[code] = [listAfterIndentedCode];

export const indentedCodeSyntax: Extension = {
  document: listStarts,
  flowInitial: { [-2]: [codeIndented], [-1]: [codeIndented], [32]: [codeIndented] },
};
