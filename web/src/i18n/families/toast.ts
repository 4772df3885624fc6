import { defineFamily } from "./define";

export const toast = defineFamily({
  en: { "toast.dismiss": "Dismiss" },
  zh: { "toast.dismiss": "关闭" },
  "zh-Hant": { "toast.dismiss": "關閉" },
  ja: { "toast.dismiss": "閉じる" },
  de: { "toast.dismiss": "Schließen" },
});
