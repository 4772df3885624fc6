// The WYSIWYG editor's access for AI tools: the snapshot of the document as
// text with the selection in it, replacing the selection, applying a whole new
// text, the remote content of a text, and flashing the blocks behind a range.
// The layout of the text is kept per document and raw-source table, so
// repeated questions about an unchanged document cost nothing, and updated
// after an edit, so a question after a keystroke costs about what a save does.

import type { Node } from "@milkdown/kit/prose/model";
import type { Selection } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import type { RemoteContent, RemoteImageGate } from "../../assets/remoteImages";
import { collectRemoteContent } from "../../assets/remoteImages";
import type { RawSourceTable, WriteBackResult } from "../factory/rawSource";
import { blockWindowOf } from "../factory/blockWindow";
import { keepInPlace, scrollContainerOf } from "../factory/scroll";
import type { ExternalChangeMeta, Range } from "../external/highlight";
import { externalChangeKey } from "../external/highlight";
import { parseMdast } from "../markdown/pipeline";
import { mdastToDoc } from "../model/mdastToDoc";
import type { MdastNode } from "../model/schema";
import type { AiEditResult } from "./applyEdit";
import { applyAiText } from "./applyEdit";
import type { SourceLayout } from "./layout";
import { buildLayout, updateLayout } from "./layout";
import type { ReplaceResult } from "./replaceSelection";
import { replaceSelection } from "./replaceSelection";
import { revisionOf } from "./revision";
import type { SelectionSnapshot, SnapshotFields } from "./snapshot";
import { takeSnapshot, withRevision } from "./snapshot";

export type { AiEditResult } from "./applyEdit";
export type { ReplaceResult } from "./replaceSelection";
export type { SelectionSnapshot } from "./snapshot";

/** What applying an AI text answers: the edit, or a refusal because the text changed since the tool read it. */
export type AiApplyAnswer = AiEditResult | { error: "stale-revision" };

/** What the access needs of its editor. */
export interface AiHost {
  /** The view with the whole document in it; null once destroyed or unreadable. */
  view(): EditorView | null;
  /** The text a save would write now. */
  exportOriginal(): string;
  /** The raw-source table the next save would use for `doc`. */
  currentTable(doc: Node): RawSourceTable | null;
  verbatim(doc: Node): WriteBackResult | null;
  adoptTable(table: RawSourceTable): void;
  gate(): RemoteImageGate | undefined;
  scheduleFade(): void;
  alive(): boolean;
}

interface Cached {
  doc: Node;
  table: RawSourceTable | null;
  layout: SourceLayout;
  /** The text's revision once asked for. */
  revision: string | null;
}

function revisionOfCached(cached: Cached): string {
  cached.revision ??= revisionOf(cached.layout.text);
  return cached.revision;
}

export class AiAccess {
  private cached: Cached | null = null;
  private lastSnapshot: { doc: Node; selection: Selection; fields: SnapshotFields } | null = null;
  private stopKeeping: (() => void) | null = null;

  constructor(private readonly host: AiHost) {}

  private layout(view: EditorView): Cached {
    const doc = view.state.doc;
    const cached = this.cached;
    const table = this.host.currentTable(doc);
    if (cached && cached.doc === doc && cached.table === table) return cached;
    const text = this.host.exportOriginal();
    const source = { doc, schema: view.state.schema, text, verbatim: this.host.verbatim(doc) };
    // After an edit only the blocks around it are laid out again.
    const layout = (cached && updateLayout(cached.layout, source)) ?? buildLayout(source);
    const fresh: Cached = { doc, table: this.host.currentTable(doc), layout, revision: null };
    this.cached = fresh;
    return fresh;
  }

  snapshot(): SelectionSnapshot | null {
    const view = this.host.view();
    if (!view) return null;
    const { doc, selection } = view.state;
    const cached = this.layout(view);
    const revision = () => revisionOfCached(cached);
    const last = this.lastSnapshot;
    if (last && last.doc === doc && last.selection.eq(selection) && last.fields.text === cached.layout.text)
      return withRevision(last.fields, revision);
    const fields = takeSnapshot(view.state, cached.layout);
    this.lastSnapshot = { doc, selection, fields };
    return withRevision(fields, revision);
  }

  replaceSelection(markdown: string): ReplaceResult | null {
    const view = this.host.view();
    if (!view) return null;
    return replaceSelection(view.state, this.layout(view).layout, markdown);
  }

  apply(markdown: string, revision: string): AiApplyAnswer | null {
    const view = this.host.view();
    if (!view || view.composing) return null;
    const current = this.layout(view);
    if (revisionOfCached(current) !== revision) return { error: "stale-revision" };
    return applyAiText(view, current.layout, markdown, {
      gate: this.host.gate(),
      adoptTable: (table) => this.host.adoptTable(table),
      scheduleFade: () => this.host.scheduleFade(),
    });
  }

  remoteContentOf(markdown: string): RemoteContent | null {
    const view = this.host.view();
    if (!view) return null;
    try {
      return collectRemoteContent(mdastToDoc(view.state.schema, parseMdast(markdown).tree as unknown as MdastNode));
    } catch {
      return null;
    }
  }

  flashSource(a: number, b: number): boolean {
    const view = this.host.view();
    if (!view) return false;
    const { layout } = this.layout(view);
    const from = Math.min(a, b);
    const to = Math.max(a, b);
    const doc = view.state.doc;
    const chosen: number[] = [];
    layout.ranges.forEach((r, i) => {
      if (!r) return;
      const hit = from === to ? r.from <= from && from <= r.to && (r.from < r.to || from === r.from) : r.from < to && r.to > from;
      if (hit) chosen.push(i);
    });
    if (chosen.length === 0) {
      const after = layout.ranges.findIndex((r) => r !== null && r.from >= from);
      if (after < 0) return false;
      chosen.push(after);
    }
    const marks: Range[] = [];
    const starts: number[] = [];
    let pos = 0;
    for (let i = 0; i < doc.childCount; i++) {
      starts.push(pos);
      pos += doc.child(i).nodeSize;
    }
    for (const i of chosen) marks.push({ from: starts[i]!, to: starts[i]! + doc.child(i).nodeSize });
    const hidden = typeof document !== "undefined" && document.visibilityState === "hidden";
    const meta: ExternalChangeMeta = hidden ? { mark: marks, hold: true } : { mark: marks };
    view.dispatch(view.state.tr.setMeta(externalChangeKey, meta).setMeta("addToHistory", false));
    this.host.scheduleFade();
    const dom = view.nodeDOM(marks[0]!.from);
    if (dom instanceof Element) {
      // A block outside the rendered window is drawn first, so it can be scrolled to.
      blockWindowOf(view)?.show(dom);
      dom.scrollIntoView({ block: "center" });
      this.stopKeeping?.();
      this.stopKeeping = keepInPlace(dom, scrollContainerOf(view.dom));
    }
    return true;
  }

  destroy(): void {
    this.stopKeeping?.();
    this.stopKeeping = null;
    this.cached = null;
    this.lastSnapshot = null;
  }
}
