// The first launch: nothing stored under the key yet. The mark is written
// before the welcome opens, so a start that fails half-way never shows it
// twice; a storage that cannot be written may show it again next time.
type KeyValueStorage = Pick<Storage, "getItem" | "setItem">;

export const WELCOME_SHOWN_KEY = "quelnor.welcomeShown";

/**
 * On a first launch marks it and opens the welcome; when that fails, `fallback`
 * runs. True when this was a first launch.
 */
export function welcomeOnFirstLaunch(storage: KeyValueStorage, open: () => Promise<unknown>, fallback: () => void): boolean {
  let shown: string | null = null;
  try {
    shown = storage.getItem(WELCOME_SHOWN_KEY);
  } catch {
    // Unreadable: taken as a first launch.
  }
  if (shown !== null) return false;
  try {
    storage.setItem(WELCOME_SHOWN_KEY, "1");
  } catch {
    // Not kept: the welcome may open again at the next start.
  }
  open().catch((err: unknown) => {
    console.warn("[Quelnor] The welcome document could not be opened:", err);
    fallback();
  });
  return true;
}
