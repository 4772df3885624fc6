// Inline math as this editor reads it, replacing the library's "$" reader
// (which takes any "$…$" and would turn two prices in one sentence into math):
// - an opening run of n "$";
// - n >= 2: the content runs to the next run of exactly n "$" and must hold a
//   non-blank character; blanks and line endings may occur inside;
// - n = 1: the first content character is not a blank or line ending, a
//   backslash protects the next character, and the closing "$" neither
//   follows a blank or line ending nor is followed by a digit.
// The node keeps its opening run length as `fence`.
//
// Block math ("$$" fences) is the library's, with one more form, as pandoc
// reads it: when the opening line carries text after its run of n "$" and a
// line ending in a run of at least n "$" (blanks may follow) with text before
// the run comes before any closing fence line, the block ends on that line:
// its last n "$" close the block, and the text after the opening run and
// before those n "$" is part of the formula:
//     $$\begin{aligned}
//     a &= b \\
//     \end{aligned}$$
// The math node of that form says so with `fenceOnText: true` (the writer
// writes it back in that form); its text is raw, like the other lines'. Text
// on an opening line followed by a closing fence line stays the block's meta.

import type { Code, Construct, Effects, Extension, State, TokenizeContext } from "micromark-util-types";
import type { Extension as FromMarkdownExtension, CompileContext, Token } from "mdast-util-from-markdown";

declare module "micromark-util-types" {
  interface TokenTypeMap {
    inlineMath: "inlineMath";
    inlineMathSequence: "inlineMathSequence";
    inlineMathData: "inlineMathData";
    mathFlowOnText: "mathFlowOnText";
    mathFlowOnTextFence: "mathFlowOnTextFence";
    mathFlowOnTextValue: "mathFlowOnTextValue";
    mathFlowOnTextLookahead: "mathFlowOnTextLookahead";
  }
}

const DOLLAR = 36;
const BACKSLASH = 92;

function isLineEnding(code: Code): boolean {
  return code !== null && code < -2;
}

function isSpaceOrTab(code: Code): boolean {
  return code === 32 || code === -2 || code === -1;
}

function isBlank(code: Code): boolean {
  return isSpaceOrTab(code) || isLineEnding(code);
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

// ---------------------------------------------------------------------------
// Block math.

/** A math block node as the library makes it, with `fenceOnText` for the form closed on its text. */
export function mathFlowNode(value: string, meta: string | null, onText: boolean): Record<string, unknown> {
  return {
    type: "math",
    meta,
    value,
    ...(onText ? { fenceOnText: true } : {}),
    data: {
      hName: "pre",
      hChildren: [
        {
          type: "element",
          tagName: "code",
          properties: { className: ["language-math", "math-display"] },
          children: [{ type: "text", value }],
        },
      ],
    },
  };
}

function tokenizeMathFlow(this: TokenizeContext, library: Construct, effects: Effects, ok: State, nok: State): State {
  const fallback = library.tokenize.call(this, effects, ok, nok);
  // Whether the block interrupts a paragraph is told by its opening line alone.
  if (this.interrupt) return fallback;
  // Content lines lose as much indentation as the opening line had (as in the library).
  const tail = this.events[this.events.length - 1];
  const initialSize = tail && tail[1].type === "linePrefix" ? tail[2].sliceSerialize(tail[1], true).length : 0;
  const fenceIndentLimit = this.parser.constructs.disable.null?.includes("codeIndented") ? Infinity : 3;
  let sizeOpen = 0;
  let closeLine = 0;
  let closeOffset = 0;
  let closing = false;
  let prefixSize = 0;

  // Looks for the line closing the block on its text; fails (the library's
  // form) when the opening line has no text, at a closing fence line, at a
  // lazy line and at the end.
  const lookahead: Construct = {
    partial: true,
    tokenize(this: TokenizeContext, effects: Effects, ok: State, nok: State): State {
      let lead = 0;
      let seen = false;
      let textBeforeRun = false;
      let run = 0;
      let runStart = 0;
      let afterDollar = false;

      const openSequence: State = (code) => {
        if (code === DOLLAR) {
          effects.consume(code);
          sizeOpen++;
          return openSequence;
        }
        return sizeOpen < 2 ? nok(code) : openText(code);
      };
      const openText: State = (code) => {
        if (code === null || isLineEnding(code)) return seen ? lineEnd(code) : nok(code);
        if (code === DOLLAR) return nok(code);
        if (!isSpaceOrTab(code)) seen = true;
        effects.consume(code);
        return openText;
      };
      const lineEnd: State = (code) => {
        if (code === null) return nok(code);
        effects.consume(code);
        lead = 0;
        seen = false;
        textBeforeRun = false;
        run = 0;
        afterDollar = false;
        return lineStart;
      };
      const lineStart: State = (code) => (this.parser.lazy[this.now().line] ? nok(code) : line(code));
      const line: State = (code) => {
        if (code === null || isLineEnding(code)) {
          if (run >= sizeOpen) {
            if (textBeforeRun) {
              closeLine = this.now().line;
              // The fence is the run's last n "$" (a "\$" before it stays the formula's).
              closeOffset = runStart + run - sizeOpen;
              effects.exit("mathFlowOnTextLookahead");
              return ok(code);
            }
            // A closing fence: the block is the library's.
            if (lead <= fenceIndentLimit) return nok(code);
          }
          return lineEnd(code);
        }
        if (code === DOLLAR) {
          if (!afterDollar) {
            textBeforeRun = seen;
            run = 0;
            runStart = this.now().offset;
          }
          run++;
          afterDollar = true;
          seen = true;
        } else {
          afterDollar = false;
          if (!isSpaceOrTab(code)) {
            seen = true;
            run = 0;
          } else if (!seen) lead++;
        }
        effects.consume(code);
        return line;
      };
      return (code) => {
        effects.enter("mathFlowOnTextLookahead");
        return openSequence(code);
      };
    },
  };

  const open: State = (code) => {
    effects.enter("mathFlowOnText");
    effects.enter("mathFlowOnTextFence");
    return openFence(code);
  };
  const openFence: State = (code) => {
    if (code === DOLLAR) {
      effects.consume(code);
      return openFence;
    }
    effects.exit("mathFlowOnTextFence");
    effects.enter("mathFlowOnTextValue");
    return value(code);
  };
  const value: State = (code) => {
    if (code === null || isLineEnding(code)) {
      effects.exit("mathFlowOnTextValue");
      return lineEnding(code);
    }
    effects.consume(code);
    return value;
  };
  // Before the closing line the lookahead saw no end of the text and no lazy line.
  const lineEnding: State = (code) => {
    if (code === null) return done(code);
    effects.enter("lineEnding");
    effects.consume(code);
    effects.exit("lineEnding");
    closing = this.now().line === closeLine;
    prefixSize = 0;
    return prefix;
  };
  const prefix: State = (code) => {
    if (prefixSize < initialSize && isSpaceOrTab(code)) {
      if (prefixSize === 0) effects.enter("linePrefix");
      prefixSize++;
      effects.consume(code);
      return prefix;
    }
    if (prefixSize > 0) effects.exit("linePrefix");
    return contentStart(code);
  };
  const contentStart: State = (code) => {
    if (code === null || isLineEnding(code)) return lineEnding(code);
    effects.enter("mathFlowOnTextValue");
    return closing ? closingValue(code) : value(code);
  };
  // The closing line: text (never empty: it holds more than blanks), then the fence.
  const closingValue: State = (code) => {
    if (code === DOLLAR && this.now().offset === closeOffset) {
      effects.exit("mathFlowOnTextValue");
      effects.enter("mathFlowOnTextFence");
      return closeFence(code);
    }
    effects.consume(code);
    return closingValue;
  };
  const closeFence: State = (code) => {
    if (code === DOLLAR) {
      effects.consume(code);
      return closeFence;
    }
    effects.exit("mathFlowOnTextFence");
    if (!isSpaceOrTab(code)) return done(code);
    effects.enter("whitespace");
    return trailing(code);
  };
  const trailing: State = (code) => {
    if (isSpaceOrTab(code)) {
      effects.consume(code);
      return trailing;
    }
    effects.exit("whitespace");
    return done(code);
  };
  const done: State = (code) => {
    effects.exit("mathFlowOnText");
    return ok(code);
  };

  return (code) => effects.check(lookahead, open, fallback)(code);
}

/** "$$" blocks: the library's construct `library`, and the form closed on its text. */
export function mathFlowSyntax(library: Construct): Extension {
  const construct: Construct = {
    name: "mathFlow",
    concrete: true,
    tokenize(this: TokenizeContext, effects: Effects, ok: State, nok: State): State {
      return tokenizeMathFlow.call(this, library, effects, ok, nok);
    },
  };
  return { flow: { [DOLLAR]: construct } };
}

export const mathFlowFromMarkdown: FromMarkdownExtension = {
  enter: {
    mathFlowOnText(this: CompileContext, token: Token) {
      this.enter(mathFlowNode("", null, true) as never, token);
      this.buffer();
    },
    mathFlowOnTextValue(this: CompileContext, token: Token) {
      this.config.enter.data!.call(this, token);
    },
  },
  exit: {
    mathFlowOnText(this: CompileContext, token: Token) {
      const value = this.resume();
      const node = this.stack[this.stack.length - 1] as unknown as ReturnType<typeof mathFlowNode> & {
        data: { hChildren: { children: { value: string }[] }[] };
      };
      this.exit(token);
      node.value = value;
      node.data.hChildren[0]!.children[0]!.value = value;
    },
    mathFlowOnTextValue(this: CompileContext, token: Token) {
      this.config.exit.data!.call(this, token);
    },
  },
};
