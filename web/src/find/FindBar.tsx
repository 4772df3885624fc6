// The find bar above the document: the search field, the count, the
// previous and next buttons, Match Case and Close; below them, when asked
// for, the replacement field with Replace and Replace All.
import { useEffect, useRef } from "react";
import { useStore } from "zustand";
import { translate } from "../i18n/translate";
import type { FindController } from "./findController";
import { useImeGuard } from "./imeGuard";
import "./find.css";

export function countText(query: string, status: { current: number; total: number }): string {
  if (query === "") return "";
  if (status.total === 0) return translate("find.noResults");
  if (status.current > 0) return translate("find.count", { current: status.current, total: status.total });
  return translate("find.total", { total: status.total, count: status.total });
}

const keepFocus = (event: { preventDefault(): void }) => event.preventDefault();

export function FindBar({ find }: { find: FindController }) {
  const open = useStore(find.store, (s) => s.open);
  const query = useStore(find.store, (s) => s.query);
  const replaceOpen = useStore(find.store, (s) => s.replaceOpen);
  const replacement = useStore(find.store, (s) => s.replacement);
  const caseSensitive = useStore(find.store, (s) => s.caseSensitive);
  const status = useStore(find.store, (s) => s.status);
  const focusSeq = useStore(find.store, (s) => s.focusSeq);
  const field = useRef<HTMLInputElement>(null);
  const ime = useImeGuard();

  useEffect(() => {
    if (!open || focusSeq === 0) return;
    field.current?.focus();
    field.current?.select();
  }, [open, focusSeq]);

  if (!open) return null;
  const count = countText(query, status);
  const none = status.total === 0;
  return (
    <div className="find-bar" role="search" aria-label={translate("find.label")}>
      <div className="find-row">
        <input
          ref={field}
          className="find-input find-query"
          type="text"
          value={query}
          placeholder={translate("find.placeholder")}
          aria-label={translate("find.placeholder")}
          spellCheck={false}
          autoComplete="off"
          onChange={(e) => find.setQuery(e.target.value, !(e.nativeEvent as InputEvent).isComposing)}
          onCompositionEnd={(e) => {
            ime.onCompositionEnd();
            find.setQuery(e.currentTarget.value);
          }}
          onKeyDown={(e) => {
            if (ime.ignores(e)) return;
            if (e.key === "Escape") {
              e.preventDefault();
              find.close();
            } else if (e.key === "Enter") {
              e.preventDefault();
              if (e.shiftKey) find.prev();
              else find.next();
            }
          }}
        />
        <span className="find-count" aria-live="polite" data-empty={count === translate("find.noResults") || undefined}>
          {count}
        </span>
        <button
          type="button"
          className="find-button"
          title={translate("toolbar.withShortcut", { name: translate("find.prev"), shortcut: "Ctrl+Shift+G" })}
          aria-label={translate("find.prev")}
          disabled={none}
          onMouseDown={keepFocus}
          onClick={() => find.prev()}
        >
          ↑
        </button>
        <button
          type="button"
          className="find-button"
          title={translate("toolbar.withShortcut", { name: translate("find.next"), shortcut: "Ctrl+G" })}
          aria-label={translate("find.next")}
          disabled={none}
          onMouseDown={keepFocus}
          onClick={() => find.next()}
        >
          ↓
        </button>
        <button
          type="button"
          className="find-button find-case"
          title={translate("find.caseSensitive")}
          aria-label={translate("find.caseSensitive")}
          aria-pressed={caseSensitive}
          onMouseDown={keepFocus}
          onClick={() => find.toggleCase()}
        >
          Aa
        </button>
        <button
          type="button"
          className="find-button find-close"
          title={translate("find.close")}
          aria-label={translate("find.close")}
          onMouseDown={keepFocus}
          onClick={() => find.close()}
        >
          ×
        </button>
      </div>
      {replaceOpen && (
        <div className="find-row">
          <input
            className="find-input find-replacement"
            type="text"
            value={replacement}
            placeholder={translate("find.replacePlaceholder")}
            aria-label={translate("find.replacePlaceholder")}
            spellCheck={false}
            autoComplete="off"
            onChange={(e) => find.setReplacement(e.target.value)}
            onCompositionEnd={() => ime.onCompositionEnd()}
            onKeyDown={(e) => {
              if (ime.ignores(e)) return;
              if (e.key === "Escape") {
                e.preventDefault();
                find.close();
              } else if (e.key === "Enter") {
                e.preventDefault();
                find.replace();
              }
            }}
          />
          <button
            type="button"
            className="find-text-button find-replace"
            disabled={none}
            onMouseDown={keepFocus}
            onClick={() => find.replace()}
          >
            {translate("find.replace")}
          </button>
          <button
            type="button"
            className="find-text-button find-replace-all"
            disabled={none}
            onMouseDown={keepFocus}
            onClick={() => find.replaceAll()}
          >
            {translate("find.replaceAll")}
          </button>
        </div>
      )}
    </div>
  );
}
