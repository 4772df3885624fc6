// The AI access benchmark page: opens a generated document in the editor and
// times, in the page, the snapshot of the untouched document (first and
// repeated), the snapshot after a keystroke beside the save text after the
// same kind of keystroke, a one-paragraph applyAiEdit and the whole-text parse
// it avoids. The size comes from the query string; the result is left in
// window.__aiBench for the runner to collect.

import { TextSelection } from '@milkdown/kit/prose/state';
import { createEditor } from '../../web/src/editor/index';
import { viewOf, whenLoaded } from '../../web/src/editor/factory/createEditor';
import { parseMdast } from '../../web/src/editor/markdown/pipeline';
import { mdastToDoc } from '../../web/src/editor/model/mdastToDoc';
import type { MdastNode } from '../../web/src/editor/model/schema';
import { benchDocument } from '../open/documents';
import { mount, nextPaint } from '../lib/page';

declare global {
  interface Window {
    /** What the page is doing, for a runner that waits too long. */
    __aiBenchStage?: string;
    __aiBench?:
      | {
          ok: true;
          bytes: number;
          firstSnapshotMs: number;
          repeatedSnapshotMs: number;
          typedSnapshotMs: number;
          typedSaveMs: number;
          /** The save text after a keystroke, read once as writing it does. */
          typedWriteMs: number;
          revisionMs: number;
          applyMs: number;
          wholeParseMs: number;
          applied: boolean;
        }
      | { ok: false; error: string };
  }
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

function timed<T>(run: () => T): [number, T] {
  const start = performance.now();
  const result = run();
  return [performance.now() - start, result];
}

async function main(): Promise<void> {
  const params = new URLSearchParams(location.search);
  const bytes = Number(params.get('bytes') ?? 102400);
  const text = benchDocument('plain', bytes, 1);
  const stage = (name: string) => (window.__aiBenchStage = `${name} at ${performance.now().toFixed(0)} ms`);
  stage('open');
  const editor = await createEditor({ root: mount(), markdown: text });
  stage('load');
  await whenLoaded(editor);
  stage('first snapshot');
  await nextPaint();
  const view = viewOf(editor)!;

  const [firstSnapshotMs, first] = timed(() => editor.aiSnapshot()!);
  if (first.text !== text) throw new Error('the snapshot is not the document text');
  const repeated: number[] = [];
  for (let i = 0; i < 50; i++) repeated.push(timed(() => editor.aiSnapshot())[0]);

  // A keystroke in a paragraph halfway down, then the question; the same for the save text.
  const middle = Math.floor(view.state.doc.childCount / 2);
  let pos = 0;
  for (let i = 0; i < middle; i++) pos += view.state.doc.child(i).nodeSize;
  // A paragraph a user types into: one that starts with text. A link
  // reference definition is kept as a paragraph holding its source, and a
  // character typed after it undoes the definition, so that every link to its
  // label in the document changes: that is another measure than a keystroke's.
  const paragraphAt = (from: number): number => {
    const doc = view.state.doc;
    let at = from;
    for (let i = doc.resolve(from).index(0); i < doc.childCount; i++) {
      const child = doc.child(i);
      if (child.type.name === 'paragraph' && child.firstChild?.isText) return at + child.nodeSize - 1;
      at += child.nodeSize;
    }
    throw new Error('no paragraph');
  };
  const type = () => {
    const end = paragraphAt(pos);
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, end)).insertText('x'));
  };
  stage('typing');
  const typedSnapshot: number[] = [];
  const typedSave: number[] = [];
  const typedWrite: number[] = [];
  for (let i = 0; i < 5; i++) {
    stage(`keystroke ${i}`);
    type();
    await nextPaint();
    stage(`typed snapshot ${i}`);
    typedSnapshot.push(timed(() => editor.aiSnapshot())[0]);
    stage(`keystroke for the save ${i}`);
    type();
    await nextPaint();
    stage(`typed save ${i}`);
    // The save text is made of pieces that the engine joins when it is first
    // read; writing it to the file reads it, and so does the snapshot.
    const [saveMs, saved] = timed(() => editor.exportForSave());
    typedSave.push(saveMs);
    typedWrite.push(saveMs + timed(() => saved.markdown.charCodeAt(0))[0]);
  }

  stage('apply');
  // One paragraph rewritten by a tool, under the revision it read.
  const snapshot = editor.aiSnapshot()!;
  const [revisionMs, revision] = timed(() => snapshot.revision);
  // A plain one-line paragraph halfway down.
  const plain = /\n\n([A-Z][^\n[]*)\n\n/g;
  plain.lastIndex = Math.floor(snapshot.text.length / 2);
  const found = plain.exec(snapshot.text);
  if (!found) throw new Error('no plain paragraph');
  const half = found.index + 2;
  const end = half + found[1]!.length;
  const next = snapshot.text.slice(0, half) + 'A paragraph the tool wrote instead.' + snapshot.text.slice(end);
  // A tool's text arrives as one string; joined here from pieces, it is read
  // once before the clock starts, or the engine's joining would be timed.
  void next.charCodeAt(0);
  await nextPaint();
  const [applyMs, answer] = timed(() => editor.applyAiEdit(next, revision));
  const applied = answer !== null && !('error' in answer) && answer.changed === 1 && editor.aiSnapshot()!.text === next;
  stage('whole parse');
  const [wholeParseMs] = timed(() =>
    mdastToDoc(view.state.schema, parseMdast(next, { captureRawSource: true }).tree as unknown as MdastNode),
  );

  window.__aiBench = {
    ok: true,
    bytes,
    firstSnapshotMs,
    repeatedSnapshotMs: median(repeated),
    typedSnapshotMs: median(typedSnapshot),
    typedSaveMs: median(typedSave),
    typedWriteMs: median(typedWrite),
    revisionMs,
    applyMs,
    wholeParseMs,
    applied,
  };
}

main().catch((error: unknown) => {
  window.__aiBench = { ok: false, error: String((error as Error)?.stack ?? error) };
});
