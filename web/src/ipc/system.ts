import { appInfo } from "./app";
import { invoke } from "./bridge";
import type { SystemInfo } from "./commands";
import { normalised } from "./ipcError";

export type { SystemInfo };

export const systemService = {
  /** The system's preferred languages, most preferred first; empty when they cannot be had. */
  async systemLocales(): Promise<string[]> {
    try {
      // Checked item by item all the same: a locale list is not worth a failed boot.
      const tags: unknown = await invoke("system_locales");
      return Array.isArray(tags) ? tags.filter((t): t is string => typeof t === "string") : [];
    } catch {
      return [];
    }
  },

  /** For the About panel: the version always, the system only when it could be read. */
  async aboutInfo(): Promise<{ version: string; system: SystemInfo | null }> {
    const [version, system] = await Promise.all([normalised(appInfo.version()), invoke("system_info").catch(() => null)]);
    return { version, system };
  },
};
