import { defineFamily } from "./define";

// The code blocks' own texts: the language label and field, and the copy button.
export const code = defineFamily({
  en: {
    "editor.codeLanguage": "Language",
    "editor.codeCopy": "Copy code",
    "editor.codeCopied": "Copied",
    "editor.codeCopyFailed": "Copy failed",
  },
  zh: {
    "editor.codeLanguage": "语言",
    "editor.codeCopy": "复制代码",
    "editor.codeCopied": "已复制",
    "editor.codeCopyFailed": "复制失败",
  },
  "zh-Hant": {
    "editor.codeLanguage": "語言",
    "editor.codeCopy": "複製程式碼",
    "editor.codeCopied": "已複製",
    "editor.codeCopyFailed": "複製失敗",
  },
  ja: {
    "editor.codeLanguage": "言語",
    "editor.codeCopy": "コードをコピー",
    "editor.codeCopied": "コピーしました",
    "editor.codeCopyFailed": "コピーできませんでした",
  },
  de: {
    "editor.codeLanguage": "Sprache",
    "editor.codeCopy": "Code kopieren",
    "editor.codeCopied": "Kopiert",
    "editor.codeCopyFailed": "Kopieren fehlgeschlagen",
  },
});
