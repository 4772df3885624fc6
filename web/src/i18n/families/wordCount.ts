import { defineFamily } from "./define";

// Reading time of the word-count panel.
export const wordCount = defineFamily({
  en: {
    "wordCount.underMinute": "Less than a minute",
    "wordCount.minutes": { one: "{count} minute", other: "{count} minutes" },
  },
  zh: {
    "wordCount.underMinute": "不到 1 分钟",
    "wordCount.minutes": "{count} 分钟",
  },
  "zh-Hant": {
    "wordCount.underMinute": "不到 1 分鐘",
    "wordCount.minutes": "{count} 分鐘",
  },
  ja: {
    "wordCount.underMinute": "1 分未満",
    "wordCount.minutes": "{count} 分",
  },
  de: {
    "wordCount.underMinute": "Weniger als eine Minute",
    "wordCount.minutes": { one: "{count} Minute", other: "{count} Minuten" },
  },
});
