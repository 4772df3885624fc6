// Mermaid and its layout engines are several hundred kilobytes in chunks of
// their own: they are loaded by the first diagram drawn, never at start.

import type { MermaidConfig } from "mermaid";

/** What is used of the Mermaid module. */
export interface MermaidApi {
  initialize(config: MermaidConfig): void;
  render(id: string, text: string): Promise<{ svg: string }>;
}

export type MermaidImporter = () => Promise<MermaidApi>;

const importMermaid: MermaidImporter = async () => (await import("mermaid")).default;

/**
 * A loader that imports Mermaid once for all its callers; a failed import is
 * forgotten so that the next call tries again.
 */
export function mermaidLoader(importer: MermaidImporter = importMermaid): () => Promise<MermaidApi> {
  let loading: Promise<MermaidApi> | null = null;
  return () => {
    loading ??= importer().catch((error: unknown) => {
      loading = null;
      throw error;
    });
    return loading;
  };
}

/** The page's Mermaid. */
export const loadMermaid = mermaidLoader();
