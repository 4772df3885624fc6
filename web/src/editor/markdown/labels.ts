// The labels a whole document defines: link-reference definitions (the first
// of a label wins) and footnote definitions. A stretch of a document read on
// its own resolves its references against them, as it would inside the
// whole text. Keys are upper-cased identifiers.

import type { Definition } from "mdast";

export interface DocumentLabels {
  readonly definitions: ReadonlyMap<string, Definition>;
  readonly footnotes: ReadonlySet<string>;
}

/** What a parse is given and what it leaves, on its file's data. */
export type LabelData = {
  /** Set by the caller: labels defined elsewhere in the document this text is a stretch of. */
  knownLabels?: DocumentLabels;
  /** Set by the parse: the labels the text defines, with the known ones. */
  documentLabels?: DocumentLabels;
  /** Set by the parser: the end offset of the last top-level block (mdast offsets), null when there is none. */
  lastBlockEnd?: number | null;
};
