import { defineFamily } from "./define";

// Labels the editor's context menu shares with the formatting toolbar.
export const toolbar = defineFamily({
  en: { "toolbar.paragraph": "Body Text", "toolbar.insert": "Insert" },
  zh: { "toolbar.paragraph": "正文", "toolbar.insert": "插入" },
  "zh-Hant": { "toolbar.paragraph": "內文", "toolbar.insert": "插入" },
  ja: { "toolbar.paragraph": "本文", "toolbar.insert": "挿入" },
  de: { "toolbar.paragraph": "Fließtext", "toolbar.insert": "Einfügen" },
});
