import { defineFamily } from "./define";

// The slash menu: item labels, and the keywords each item is found by (all
// languages' keywords match at once).
export const slash = defineFamily({
  en: { "slash.menu": "Insert" },
  zh: { "slash.menu": "插入" },
  "zh-Hant": { "slash.menu": "插入" },
  ja: { "slash.menu": "挿入" },
  de: { "slash.menu": "Einfügen" },
});
