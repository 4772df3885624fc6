// The paste-and-copy benchmark page: Markdown text of each size pasted into
// an editor through its normal paste of plain text (read as Markdown, put in,
// and drawn: until the next frame is laid out), beside parseMarkdown of the
// same text; and a whole document selected and copied as Markdown, beside
// exportOriginal of it. Every figure is the median of a few runs, each in a
// fresh editor. The sizes come from the query string; the result is left in
// window.__pasteBench for the runner to collect.

import { AllSelection } from '@milkdown/kit/prose/state';
import { createEditor } from '../../web/src/editor/index';
import type { EditorHandle } from '../../web/src/editor/index';
import { viewOf, whenLoaded } from '../../web/src/editor/factory/createEditor';
import { parseMarkdown } from '../../web/src/editor/markdown/parseMarkdown';
import { markdownSliceFor } from '../../web/src/editor/paste/markdownPaste';
import { benchDocument } from '../open/documents';
import { mount, nextPaint } from '../lib/page';

interface Row {
  bytes: number;
  /** parseMarkdown of the text. */
  parseMs: number;
  /** The paste, until the next frame after it is laid out. */
  pasteMs: number;
  /** The paste's own work, until the editor holds the content. */
  pastedMs: number;
  /** Of that, reading the text as the editor's content (no drawing). */
  readMs: number;
  /** Top-level blocks the paste put in. */
  blocks: number;
}

interface CopyRow {
  bytes: number;
  exportMs: number;
  copyMs: number;
  /** The copy is the document's own text. */
  verbatim: boolean;
}

declare global {
  interface Window {
    __pasteBench?: { ok: true; paste: Row[]; copy: CopyRow[]; runs: number } | { ok: false; error: string };
  }
}

/** The document without its front matter: pasted front matter keeps the whole paste plain text. */
const pasted = (text: string) => text.replace(/^---\n[\s\S]*?\n---\n+/, '');

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

function laidOut(): number {
  void document.body.getBoundingClientRect().height;
  return performance.now();
}

function nextFrameLaidOut(): Promise<number> {
  return new Promise((resolve) => requestAnimationFrame(() => resolve(laidOut())));
}

async function fresh(markdown: string): Promise<{ handle: EditorHandle; root: HTMLElement }> {
  const root = mount();
  const handle = await createEditor({ root, markdown });
  await whenLoaded(handle);
  await nextPaint();
  return { handle, root };
}

function drop(handle: EditorHandle, root: HTMLElement): void {
  handle.destroy();
  root.parentElement?.remove();
}

async function pasteRow(text: string, runs: number): Promise<Row> {
  const parse: number[] = [];
  const paste: number[] = [];
  const pasted: number[] = [];
  const read: number[] = [];
  let blocks = 0;
  for (let run = 0; run < runs; run++) {
    let t = performance.now();
    if (!parseMarkdown(text)) throw new Error('the text did not parse');
    parse.push(performance.now() - t);

    const { handle, root } = await fresh('Pasted below.\n');
    const view = viewOf(handle)!;
    view.focus();
    const before = view.state.doc.childCount;
    t = performance.now();
    if (!markdownSliceFor(text, view.state.selection.$from, view.state.schema)) throw new Error('the text was not read as Markdown');
    read.push(performance.now() - t);
    t = performance.now();
    if (!handle.pastePlainText(text)) throw new Error('the paste was refused');
    pasted.push(performance.now() - t);
    paste.push((await nextFrameLaidOut()) - t);
    blocks = view.state.doc.childCount - before;
    drop(handle, root);
    await nextPaint();
  }
  return { bytes: text.length, parseMs: median(parse), pasteMs: median(paste), pastedMs: median(pasted), readMs: median(read), blocks };
}

async function copyRow(text: string, runs: number): Promise<CopyRow> {
  const exported: number[] = [];
  const copied: number[] = [];
  let verbatim = false;
  for (let run = 0; run < runs; run++) {
    const { handle, root } = await fresh(text);
    let t = performance.now();
    handle.exportOriginal();
    exported.push(performance.now() - t);
    const view = viewOf(handle)!;
    view.dispatch(view.state.tr.setSelection(new AllSelection(view.state.doc)));
    t = performance.now();
    const markdown = handle.selectionMarkdown();
    copied.push(performance.now() - t);
    verbatim = markdown === text.replace(/\r\n?/g, '\n').trimEnd();
    drop(handle, root);
    await nextPaint();
  }
  return { bytes: text.length, exportMs: median(exported), copyMs: median(copied), verbatim };
}

async function main(): Promise<void> {
  const params = new URLSearchParams(location.search);
  const sizes = (params.get('sizes') ?? '102400,1048576').split(',').map(Number);
  const copySize = Number(params.get('copy') ?? 1048576);
  const runs = Number(params.get('runs') ?? 5);
  // A first small round warms the code paths up.
  await pasteRow(pasted(benchDocument('plain', 16 * 1024, 3)), 2);
  const paste: Row[] = [];
  for (const bytes of sizes) paste.push(await pasteRow(pasted(benchDocument('plain', bytes, 7)), runs));
  const copy = [await copyRow(benchDocument('plain', copySize, 11), runs)];
  window.__pasteBench = { ok: true, paste, copy, runs };
}

main().catch((error: unknown) => {
  window.__pasteBench = { ok: false, error: `${String(error)} ${(error as Error)?.stack ?? ''}` };
});
