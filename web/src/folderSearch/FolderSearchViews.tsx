// The folder search in the Files tab: the search control in the tree's
// header, and the list of documents and hits that takes the tree's place
// while a query is entered.
import { memo, useEffect, useRef, type KeyboardEvent } from "react";
import { useStore } from "zustand";
import { createStore, type StoreApi } from "zustand/vanilla";
import { translate } from "../i18n/translate";
import type { SearchFile, SearchHit } from "../ipc/search";
import { useImeGuard } from "../find/imeGuard";
import { CaretIcon, FileIcon, SearchIcon } from "../sidebar/icons";
import type { SidebarStore } from "../sidebar/sidebarStore";
import { hitKeys, type FolderSearch, type FolderSearchState } from "./folderSearch";
import type { HitOpener } from "./openHit";
import { rowSnippet, snippetOf, snippetText } from "./snippet";
import "./folderSearch.css";

export interface FolderSearchUi {
  search: FolderSearch;
  opener: HitOpener;
  sidebar: SidebarStore;
  /** Puts the focus back into the active document. */
  focusActive(): void;
}

const MAX_HITS = 1000;

const CLOSED: StoreApi<Pick<FolderSearchState, "open" | "query">> = createStore(() => ({ open: false, query: "" }));

/** Whether the results take the tree's place. */
export function useResultsShown(search: FolderSearch | undefined): boolean {
  return useStore<StoreApi<Pick<FolderSearchState, "open" | "query">>, boolean>(search?.store ?? CLOSED, (s) => s.open && s.query !== "");
}

/** The header's search button, or the field with Match Case and Close while open. */
export function SearchControl({ ui }: { ui: FolderSearchUi }) {
  const { search } = ui;
  const open = useStore(search.store, (s) => s.open);
  const query = useStore(search.store, (s) => s.query);
  const caseSensitive = useStore(search.store, (s) => s.caseSensitive);
  const focusPending = useStore(search.store, (s) => s.focusPending);
  const field = useRef<HTMLInputElement>(null);
  const ime = useImeGuard();
  const label = translate("folderSearch.placeholder");

  useEffect(() => {
    if (!open || !focusPending) return;
    field.current?.focus();
    field.current?.select();
    search.focusDone();
  }, [open, focusPending, search]);

  if (!open) {
    return (
      <button
        type="button"
        className="folder-search-open head-button"
        aria-label={label}
        title={translate("toolbar.withShortcut", { name: label, shortcut: "Ctrl+Shift+F" })}
        onMouseDown={(e) => e.preventDefault()}
        onClick={() => search.open()}
      >
        <SearchIcon />
      </button>
    );
  }

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (ime.ignores(event)) return;
    if (event.key === "Enter") {
      event.preventDefault();
      search.rerun();
    } else if (event.key === "Escape") {
      event.preventDefault();
      search.close();
      ui.focusActive();
    } else if (event.key === "ArrowDown") {
      const first = event.currentTarget.closest(".sidebar")?.querySelector<HTMLElement>(".folder-search-row");
      if (first) {
        event.preventDefault();
        first.focus();
      }
    }
  };

  return (
    // The tree's own menu is not for the field.
    <div className="folder-search-field" onContextMenu={(e) => e.stopPropagation()}>
      <input
        ref={field}
        className="folder-search-input"
        type="text"
        value={query}
        placeholder={label}
        aria-label={label}
        spellCheck={false}
        autoComplete="off"
        onChange={(e) => search.setQuery(e.target.value, !(e.nativeEvent as InputEvent).isComposing)}
        onCompositionEnd={(e) => {
          ime.onCompositionEnd();
          search.setQuery(e.currentTarget.value);
        }}
        onKeyDown={onKeyDown}
      />
      <button
        type="button"
        className="find-button find-case"
        aria-label={translate("find.caseSensitive")}
        title={translate("find.caseSensitive")}
        aria-pressed={caseSensitive}
        onMouseDown={(e) => e.preventDefault()}
        onClick={() => search.toggleCase()}
      >
        Aa
      </button>
      <button
        type="button"
        className="find-button folder-search-close"
        aria-label={translate("folderSearch.close")}
        title={translate("folderSearch.close")}
        onMouseDown={(e) => e.preventDefault()}
        onClick={() => search.close()}
      >
        ×
      </button>
    </div>
  );
}

function summaryOf(state: FolderSearchState): string {
  if (state.phase === "error") return state.error ?? "";
  if (state.query === "" && state.phase === "idle") return "";
  if (state.phase === "searching") return translate("folderSearch.searching");
  const result = state.result;
  if (!result || result.total === 0) return translate("folderSearch.noResults");
  const files = translate("folderSearch.fileCount", { count: result.files.length });
  const matches = translate("folderSearch.matchCount", { count: result.total });
  return translate("folderSearch.summary", { matches, files });
}

interface GroupProps {
  ui: FolderSearchUi;
  file: SearchFile;
  folded: boolean;
  selected: string | null;
  query: string;
  caseSensitive: boolean;
}

const HitRow = memo(function HitRow(props: {
  ui: FolderSearchUi;
  file: SearchFile;
  hit: SearchHit;
  hitKey: string;
  current: boolean;
  query: string;
  caseSensitive: boolean;
}) {
  const { ui, file, hit, hitKey } = props;
  const row = rowSnippet(hit);
  const open = (focusEditor: boolean) => {
    ui.search.select(hitKey);
    void ui.opener.openHit({ file, hit, query: props.query, caseSensitive: props.caseSensitive, focusEditor });
  };
  return (
    <button
      type="button"
      className="folder-search-row folder-search-hit"
      data-key={hitKey}
      data-current={props.current || undefined}
      title={snippetText(snippetOf(hit))}
      // A click goes on into the editor; only the keys move the focus through the list.
      onMouseDown={(e) => e.preventDefault()}
      onClick={(e) => open(e.detail > 0)}
      onFocus={() => {
        // Moving onto a hit with the keys opens it and keeps the focus in the list.
        if (!props.current) open(false);
      }}
    >
      {row.cutStart && "…"}
      {row.before}
      <mark className="folder-search-mark">{row.match}</mark>
      {row.after}
      {row.cutEnd && "…"}
    </button>
  );
});

const Group = memo(function Group({ ui, file, folded, selected, query, caseSensitive }: GroupProps) {
  const parts = file.rel.split("/");
  const name = parts.pop() ?? file.rel;
  const keys = hitKeys(file);
  return (
    <li className="folder-search-group">
      <button
        type="button"
        className="folder-search-row folder-search-file"
        aria-expanded={!folded}
        data-path={file.path}
        title={file.path}
        onClick={() => ui.search.toggleFile(file.path)}
      >
        <span className="tree-caret" data-open={!folded || undefined}>
          <CaretIcon />
        </span>
        <FileIcon />
        <span className="folder-search-name">{name}</span>
        {file.unsaved && <span className="folder-search-unsaved">{translate("folderSearch.unsaved")}</span>}
        <span className="folder-search-count">{file.hits.length}</span>
        {parts.length > 0 && <span className="folder-search-folder">{parts.join(" / ")}</span>}
      </button>
      {!folded && (
        <div className="folder-search-hits">
          {file.hits.map((hit, i) => {
            const key = keys[i] ?? "";
            return (
              <HitRow
                key={key}
                ui={ui}
                file={file}
                hit={hit}
                hitKey={key}
                current={key === selected}
                query={query}
                caseSensitive={caseSensitive}
              />
            );
          })}
        </div>
      )}
    </li>
  );
});

/** Arrow keys move between rows; Left and Right fold and unfold a file; Escape closes. */
function onListKey(event: KeyboardEvent<HTMLElement>, ui: FolderSearchUi): void {
  const target = event.target as HTMLElement;
  const rows = [...event.currentTarget.querySelectorAll<HTMLElement>(".folder-search-row")];
  const at = rows.indexOf(target);
  if (event.key === "ArrowDown" || event.key === "ArrowUp") {
    event.preventDefault();
    const next = at + (event.key === "ArrowDown" ? 1 : -1);
    if (next < 0) target.closest(".sidebar")?.querySelector<HTMLElement>(".folder-search-input")?.focus();
    else rows[next]?.focus();
  } else if ((event.key === "ArrowLeft" || event.key === "ArrowRight") && target.classList.contains("folder-search-file")) {
    const unfolded = target.getAttribute("aria-expanded") === "true";
    if (unfolded === (event.key === "ArrowLeft")) {
      event.preventDefault();
      ui.search.toggleFile(target.dataset.path ?? "");
    }
  } else if (event.key === "Escape") {
    event.preventDefault();
    ui.search.close();
    ui.focusActive();
  }
}

export function SearchResults({ ui }: { ui: FolderSearchUi }) {
  const state = useStore(ui.search.store);
  const root = useStore(ui.sidebar, (s) => s.root);
  const summary = summaryOf(state);
  const result = state.result !== null && state.result.root === root ? state.result : null;
  return (
    <div
      className="folder-search"
      onContextMenu={(e) => e.stopPropagation()}
      onKeyDown={(e) => onListKey(e, ui)}
      onBlur={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) ui.opener.releaseFocus();
      }}
    >
      <p className="folder-search-summary" aria-live="polite">
        {summary}
      </p>
      {result?.truncated && <p className="folder-search-more">{translate("folderSearch.tooMany", { max: MAX_HITS })}</p>}
      {result && state.phase !== "error" && (
        <ul className="folder-search-list">
          {result.files.map((file) => (
            <Group
              key={file.path}
              ui={ui}
              file={file}
              folded={state.collapsed.includes(file.path)}
              selected={state.selected}
              query={result.query}
              caseSensitive={result.caseSensitive}
            />
          ))}
        </ul>
      )}
    </div>
  );
}
