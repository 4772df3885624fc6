// The tables benchmark page. It opens one document holding a 1,000 × 10
// table between some paragraphs, in our editor (createEditor, every plugin;
// with or without stored column widths for that table) or in a bare Milkdown
// editor (commonmark and GFM presets), and waits for the runner's real key
// presses. Each key is timed from its keydown to the first frame after the
// editor took it in (laid out inside the frame, and the task after that
// frame, when WebKit has painted), with where the time went: the key
// handler, the transaction (each plugin's state), the view's update (each
// plugin's view, the rest is the DOM update) and the layout. The save after
// a cell edit (the Markdown the save path writes) is timed in the page.
// Parameters come from the query string; window.__tablesBench is the page's
// face for the runner.

import { Editor, defaultValueCtx, editorViewCtx, rootCtx } from '@milkdown/kit/core';
import type { Node } from '@milkdown/kit/prose/model';
import type { Command, Transaction } from '@milkdown/kit/prose/state';
import { EditorState, Plugin, Selection, TextSelection } from '@milkdown/kit/prose/state';
import { TableMap, addRowAfter, deleteRow } from '@milkdown/kit/prose/tables';
import type { EditorView } from '@milkdown/kit/prose/view';
import { commonmark } from '@milkdown/kit/preset/commonmark';
import { gfm } from '@milkdown/kit/preset/gfm';
import { $prose, getMarkdown } from '@milkdown/kit/utils';
import { createEditor } from '../../web/src/editor/index';
import type { EditorHandle } from '../../web/src/editor/index';
import { viewOf, whenLoaded } from '../../web/src/editor/factory/createEditor';
import { COLUMN_WIDTHS_KEY } from '../../web/src/editor/tables/sizeStores';
import type { RawSourceTable } from '../../web/src/editor/factory/rawSource';
import { writeBackVerbatim } from '../../web/src/editor/factory/writeBack';
import { serializeBlocks, serializeDocument } from '../../web/src/editor/markdown/serialize';
import { parseMarkdown } from '../../web/src/editor/markdown/parseMarkdown';
import { sameContent } from '../../web/src/editor/markdown/canonical';
import type { DocumentStyle } from '../../web/src/editor/markdown/markdownStyle';
import { mount, nextPaint } from '../lib/page';

const DOC_PATH = '/bench/tables/big-table.md';

/** Milliseconds by name, summed over one key's transactions. */
type Times = Record<string, number>;

/** One key press as the page saw it. */
interface KeyRecord {
  key: string;
  /** The keydown event's time, and when the page's first listener ran. */
  at: number;
  handled: number;
  /** The input event of a typed character (null for other keys). */
  input: number | null;
  /** The first transaction of the key started (null: none), the last one ended, and the task after that. */
  firstDispatch: number | null;
  lastDispatchEnd: number | null;
  afterDispatch: number | null;
  /** Inside the first frame after the editor's state changed, once layout was forced. */
  laidOut: number | null;
  /** The task after that frame. */
  painted: number | null;
  /** Layout forced in that frame (style and layout of what changed). */
  layout: number;
  transactions: number;
  /** state.apply: plugins' state fields, appended transactions. */
  apply: number;
  /** view.updateState: the DOM update and the plugins' views. */
  update: number;
  fields: Times;
  appends: Times;
  views: Times;
  rowsBefore: number;
  rowsAfter: number;
  docChanged: boolean;
  selectionMoved: boolean;
}

interface SaveRecord {
  /** The text the save writes, computed as the save does. */
  exportMs: number;
  /** Ours: recording the save (table sizes stored, the next write-back's table). */
  commitMs: number;
  chars: number;
}

/** Ours: the parts of a save's text, each timed on its own after one more cell edit. */
interface SaveParts {
  /** The verbatim write-back over the text as read: unchanged blocks as their source, changed ones written and read back. */
  writeBackMs: number;
  writeBack: { verified: boolean; rounds: number; readBacks: string[]; fallbacks: string[] } | null;
  /** The whole document written in the file's style, and read back to check it. */
  serializeMs: number;
  parseBackMs: number;
  compareMs: number;
  /** The table block alone written, and its text read. */
  tableWriteMs: number;
  tableReadMs: number;
  tableChars: number;
}

interface Bench {
  ready: boolean;
  error?: string;
  which: 'ours' | 'bare';
  sized: boolean;
  /** The table shows stored widths (ours, sized). */
  sizedShown: boolean;
  chars: number;
  rows: number;
  cols: number;
  openMs: number;
  /** Puts the caret at the end of the text of the cell at (row, col) and records the next keys. */
  arm(row: number, col: number): Promise<void>;
  records(): KeyRecord[];
  /** A character typed into the middle cell, then the save's text computed (and, for ours, the save recorded). */
  save(): Promise<SaveRecord>;
  saveParts(): Promise<SaveParts | null>;
}

declare global {
  interface Window {
    __tablesBench?: Bench;
  }
}

// ---- the document ----

const WORDS = ['alpha', 'harbour', 'lantern', 'copper', 'meadow', 'signal', 'velvet', 'quarry', 'ember', 'tide', 'orchard', 'glass'];

function cellText(row: number, col: number): string {
  const word = WORDS[(row * 7 + col * 3) % WORDS.length]!;
  const n = (row * 31 + col * 17) % 97;
  if ((row + col) % 13 === 0) return `**${word}** ${n}`;
  if ((row + col) % 17 === 0) return `\`${word}-${n}\``;
  return `${word} ${row}.${col} ${n}`;
}

function paragraph(i: number): string {
  const words: string[] = [];
  for (let w = 0; w < 48; w++) words.push(WORDS[(i * 5 + w * 7) % WORDS.length]!);
  return `${words.join(' ')}.`;
}

/** Paragraphs, a heading, the table (`rows` with its header row, `cols` columns), a heading, paragraphs. */
function tablesDocument(rows: number, cols: number): string {
  const parts: string[] = ['# Tables', ''];
  for (let i = 0; i < 12; i++) parts.push(paragraph(i), '');
  parts.push('## The table', '');
  parts.push(`| ${Array.from({ length: cols }, (_, c) => `Column ${c + 1}`).join(' | ')} |`);
  parts.push(`| ${Array.from({ length: cols }, (_, c) => (c % 3 === 1 ? ':---:' : c % 3 === 2 ? '---:' : '---')).join(' | ')} |`);
  for (let r = 1; r < rows; r++) parts.push(`| ${Array.from({ length: cols }, (_, c) => cellText(r, c)).join(' | ')} |`);
  parts.push('', '## After the table', '');
  for (let i = 12; i < 24; i++) parts.push(paragraph(i), '');
  return parts.join('\n');
}

// ---- the editors ----

interface Opened {
  view: EditorView;
  /** The text the save path writes, and the recording of the save (ours). */
  save(): { markdown: string; commit: () => void };
  handle: EditorHandle | null;
}

function tableOf(doc: Node): { table: Node; pos: number } | null {
  let found: { table: Node; pos: number } | null = null;
  doc.descendants((node, pos) => {
    if (found) return false;
    if (node.type.spec.tableRole === 'table') {
      found = { table: node, pos };
      return false;
    }
    return true;
  });
  return found;
}

function rowCount(view: EditorView): number {
  return tableOf(view.state.doc)?.table.childCount ?? 0;
}

/** The position at the end of the text of the cell at (row, col). */
function cellEnd(doc: Node, row: number, col: number): number {
  const { table, pos } = tableOf(doc)!;
  const map = TableMap.get(table);
  const cellPos = pos + 1 + map.positionAt(row, col, table);
  const cell = doc.nodeAt(cellPos)!;
  return Selection.near(doc.resolve(cellPos + cell.nodeSize - 1), -1).head;
}

async function openOurs(root: HTMLElement, markdown: string, sized: boolean, cols: number): Promise<Opened> {
  localStorage.removeItem(COLUMN_WIDTHS_KEY);
  if (sized) {
    const widths = Array.from({ length: cols }, (_, c) => 90 + (c % 4) * 20);
    localStorage.setItem(COLUMN_WIDTHS_KEY, JSON.stringify({ [DOC_PATH]: { at: Date.now(), tables: { [`0:${cols}`]: widths } } }));
  }
  const handle = await createEditor({ root, markdown, docPath: DOC_PATH });
  await whenLoaded(handle);
  const view = viewOf(handle)!;
  return {
    view,
    handle,
    save: () => {
      const out = handle.exportForSave();
      return { markdown: out.markdown, commit: () => out.commit(DOC_PATH) };
    },
  };
}

/**
 * The bare editor has no keys for adding or deleting a row: Mod-Enter and
 * Mod-Shift-Backspace are bound here to the table commands, with the caret
 * moved into the new row as ours does.
 */
function bareRowKeys(): Plugin {
  const addRowAndEnter: Command = (state, dispatch) =>
    addRowAfter(state, (tr: Transaction) => {
      if (!dispatch) return;
      const $head = tr.selection.$head;
      let depth = $head.depth;
      while (depth > 0 && $head.node(depth).type.spec.tableRole !== 'row') depth--;
      if (depth > 0) {
        const after = $head.after(depth);
        tr.setSelection(Selection.near(tr.doc.resolve(after + 2)));
      }
      dispatch(tr.scrollIntoView());
    });
  return new Plugin({
    props: {
      handleKeyDown: (view, event) => {
        const mod = event.ctrlKey && !event.altKey && !event.metaKey;
        if (mod && !event.shiftKey && event.key === 'Enter') return addRowAndEnter(view.state, view.dispatch);
        if (mod && event.shiftKey && event.key === 'Backspace') return deleteRow(view.state, view.dispatch);
        return false;
      },
    },
  });
}

async function openBare(root: HTMLElement, markdown: string): Promise<Opened> {
  const editor = Editor.make()
    .config((ctx) => {
      ctx.set(rootCtx, root);
      ctx.set(defaultValueCtx, markdown);
    })
    .use($prose(() => bareRowKeys()))
    .use(commonmark)
    .use(gfm);
  await editor.create();
  const view = editor.action((ctx) => ctx.get(editorViewCtx));
  return { view, handle: null, save: () => ({ markdown: editor.action(getMarkdown()), commit: () => {} }) };
}

// ---- where the time goes ----

/** The record of the key being handled; transactions and frames are added to it. */
let current: KeyRecord | null = null;

const add = (times: Times, name: string, ms: number) => (times[name] = (times[name] ?? 0) + ms);

/** A readable name for a plugin: its key, or the start of its code when it has none. */
function pluginName(plugin: Plugin, part: 'state' | 'view' | 'append'): string {
  const key = (plugin as unknown as { key: string }).key;
  if (!key.startsWith('plugin$')) return key.replace(/\$\d*$/, '');
  const spec = plugin.spec as unknown as Record<string, unknown>;
  const fn = part === 'state' ? (spec.state as { apply: unknown }).apply : part === 'view' ? spec.view : spec.appendTransaction;
  return `${key} ${String(fn).replace(/\s+/g, ' ').slice(0, 70)}`;
}

function timedMethod<T extends object>(target: T, method: keyof T, record: (ms: number) => void): void {
  const original = target[method] as unknown as (...args: unknown[]) => unknown;
  (target as Record<keyof T, unknown>)[method] = function timed(this: unknown, ...args: unknown[]) {
    const t = performance.now();
    try {
      return original.apply(this, args);
    } finally {
      record(performance.now() - t);
    }
  };
}

let applyPatched = false;
const patchedViews = new WeakSet<object>();
const patchedConfigs = new WeakSet<object>();
const patchedSpecs = new WeakSet<object>();

/** Times each transaction's parts into the current record; again after the view's plugins changed. */
function instrument(view: EditorView): void {
  if (!applyPatched) {
    applyPatched = true;
    timedMethod(EditorState.prototype, 'applyTransaction', (ms) => {
      if (current) current.apply += ms;
    });
  }
  const state = view.state as unknown as { config: { fields: { apply: unknown }[] }; plugins: readonly Plugin[] };
  if (!patchedConfigs.has(state.config)) {
    patchedConfigs.add(state.config);
    const stateful = state.plugins.filter((p) => p.spec.state);
    const fields = state.config.fields.slice(state.config.fields.length - stateful.length);
    fields.forEach((field, i) => {
      const name = pluginName(stateful[i]!, 'state');
      timedMethod(field, 'apply', (ms) => current && add(current.fields, name, ms));
    });
    for (const plugin of state.plugins) {
      const spec = plugin.spec as unknown as { appendTransaction?: unknown };
      if (!spec.appendTransaction || patchedSpecs.has(spec)) continue;
      patchedSpecs.add(spec);
      const name = pluginName(plugin, 'append');
      timedMethod(spec, 'appendTransaction', (ms) => current && add(current.appends, name, ms));
    }
  }
  const internal = view as unknown as { pluginViews: object[]; directPlugins: readonly Plugin[] };
  const viewful = [...internal.directPlugins, ...state.plugins].filter((p) => p.spec.view);
  internal.pluginViews.forEach((pluginView, i) => {
    if (patchedViews.has(pluginView) || !('update' in pluginView) || !viewful[i]) return;
    patchedViews.add(pluginView);
    const name = pluginName(viewful[i], 'view');
    timedMethod(pluginView as { update: unknown }, 'update', (ms) => current && add(current.views, name, ms));
  });
  if (!patchedViews.has(view)) {
    patchedViews.add(view);
    timedMethod(view, 'updateState', (ms) => {
      if (current) current.update += ms;
    });
    const dispatch = view.dispatch.bind(view);
    view.dispatch = (tr: Transaction) => {
      const record = current;
      if (record) {
        record.transactions++;
        record.firstDispatch ??= performance.now();
      }
      dispatch(tr);
      if (record) {
        record.lastDispatchEnd = performance.now();
        void afterTask().then((at) => (record.afterDispatch = at));
      }
    };
  }
}

/** Forces style and layout of the page; answers how long it took. */
function forceLayout(view: EditorView): number {
  const t = performance.now();
  void view.dom.getBoundingClientRect().height;
  void document.body.scrollHeight;
  return performance.now() - t;
}

function afterTask(): Promise<number> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve(performance.now());
    channel.port2.postMessage(null);
  });
}

const FRAMES_TO_WAIT = 120;

function timedCall<T>(work: () => T): [T, number] {
  const t = performance.now();
  const value = work();
  return [value, performance.now() - t];
}

/**
 * The steps of our save, called one by one on the editor's own raw-source
 * table and style (its private fields, read here only to time the steps).
 */
function saveParts(handle: EditorHandle, doc: Node): SaveParts {
  const editor = handle as unknown as { table: RawSourceTable | null; style: DocumentStyle };
  const table = editor.table;
  const [result, writeBackMs] = timedCall(() => (table ? writeBackVerbatim(table, doc, new Map()) : null));
  const style = editor.style.forSave(doc);
  const [written, serializeMs] = timedCall(() => serializeDocument(doc, style));
  const [back, parseBackMs] = timedCall(() => parseMarkdown(written.markdown));
  const [, compareMs] = timedCall(() => back !== null && sameContent(back, doc));
  const tableNode = tableOf(doc)!.table;
  const [tableText, tableWriteMs] = timedCall(() => serializeBlocks([tableNode], style).markdown);
  const [, tableReadMs] = timedCall(() => parseMarkdown(tableText));
  const fallbacks = result ? (['styleFallback', 'gapFallback', 'mergeFallback'] as const).filter((k) => result[k]) : [];
  return {
    writeBackMs,
    writeBack: result
      ? {
          verified: result.verified,
          rounds: result.rounds,
          readBacks: [...result.readBacks],
          fallbacks: [...fallbacks],
        }
      : null,
    serializeMs,
    parseBackMs,
    compareMs,
    tableWriteMs,
    tableReadMs,
    tableChars: tableText.length,
  };
}

// ---- the page ----

async function run(): Promise<void> {
  const params = new URLSearchParams(location.search);
  const which = params.get('which') === 'bare' ? 'bare' : 'ours';
  const sized = params.get('sized') === '1';
  const rows = Number(params.get('rows') ?? 1000);
  const cols = Number(params.get('cols') ?? 10);
  const markdown = tablesDocument(rows, cols);
  const root = mount();
  root.classList.add('editor-root');
  const t0 = performance.now();
  const opened = which === 'ours' ? await openOurs(root, markdown, sized, cols) : await openBare(root, markdown);
  await nextPaint();
  const openMs = performance.now() - t0;
  const view = opened.view;
  // What the editor prepares for the first save while the user reads.
  await new Promise((resolve) => setTimeout(resolve, 1500));
  await nextPaint();

  const records: KeyRecord[] = [];
  let armed = false;
  const onKey = (event: KeyboardEvent) => {
    if (!armed || ['Control', 'Shift', 'Alt', 'Meta'].includes(event.key)) return;
    const handled = performance.now();
    // WebKit's event time is on the page's clock; a far-off one is not used.
    const at = event.timeStamp > 0 && event.timeStamp <= handled && handled - event.timeStamp < 1000 ? event.timeStamp : handled;
    const before = view.state;
    const record: KeyRecord = {
      key: event.key,
      at,
      handled,
      input: null,
      firstDispatch: null,
      lastDispatchEnd: null,
      afterDispatch: null,
      laidOut: null,
      painted: null,
      layout: 0,
      transactions: 0,
      apply: 0,
      update: 0,
      fields: {},
      appends: {},
      views: {},
      rowsBefore: rowCount(view),
      rowsAfter: 0,
      docChanged: false,
      selectionMoved: false,
    };
    records.push(record);
    current = record;
    let frames = 0;
    const frame = () => {
      frames++;
      if (view.state === before && frames < FRAMES_TO_WAIT) {
        requestAnimationFrame(frame);
        return;
      }
      record.layout = forceLayout(view);
      record.laidOut = performance.now();
      record.docChanged = view.state.doc !== before.doc;
      record.selectionMoved = !view.state.selection.eq(before.selection);
      record.rowsAfter = rowCount(view);
      void afterTask().then((at) => {
        record.painted = at;
        if (current === record) current = null;
      });
    };
    requestAnimationFrame(frame);
  };
  window.addEventListener('keydown', onKey, true);
  window.addEventListener(
    'input',
    () => {
      if (current && current.input === null) current.input = performance.now();
    },
    true,
  );

  const bench: Bench = {
    ready: true,
    which,
    sized,
    sizedShown: view.dom.querySelector('table.col-sized, .col-sized table') !== null,
    chars: markdown.length,
    rows: rowCount(view),
    cols,
    openMs,
    async arm(row, col) {
      armed = false;
      instrument(view);
      view.focus();
      const pos = cellEnd(view.state.doc, row, col);
      view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, pos)).scrollIntoView());
      await nextPaint();
      await nextPaint();
      records.length = 0;
      current = null;
      armed = true;
    },
    records: () => records,
    async save() {
      armed = false;
      instrument(view);
      const pos = cellEnd(view.state.doc, Math.floor(rows / 2), Math.floor(cols / 2));
      view.dispatch(view.state.tr.insertText('s', pos));
      await nextPaint();
      let t = performance.now();
      const out = opened.save();
      const exportMs = performance.now() - t;
      t = performance.now();
      out.commit();
      const commitMs = performance.now() - t;
      return { exportMs, commitMs, chars: out.markdown.length };
    },
    async saveParts() {
      if (!opened.handle) return null;
      armed = false;
      const pos = cellEnd(view.state.doc, Math.floor(rows / 2), Math.floor(cols / 2));
      view.dispatch(view.state.tr.insertText('p', pos));
      await nextPaint();
      return saveParts(opened.handle, view.state.doc);
    },
  };
  window.__tablesBench = bench;
}

run().catch((error: unknown) => {
  window.__tablesBench = { ready: false, error: String((error as Error)?.stack ?? error) } as Bench;
});
