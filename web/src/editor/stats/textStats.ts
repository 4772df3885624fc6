// Word and character counts of a document and of its selection.
import type { EditorState } from "@milkdown/kit/prose/state";

export interface TextCounts {
  words: number;
  charsNoSpace: number;
  charsWithSpace: number;
  paragraphs: number;
}

export interface TextStats {
  doc: TextCounts;
  /** null for an empty selection or one without any character. */
  selection: TextCounts | null;
}

/** Counts one editor's document; keeps what it counted so the next call recounts only changed blocks. */
export class TextStatsCounter {
  stats(_state: EditorState): TextStats {
    throw new Error("not yet");
  }
}
