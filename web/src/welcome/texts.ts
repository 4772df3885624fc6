// The built-in welcome texts, one per interface language. Each is a chunk of
// its own, so only the language shown is ever loaded.
import type { Language } from "../i18n/types";

const loaders = import.meta.glob<string>("./texts/*.md", { query: "?raw", import: "default" });

export async function welcomeText(language: Language): Promise<string> {
  const load = loaders[`./texts/${language}.md`];
  if (!load) throw new Error(`No welcome text for ${language}`);
  return load();
}
