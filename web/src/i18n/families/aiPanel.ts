import { defineFamily } from "./define";

// The AI quick actions offered by the editor's context menu.
export const aiPanel = defineFamily({
  en: {
    "aiPanel.quick.polish": "Polish",
    "aiPanel.quick.toEnglish": "Translate to English",
    "aiPanel.quick.toChinese": "Translate to Chinese",
    "aiPanel.quick.continue": "Continue Writing",
    "aiPanel.quick.summarize": "Summarize",
    "aiPanel.quick.explain": "Explain",
  },
  zh: {
    "aiPanel.quick.polish": "润色",
    "aiPanel.quick.toEnglish": "翻译成英文",
    "aiPanel.quick.toChinese": "翻译成中文",
    "aiPanel.quick.continue": "续写",
    "aiPanel.quick.summarize": "总结",
    "aiPanel.quick.explain": "解释",
  },
  "zh-Hant": {
    "aiPanel.quick.polish": "潤飾",
    "aiPanel.quick.toEnglish": "翻譯成英文",
    "aiPanel.quick.toChinese": "翻譯成中文",
    "aiPanel.quick.continue": "續寫",
    "aiPanel.quick.summarize": "摘要",
    "aiPanel.quick.explain": "解釋",
  },
  ja: {
    "aiPanel.quick.polish": "推敲",
    "aiPanel.quick.toEnglish": "英語に翻訳",
    "aiPanel.quick.toChinese": "中国語に翻訳",
    "aiPanel.quick.continue": "続きを書く",
    "aiPanel.quick.summarize": "要約",
    "aiPanel.quick.explain": "説明",
  },
  de: {
    "aiPanel.quick.polish": "Überarbeiten",
    "aiPanel.quick.toEnglish": "Ins Englische übersetzen",
    "aiPanel.quick.toChinese": "Ins Chinesische übersetzen",
    "aiPanel.quick.continue": "Weiterschreiben",
    "aiPanel.quick.summarize": "Zusammenfassen",
    "aiPanel.quick.explain": "Erklären",
  },
});
