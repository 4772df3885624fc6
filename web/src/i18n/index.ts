// Localisation: five built-in dictionaries and the language chosen at boot.
import { systemService } from "../ipc/system";
import { browserLanguages, chooseLanguage } from "./locale";
import type { Language } from "./types";

export { allDictionaries } from "./dictionaries";
export type { MessageKey } from "./messageKey";
export { chooseLanguage, mapLanguageTag } from "./locale";
export {
  currentLocale,
  errorKey,
  errorText,
  type ErrorKey,
  formatList,
  localeTag,
  setLocale,
  sitePath,
  translate,
  type TranslateParams,
} from "./translate";
export { LANGUAGES, type Dictionary, type DictValue, type Language, type PluralText } from "./types";

/** The language for this page: from the system's preferred languages, else the browser's. */
export async function pickLocale(
  systemLocales: () => Promise<string[]> = systemService.systemLocales,
  browser: () => string[] = browserLanguages,
): Promise<Language> {
  return chooseLanguage(await systemLocales(), browser());
}
