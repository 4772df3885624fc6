import { defineFamily } from "./define";

// The card in the sidebar that offers to make the program the default for
// Markdown files, and its menu item under Edit → Preferences.
export const defaultApp = defineFamily({
  en: {
    "defaultApp.close": "Close",
    "defaultApp.title": "Make Quelnor the default for .md files?",
    "defaultApp.detail": "Double-click a .md file to open it in Quelnor.",
    "defaultApp.set": "Make Default",
    "defaultApp.done": "Quelnor is now the default app for .md files",
    "menu.preferences": "Preferences",
    "menu.defaultApp": "Make Default Markdown App",
  },
  zh: {
    "defaultApp.close": "关闭",
    "defaultApp.title": "将 Quelnor 设为 .md 文件的默认应用？",
    "defaultApp.detail": "双击 .md 文件即可在 Quelnor 中打开。",
    "defaultApp.set": "设为默认",
    "defaultApp.done": "Quelnor 现在是 .md 文件的默认应用",
    "menu.preferences": "偏好设置",
    "menu.defaultApp": "设为默认 Markdown 应用",
  },
  "zh-Hant": {
    "defaultApp.close": "關閉",
    "defaultApp.title": "將 Quelnor 設為 .md 檔案的預設 App？",
    "defaultApp.detail": "按兩下 .md 檔案即可在 Quelnor 中開啟。",
    "defaultApp.set": "設為預設",
    "defaultApp.done": "Quelnor 現在是 .md 檔案的預設 App",
    "menu.preferences": "偏好設定",
    "menu.defaultApp": "設為預設 Markdown App",
  },
  ja: {
    "defaultApp.close": "閉じる",
    "defaultApp.title": "Quelnor を .md ファイルのデフォルトにしますか？",
    "defaultApp.detail": ".md ファイルをダブルクリックすると Quelnor で開きます。",
    "defaultApp.set": "デフォルトにする",
    "defaultApp.done": "Quelnor が .md ファイルのデフォルトアプリになりました",
    "menu.preferences": "環境設定",
    "menu.defaultApp": "デフォルトの Markdown アプリにする",
  },
  de: {
    "defaultApp.close": "Schließen",
    "defaultApp.title": "Quelnor als Standard für .md-Dateien festlegen?",
    "defaultApp.detail": "Doppelklicken Sie auf eine .md-Datei, um sie in Quelnor zu öffnen.",
    "defaultApp.set": "Als Standard festlegen",
    "defaultApp.done": "Quelnor ist jetzt die Standard-App für .md-Dateien",
    "menu.preferences": "Einstellungen",
    "menu.defaultApp": "Als Standard-Markdown-App festlegen",
  },
});
