// The native folder search: every occurrence of a text in the documents
// below the open folder, unsaved texts of open documents searched instead
// of their files. Positions are UTF-16 code units, as the page counts them.
import { invoke } from "./bridge";
import type { Override, SearchFile, SearchHit, SearchResult } from "./commands";
import { normalised } from "./ipcError";

export type { Override, SearchFile, SearchHit, SearchResult };

export interface SearchRequest {
  root: string;
  query: string;
  caseSensitive: boolean;
  overrides: Override[];
}

export const searchService = {
  search: (request: SearchRequest): Promise<SearchResult> => normalised(invoke("search_folder", { ...request })),
};

export type SearchService = typeof searchService;
