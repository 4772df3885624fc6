// The Markdown language of the source view: CodeMirror's Markdown support
// with the GitHub-flavoured extensions and ours, and the classes that style
// its tokens.
import { markdown, commonmarkLanguage } from "@codemirror/lang-markdown";
import { HighlightStyle, syntaxHighlighting } from "@codemirror/language";
import type { Extension } from "@codemirror/state";
import { tags } from "@lezer/highlight";
import { GFM, parser as baseParser } from "@lezer/markdown";
import type { MarkdownParser } from "@lezer/markdown";
import { grammarExtensions } from "./grammar";

const sourceHighlight = HighlightStyle.define([
  {
    tag: [tags.processingInstruction, tags.contentSeparator, tags.url, tags.labelName, tags.atom, tags.comment],
    class: "cm-md-mark",
  },
  { tag: tags.heading, class: "cm-md-heading" },
  { tag: tags.strong, class: "cm-md-strong" },
  { tag: tags.emphasis, class: "cm-md-em" },
  { tag: tags.strikethrough, class: "cm-md-strike" },
]);

/** The language, its highlighting and nothing else of what the Markdown support could add (keys, completion, link pasting). */
export function markdownExtension(): Extension {
  return [
    markdown({
      base: commonmarkLanguage,
      extensions: [GFM, ...grammarExtensions],
      addKeymap: false,
      completeHTMLTags: false,
      pasteURLAsLink: false,
    }),
    syntaxHighlighting(sourceHighlight),
  ];
}

/**
 * The same grammar as a parser of its own, for whole-text parses off the
 * typing path (headings, word counts).
 */
export const sourceParser: MarkdownParser = baseParser.configure([GFM, ...grammarExtensions]);
