import { useEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import { useStore } from "zustand";
import type { StoreApi } from "zustand/vanilla";
import type { DocumentState } from "../documents/documentStore";
import { readingTimeText } from "../editor/stats/readingTime";
import type { TextStats } from "../editor/stats/textStats";
import type { MessageKey } from "../i18n/messageKey";
import { localeTag, translate } from "../i18n/translate";
import type { ViewFlag } from "../appearance/viewPrefs";
import type { WordCountState } from "./wordCount";
import "./statusCorner.css";

export interface StatusCornerProps {
  documents: StoreApi<DocumentState>;
  prefs: {
    store: StoreApi<{ wordCount: boolean; focusMode: boolean; typewriter: boolean }>;
    set(name: ViewFlag, value: boolean): void;
  };
  wordCount: { store: StoreApi<WordCountState> };
  /** Leaves source mode for the document, unless an overlay is open. */
  leaveSource(id: string): void;
}

type ActiveMode = "plain" | "source" | null;

function activeModeOf(state: DocumentState): ActiveMode {
  const doc = state.docs.find((d) => d.id === state.activeId);
  if (!doc) return null;
  if (doc.kind === "text") return "plain";
  return doc.mode === "source" ? "source" : null;
}

/** What the corner shows: the modes that are on and the counts, when they are to be shown. */
function useCorner({ documents, prefs, wordCount }: Pick<StatusCornerProps, "documents" | "prefs" | "wordCount">) {
  const mode = useStore(documents, activeModeOf);
  const focusMode = useStore(prefs.store, (s) => s.focusMode);
  const typewriter = useStore(prefs.store, (s) => s.typewriter);
  const counting = useStore(prefs.store, (s) => s.wordCount);
  const stats = useStore(wordCount.store, (s) => s.stats);
  return { mode, focusMode, typewriter, stats: counting ? stats : null };
}

/** Whether the corner shows anything; the toasts stand above it then. */
export function useStatusCornerShown(props: Pick<StatusCornerProps, "documents" | "prefs" | "wordCount">): boolean {
  const { mode, focusMode, typewriter, stats } = useCorner(props);
  return mode !== null || focusMode || typewriter || stats !== null;
}

/** Pressing a control of the corner never takes the keyboard focus out of the editor. */
const keepFocus = (event: ReactMouseEvent) => event.preventDefault();

interface PillProps {
  label: MessageKey;
  /** The mode's name in the View menu. */
  name: MessageKey;
  shortcut: string;
  onExit(): void;
}

function ModePill({ label, name, shortcut, onExit }: PillProps) {
  const shownName = translate(name);
  return (
    <button
      type="button"
      className="mode-pill"
      title={translate("toolbar.mode.exitHint", { name: shownName, shortcut })}
      aria-label={translate("toolbar.mode.exit", { name: shownName })}
      onMouseDown={keepFocus}
      onClick={onExit}
    >
      {translate(label)}
    </button>
  );
}

/**
 * The bottom-right corner over the editor: a pill for each mode that is on
 * (a click leaves it) and the word count with its panel.
 */
export function StatusCorner(props: StatusCornerProps) {
  const { documents, prefs, leaveSource } = props;
  const { mode, focusMode, typewriter, stats } = useCorner(props);
  if (mode === null && !focusMode && !typewriter && stats === null) return null;

  const leaveActiveSource = () => {
    const id = documents.getState().activeId;
    if (id !== null) leaveSource(id);
  };

  return (
    <div className="status-corner">
      {(mode !== null || focusMode || typewriter) && (
        <div className="status-modes">
          {mode === "plain" && <span className="mode-pill static">{translate("toolbar.plainText")}</span>}
          {mode === "source" && <ModePill label="toolbar.sourceMode" name="menu.sourceMode" shortcut="Ctrl+/" onExit={leaveActiveSource} />}
          {focusMode && (
            <ModePill label="toolbar.mode.focus" name="menu.focusMode" shortcut="F8" onExit={() => prefs.set("focusMode", false)} />
          )}
          {typewriter && (
            <ModePill label="toolbar.mode.typewriter" name="menu.typewriter" shortcut="F9" onExit={() => prefs.set("typewriter", false)} />
          )}
        </div>
      )}
      {/* The AI tools' connection indicator goes here, with its subsystem. */}
      {stats !== null && <WordCountButton stats={stats} />}
    </div>
  );
}

/** The button's text: the document's words, or the selection's of them. */
export function wordCountText(stats: TextStats, format: (n: number) => string): string {
  const n = stats.doc.words;
  if (stats.selection) return translate("wordCount.selection", { count: n, n: format(n), selected: format(stats.selection.words) });
  return translate("wordCount.total", { count: n, n: format(n) });
}

function WordCountButton({ stats }: { stats: TextStats }) {
  const [open, setOpen] = useState(false);
  const widget = useRef<HTMLDivElement>(null);
  const tag = localeTag();
  const format = useMemo(() => {
    const numbers = new Intl.NumberFormat(tag);
    return (n: number) => numbers.format(n);
  }, [tag]);

  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      if (!widget.current?.contains(event.target as Node | null)) setOpen(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape" && !event.isComposing) setOpen(false);
    };
    document.addEventListener("mousedown", onPress, true);
    document.addEventListener("keydown", onKey, true);
    return () => {
      document.removeEventListener("mousedown", onPress, true);
      document.removeEventListener("keydown", onKey, true);
    };
  }, [open]);

  const { doc } = stats;
  const rows: Array<[MessageKey, string]> = [
    ["wordCount.words", format(doc.words)],
    ["wordCount.charsNoSpace", format(doc.charsNoSpace)],
    ["wordCount.charsWithSpace", format(doc.charsWithSpace)],
    ["wordCount.paragraphs", format(doc.paragraphs)],
    ["wordCount.readingTime", readingTimeText(doc.words)],
  ];

  return (
    <div className="word-count" ref={widget} onMouseDown={keepFocus}>
      <button
        type="button"
        className="word-count-button"
        aria-expanded={open}
        aria-haspopup="dialog"
        onClick={() => setOpen((was) => !was)}
      >
        {wordCountText(stats, format)}
      </button>
      {open && (
        <div className="word-count-panel" role="dialog" aria-label={translate("wordCount.panel")}>
          <dl>
            {rows.map(([label, value]) => (
              <div className="word-count-row" key={label}>
                <dt>{translate(label)}</dt>
                <dd>{value}</dd>
              </div>
            ))}
          </dl>
        </div>
      )}
    </div>
  );
}
