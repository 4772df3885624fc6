import type { MessageKey as BaseKey } from "./dict/en";
import type { FamilyKey } from "./families";

/** Every key of the dictionaries: the base ones and those of the families. */
export type MessageKey = BaseKey | FamilyKey;
