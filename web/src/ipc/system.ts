import { appInfo } from "./app";
import { invoke } from "./bridge";
import { normalised } from "./ipcError";

export interface SystemInfo {
  os: string;
  arch: string;
}

export const systemService = {
  /** The system's preferred languages, most preferred first; empty when they cannot be had. */
  async systemLocales(): Promise<string[]> {
    try {
      const tags = await invoke<unknown>("system_locales");
      return Array.isArray(tags) ? tags.filter((t): t is string => typeof t === "string") : [];
    } catch {
      return [];
    }
  },

  /** For the About panel: the version always, the system only when it could be read. */
  async aboutInfo(): Promise<{ version: string; system: SystemInfo | null }> {
    const [version, system] = await Promise.all([
      normalised(appInfo.version()),
      invoke<SystemInfo>("system_info").catch(() => null),
    ]);
    return { version, system };
  },
};
