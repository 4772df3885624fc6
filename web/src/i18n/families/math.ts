import { defineFamily } from "./define";

// Texts of the math views: the placeholder of an empty formula and the error
// texts shown in place of a rendering.
export const math = defineFamily({
  en: {
    "editor.mathEmpty": "Math",
    "editor.mathTooLong": "Formula too long",
    "editor.mathTooLongPreview": "Formula too long: {source}…",
    "editor.mathFailed": "Can’t render this formula",
  },
  zh: {
    "editor.mathEmpty": "公式",
    "editor.mathTooLong": "公式过长",
    "editor.mathTooLongPreview": "公式过长：{source}…",
    "editor.mathFailed": "无法渲染此公式",
  },
  "zh-Hant": {
    "editor.mathEmpty": "公式",
    "editor.mathTooLong": "公式過長",
    "editor.mathTooLongPreview": "公式過長：{source}…",
    "editor.mathFailed": "無法呈現此公式",
  },
  ja: {
    "editor.mathEmpty": "数式",
    "editor.mathTooLong": "数式が長すぎます",
    "editor.mathTooLongPreview": "数式が長すぎます: {source}…",
    "editor.mathFailed": "この数式を表示できません",
  },
  de: {
    "editor.mathEmpty": "Formel",
    "editor.mathTooLong": "Formel zu lang",
    "editor.mathTooLongPreview": "Formel zu lang: {source}…",
    "editor.mathFailed": "Diese Formel kann nicht dargestellt werden",
  },
});
