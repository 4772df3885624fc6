// The find-and-replace benchmark page: opens one generated document in the
// WYSIWYG editor or the source editor and drives its search as the find bar
// does. Measured: the whole search of a common word, to the status and to
// the next frame laid out with the highlight; a step onto a match in a block
// far below (Previous from the first match wraps to the last); a keystroke
// in view with no query and with the query active (the bar re-reads the
// status after each edit), to the next frame; Replace All to the next frame
// and its undo; the save after Replace All beside a whole serialisation of
// the same document; and beside them a plain indexOf count and a split/join
// replace of the same text. Parameters come from the query string; the
// result is left in window.__findBench.

import { undo } from '@milkdown/kit/prose/history';
import { TextSelection } from '@milkdown/kit/prose/state';
import { EditorSelection } from '@codemirror/state';
import { createEditor } from '../../web/src/editor/index';
import { viewOf, whenLoaded } from '../../web/src/editor/factory/createEditor';
import { blockWindowOf } from '../../web/src/editor/factory/blockWindow';
import { createSourceEditor } from '../../web/src/source/createSourceEditor';
import type { SearchStatus } from '../../web/src/editor/factory/types';
import { matchAt, searchAll, searchKey } from '../../web/src/editor/search/searchPlugin';
import { replaceAll } from '../../web/src/editor/search/replace';
import { benchDocument } from '../open/documents';
import { mount, nextPaint } from '../lib/page';

type Which = 'wysiwyg' | 'source';

interface Driven {
  search: {
    setQuery(query: string, caseSensitive: boolean): SearchStatus;
    prev(): SearchStatus;
    replaceAll(text: string): SearchStatus;
    status(): SearchStatus;
    clear(select: boolean): void;
  };
  /** Puts the caret in the middle of the block at `fraction` of the document (at its start for 0), in view. */
  caretAt(fraction: number): void;
  type(char: string): void;
  undo(): void;
  /** Whether the current match is drawn with its highlight. */
  currentDrawn(): boolean;
  /** Blocks the window hides (0 for the source editor, which draws only its viewport). */
  hidden(): number;
  save(): string;
  serialize(): string;
  /** Where find all and replace all spend their time (WYSIWYG only): the search alone, and a replace's state update beside the view's. */
  split?(word: string, replacement: string): Record<string, number | Record<string, number>>;
  /** Where find all spends its time (WYSIWYG only), the search cleared and the caret at the start first. */
  findSplit?(word: string): Record<string, number>;
}

declare global {
  interface Window {
    __findBench?: Record<string, unknown> & { ok: boolean; error?: string };
  }
}

/** The time the next frame is laid out (forced inside the frame's callback). */
function nextFrameLaidOut(): Promise<number> {
  return new Promise((resolve) =>
    requestAnimationFrame(() => {
      lastFrameStart = performance.now();
      void document.body.getBoundingClientRect().height;
      resolve(performance.now());
    }),
  );
}

/** When the last frame waited for began, before its layout. */
let lastFrameStart = 0;

async function open(which: Which, text: string): Promise<Driven> {
  const root = mount();
  if (which === 'source') {
    const handle = createSourceEditor({ parent: root, text });
    const view = handle.view;
    return {
      search: handle.search,
      caretAt(fraction) {
        const line = view.state.doc.lineAt(Math.floor(view.state.doc.length * fraction));
        view.dispatch({ selection: EditorSelection.cursor(fraction === 0 ? 0 : line.from + (line.length >> 1)), scrollIntoView: true });
      },
      type: (char) => view.dispatch(view.state.replaceSelection(char)),
      undo: () => void handle.undo(),
      currentDrawn: () => view.contentDOM.querySelector('.search-match-current') !== null,
      hidden: () => 0,
      save: () => handle.getText(),
      serialize: () => handle.getText(),
    };
  }
  const handle = await createEditor({ root, markdown: text });
  await whenLoaded(handle);
  const view = viewOf(handle)!;
  return {
    search: handle.search,
    caretAt(fraction) {
      const doc = view.state.doc;
      const target = Math.floor(doc.childCount * fraction);
      let pos = 1;
      doc.forEach((child, offset, index) => {
        if (index <= target && child.isTextblock) pos = offset + 1 + (child.content.size >> 1);
      });
      view.dispatch(view.state.tr.setSelection(TextSelection.create(doc, fraction === 0 ? 1 : pos)).scrollIntoView());
    },
    type: (char) => view.dispatch(view.state.tr.insertText(char)),
    undo: () => void undo(view.state, view.dispatch),
    currentDrawn: () => view.dom.querySelector('.search-match-current') !== null,
    hidden: () => blockWindowOf(view)?.hiddenCount() ?? 0,
    save: () => {
      const out = handle.exportForSave();
      out.commit();
      return out.markdown;
    },
    serialize: () => handle.getMarkdown(),
    findSplit(word) {
      handle.search.clear(false);
      view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, 1)));
      void view.dom.getBoundingClientRect().height;
      const search = handle.search as unknown as { ensureLoaded(): void; reveal(v: unknown, m: unknown): void };
      let t = performance.now();
      search.ensureLoaded();
      const loadMs = performance.now() - t;
      t = performance.now();
      const found = searchAll(view.state.doc, word, true, 1, 1);
      const searchMs = performance.now() - t;
      const next = { ...found, current: 0 };
      t = performance.now();
      const state = view.state.apply(view.state.tr.setMeta(searchKey, next).setMeta('addToHistory', false));
      const applyMs = performance.now() - t;
      const pluginViews = (view as unknown as { pluginViews: { update?: (...args: unknown[]) => unknown }[] }).pluginViews;
      const viewPlugins: Record<string, number> = {};
      const restore: (() => void)[] = [];
      pluginViews.forEach((pluginView, i) => {
        const update = pluginView.update;
        if (!update) return;
        pluginView.update = (...args: unknown[]) => {
          const t0 = performance.now();
          const out = update.apply(pluginView, args);
          viewPlugins[String(i)] = (viewPlugins[String(i)] ?? 0) + performance.now() - t0;
          return out;
        };
        restore.push(() => (pluginView.update = update));
      });
      t = performance.now();
      view.updateState(state);
      const updateMs = performance.now() - t;
      for (const undo of restore) undo();
      const pluginViewMs = Object.values(viewPlugins).reduce((a, b) => a + b, 0);
      const blocks = new Set([...view.dom.querySelectorAll('.search-match')].map((el) => el.closest('.ProseMirror > *'))).size;
      t = performance.now();
      search.reveal(view, matchAt(next.matches, 0));
      const revealMs = performance.now() - t;
      t = performance.now();
      void view.dom.getBoundingClientRect().height;
      const layoutMs = performance.now() - t;
      handle.search.clear(false);
      const heavy = Object.entries(viewPlugins).filter(([, ms]) => ms >= 5);
      return {
        loadMs,
        searchMs,
        applyMs,
        updateMs,
        revealMs,
        layoutMs,
        pluginViewMs,
        blocks,
        ...Object.fromEntries(heavy.map(([k, v]) => [`view${k}`, v])),
      };
    },
    split(word, replacement) {
      let t = performance.now();
      const found = searchAll(view.state.doc, word, true, 0, 0);
      const searchMs = performance.now() - t;
      t = performance.now();
      const done = replaceAll(view.state, found.matches, replacement)!;
      const buildMs = performance.now() - t;
      const before = view.state;
      t = performance.now();
      const next = before.apply(done.tr);
      const applyMs = performance.now() - t;
      // Each plugin's share of that update, timed again on its own.
      const plugins: Record<string, number> = {};
      for (const plugin of before.plugins) {
        const spec = plugin.spec as {
          state?: { apply(tr: unknown, value: unknown, old: unknown, next: unknown): unknown };
          appendTransaction?(trs: unknown[], old: unknown, next: unknown): unknown;
        };
        const key = (plugin as unknown as { key: string }).key;
        let spent = 0;
        if (spec.state) {
          const t0 = performance.now();
          spec.state.apply(done.tr, plugin.getState(before), before, next);
          spent += performance.now() - t0;
        }
        if (spec.appendTransaction) {
          const t0 = performance.now();
          spec.appendTransaction([done.tr], before, next);
          spent += performance.now() - t0;
        }
        if (spent >= 20) plugins[key] = Math.round(spent);
      }
      // The view's share: its plugins' views (each timed), the rest of its update, and the layout after it.
      const pluginViews = (view as unknown as { pluginViews: { update?: (...args: unknown[]) => unknown }[] }).pluginViews;
      // The plugins with views, in the order the view keeps their views.
      const withViews = view.state.plugins.filter((plugin) => plugin.spec.view);
      const viewPlugins: Record<string, number> = {};
      const restore: (() => void)[] = [];
      pluginViews.forEach((pluginView, i) => {
        const update = pluginView.update;
        if (!update) return;
        const name = withViews.length === pluginViews.length ? `${(withViews[i] as unknown as { key: string }).key}@${i}` : String(i);
        pluginView.update = (...args: unknown[]) => {
          const t0 = performance.now();
          const out = update.apply(pluginView, args);
          viewPlugins[name] = (viewPlugins[name] ?? 0) + performance.now() - t0;
          return out;
        };
        restore.push(() => (pluginView.update = update));
      });
      // Blocks the window renders, before the update and when the first plugin view runs.
      const countShown = () => {
        let n = 0;
        for (let el = view.dom.firstElementChild; el; el = el.nextElementSibling) if ((el as HTMLElement).style.display !== 'none') n++;
        return n;
      };
      const shownBefore = countShown();
      // What the view's update changed in the page, by kind.
      const observer = new MutationObserver(() => {});
      observer.observe(view.dom, { subtree: true, childList: true, attributes: true, characterData: true });
      const mutations: Record<string, number> = {};
      let shownAfter = 0;
      // The drawn document's update (up to the first plugin view), and the layout it leaves to do, apart from the plugin views.
      let forcedLayoutMs = 0;
      let docViewMs = 0;
      const first = pluginViews.find((pluginView) => pluginView.update);
      if (first) {
        const update = first.update!;
        first.update = (...args: unknown[]) => {
          docViewMs = performance.now() - t;
          shownAfter = countShown();
          const tops = new Set<Node>();
          for (const record of observer.takeRecords()) {
            const kind = record.type === 'attributes' ? `attr:${record.attributeName}` : record.type;
            mutations[kind] = (mutations[kind] ?? 0) + 1;
            let top: Node | null = record.target;
            while (top && top.parentNode !== view.dom) top = top.parentNode;
            if (top) tops.add(top);
          }
          mutations.blocks = tops.size;
          observer.disconnect();
          const t0 = performance.now();
          void document.body.getBoundingClientRect().height;
          forcedLayoutMs = performance.now() - t0;
          return update.apply(first, args);
        };
        restore.push(() => (first.update = update));
      }
      // The block window's share, by method.
      const windowProto = Object.getPrototypeOf(blockWindowOf(view)!) as Record<string, (...args: unknown[]) => unknown>;
      const windowParts: Record<string, number> = {};
      for (const name of ['update', 'measure', 'fill', 'setMargins', 'entries', 'inView', 'pinned']) {
        const own = windowProto[name]!;
        windowProto[name] = function (this: unknown, ...args: unknown[]) {
          const t0 = performance.now();
          try {
            return own.apply(this, args);
          } finally {
            windowParts[name] = (windowParts[name] ?? 0) + performance.now() - t0;
            windowParts[`${name}#`] = (windowParts[`${name}#`] ?? 0) + 1;
          }
        };
        restore.push(() => (windowProto[name] = own));
      }
      t = performance.now();
      view.updateState(next);
      const updateMs = performance.now() - t;
      for (const undo of restore) undo();
      void view.dom.getBoundingClientRect().height;
      const viewMs = performance.now() - t;
      const pluginViewMs = Object.values(viewPlugins).reduce((a, b) => a + b, 0);
      const heavyViews: Record<string, number> = {};
      for (const [name, ms] of Object.entries(viewPlugins)) if (ms >= 20) heavyViews[name] = Math.round(ms);
      // The layout after a change of one rendered block's style alone, beside.
      const block = view.dom.firstElementChild as HTMLElement | null;
      t = performance.now();
      block?.style.setProperty('outline', '1px solid transparent');
      void document.body.getBoundingClientRect().height;
      const oneBlockLayoutMs = performance.now() - t;
      block?.style.removeProperty('outline');
      return {
        searchMs,
        buildMs,
        applyMs,
        viewMs,
        plugins,
        updateMs,
        docViewMs,
        forcedLayoutMs,
        oneBlockLayoutMs,
        mutations,
        windowParts,
        shownBefore,
        shownAfter,
        pluginViewMs,
        layoutMs: viewMs - updateMs,
        heavyViews,
      };
    },
  };
}

/** The time `act` takes, and to the next frame laid out after it. */
/** The time `act` takes, to the work it left for the moment after it (microtasks), to the next frame's start and to it laid out. */
async function timed<T>(act: () => T): Promise<{ callMs: number; afterMs: number; frameStartMs: number; frameMs: number; value: T }> {
  await nextPaint();
  const t = performance.now();
  const value = act();
  const callMs = performance.now() - t;
  const frame = nextFrameLaidOut();
  await Promise.resolve();
  const afterMs = performance.now() - t;
  const frameMs = (await frame) - t;
  return { callMs, afterMs, frameStartMs: lastFrameStart - t, frameMs, value };
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[values.length >> 1] ?? NaN;

/** Median keystroke in view to the next frame; with `withStatus`, the bar's status read after each. */
async function keystrokes(driven: Driven, count: number, withStatus: boolean): Promise<number> {
  const times: number[] = [];
  for (let i = 0; i < count; i++) {
    const { frameMs } = await timed(() => {
      driven.type('x');
      if (withStatus) driven.search.status();
    });
    times.push(frameMs);
  }
  return median(times);
}

async function run(): Promise<void> {
  const params = new URLSearchParams(location.search);
  const which = (params.get('which') ?? 'wysiwyg') as Which;
  const bytes = Number(params.get('bytes') ?? 1 << 20);
  const word = params.get('word') ?? 'the';
  const replacement = params.get('replacement') ?? 'THE';
  const keys = Number(params.get('keys') ?? 10);
  const text = benchDocument('plain', bytes, 7);

  // The plain text beside the editors, same text.
  let t = performance.now();
  let plainCount = 0;
  for (let at = text.indexOf(word); at >= 0; at = text.indexOf(word, at + word.length)) plainCount++;
  const indexOfMs = performance.now() - t;
  t = performance.now();
  const replacedText = text.split(word).join(replacement);
  const splitJoinMs = performance.now() - t;

  // Warm the code paths on a small document first.
  const warm = await open(which, benchDocument('plain', 32 * 1024, 8));
  warm.search.setQuery(word, false);
  warm.search.replaceAll(replacement);
  warm.search.clear(false);
  document.body.innerHTML = '';
  await nextPaint();

  const driven = await open(which, text);
  await nextPaint();
  driven.caretAt(0);
  await nextPaint();

  const closedKey = await (async () => {
    driven.caretAt(0.02);
    await nextPaint();
    const ms = await keystrokes(driven, keys, false);
    return ms;
  })();

  driven.caretAt(0);
  await nextPaint();
  const find = await timed(() => driven.search.setQuery(word, true));
  const hiddenBefore = driven.hidden();
  const far = await timed(() => driven.search.prev());
  const farDrawn = driven.currentDrawn();

  driven.caretAt(0.02);
  await nextPaint();
  const openKey = await keystrokes(driven, keys, true);
  const total = driven.search.status().total;

  const replaceAll = await timed(() => driven.search.replaceAll(replacement));
  const undone = await timed(() => {
    driven.undo();
    return driven.search.status();
  });
  const again = driven.search.replaceAll(replacement);
  t = performance.now();
  const saved = driven.save();
  const saveMs = performance.now() - t;
  t = performance.now();
  driven.serialize();
  const serializeMs = performance.now() - t;
  driven.undo();
  await nextPaint();
  const findSplit = driven.findSplit?.(word) ?? null;
  await nextPaint();
  const split = driven.split?.(word, replacement) ?? null;

  window.__findBench = {
    ok: true,
    which,
    chars: text.length,
    word,
    plainCount,
    total,
    indexOfMs,
    splitJoinMs,
    findCallMs: find.callMs,
    findFrameMs: find.frameMs,
    findStatus: find.value,
    hiddenBefore,
    farCallMs: far.callMs,
    farFrameMs: far.frameMs,
    farStatus: far.value,
    farDrawn,
    closedKeyMs: closedKey,
    openKeyMs: openKey,
    replaceAllCallMs: replaceAll.callMs,
    replaceAllFrameMs: replaceAll.frameMs,
    replaceAllAfterMs: replaceAll.afterMs,
    replaceAllFrameStartMs: replaceAll.frameStartMs,
    replaceAllStatus: replaceAll.value,
    undoCallMs: undone.callMs,
    undoFrameMs: undone.frameMs,
    undoStatus: undone.value,
    againStatus: again,
    saveMs,
    serializeMs,
    split,
    findSplit,
    // Occurrences left in the saved text (in link targets and other markup, which the search does not see) and in the plain replace.
    savedLeft: saved.split(word).length - 1,
    plainLeft: replacedText.split(word).length - 1,
  };
}

run().catch((err: unknown) => {
  window.__findBench = { ok: false, error: String((err as Error)?.stack ?? err) };
});
