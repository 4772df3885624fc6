// Inline math as this editor reads it, replacing the library's "$" reader
// (which takes any "$…$" and would turn two prices in one sentence into math):
// - an opening run of n "$";
// - n >= 2: the content runs to the next run of exactly n "$" and must hold a
//   non-blank character; blanks and line endings may occur inside;
// - n = 1: the first content character is not a blank or line ending, a
//   backslash protects the next character, and the closing "$" neither
//   follows a blank or line ending nor is followed by a digit.
// The node keeps its opening run length as `fence`. Block math ("$$" fences)
// is the library's.

import type { Code, Construct, Effects, Extension, State, TokenizeContext } from "micromark-util-types";
import type { Extension as FromMarkdownExtension, CompileContext, Token } from "mdast-util-from-markdown";

declare module "micromark-util-types" {
  interface TokenTypeMap {
    inlineMath: "inlineMath";
    inlineMathSequence: "inlineMathSequence";
    inlineMathData: "inlineMathData";
  }
}

const DOLLAR = 36;
const BACKSLASH = 92;

function isLineEnding(code: Code): boolean {
  return code !== null && code < -2;
}

function isBlank(code: Code): boolean {
  return code === 32 || code === -2 || code === -1 || isLineEnding(code);
}

function isDigit(code: Code): boolean {
  return code !== null && code >= 48 && code <= 57;
}

function tokenizeInlineMath(this: TokenizeContext, effects: Effects, ok: State, nok: State): State {
  let open = 0;
  let close = 0;
  let previous: Code = null;
  let sawContent = false;
  let closing: ReturnType<Effects["enter"]> | undefined;

  const start: State = (code) => {
    effects.enter("inlineMath");
    effects.enter("inlineMathSequence");
    return openSequence(code);
  };

  const openSequence: State = (code) => {
    if (code === DOLLAR) {
      effects.consume(code);
      open++;
      return openSequence;
    }
    effects.exit("inlineMathSequence");
    if (open === 1 && (code === null || isBlank(code))) return nok(code);
    return between(code);
  };

  const between: State = (code) => {
    if (code === null) return nok(code);
    if (isLineEnding(code)) {
      effects.enter("lineEnding");
      effects.consume(code);
      effects.exit("lineEnding");
      previous = code;
      return between;
    }
    if (code === DOLLAR) {
      closing = effects.enter("inlineMathSequence");
      close = 0;
      return closeSequence(code);
    }
    effects.enter("inlineMathData");
    return data(code);
  };

  const data: State = (code) => {
    if (code === null || code === DOLLAR || isLineEnding(code)) {
      effects.exit("inlineMathData");
      return between(code);
    }
    if (code === BACKSLASH && open === 1) {
      effects.consume(code);
      previous = code;
      sawContent = true;
      return escaped;
    }
    if (!isBlank(code)) sawContent = true;
    effects.consume(code);
    previous = code;
    return data;
  };

  const escaped: State = (code) => {
    if (code === null || isLineEnding(code)) return data(code);
    effects.consume(code);
    previous = code;
    return data;
  };

  const closeSequence: State = (code) => {
    if (code === DOLLAR) {
      effects.consume(code);
      close++;
      return closeSequence;
    }
    const closes = close === open && sawContent && (open > 1 || (!isBlank(previous) && !isDigit(code)));
    if (closes) {
      effects.exit("inlineMathSequence");
      effects.exit("inlineMath");
      return ok(code);
    }
    // Not the closer: the run is content.
    if (closing) closing.type = "inlineMathData";
    sawContent = true;
    previous = DOLLAR;
    return data(code);
  };

  return start;
}

function previousAllowsMath(this: TokenizeContext, code: Code): boolean {
  // Never start inside a run of "$" (unless that "$" was escaped).
  const last = this.events[this.events.length - 1];
  return code !== DOLLAR || (last !== undefined && last[1].type === "characterEscape");
}

const inlineMathConstruct: Construct = {
  name: "inlineMath",
  tokenize: tokenizeInlineMath,
  previous: previousAllowsMath,
};

export const inlineMathSyntax: Extension = { text: { [DOLLAR]: inlineMathConstruct } };

export const inlineMathFromMarkdown: FromMarkdownExtension = {
  enter: {
    inlineMath(this: CompileContext, token: Token) {
      this.enter({ type: "inlineMath", value: "", fence: 1 } as never, token);
      this.buffer();
    },
    inlineMathData(this: CompileContext, token: Token) {
      this.config.enter.data!.call(this, token);
    },
  },
  exit: {
    inlineMath(this: CompileContext, token: Token) {
      const value = this.resume();
      const node = this.stack[this.stack.length - 1] as unknown as { value: string; fence: number };
      const source = this.sliceSerialize(token);
      let fence = 0;
      while (source.charCodeAt(fence) === DOLLAR) fence++;
      node.value = value;
      node.fence = fence;
      this.exit(token);
    },
    inlineMathData(this: CompileContext, token: Token) {
      this.config.exit.data!.call(this, token);
    },
  },
};
