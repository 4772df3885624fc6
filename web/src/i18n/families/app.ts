// Texts of the composition root: editor load failures, the second quit key
// press, and files the system asked the program to open that it cannot (of a
// kind it does not open, or missing or not a regular file).
import { defineFamily } from "./define";

export const app = defineFamily({
  en: {
    "app.loadFailed": "The editor failed to load: {error}",
    "app.quitAgain": "Press Ctrl+Q again to quit Quelnor",

    "openFiles.unsupported": "Quelnor can only open Markdown (.md) and plain text (.txt) files: {names}",
    "openFiles.unreadable": "Quelnor couldn’t open {names}: not found, or not a regular file",
    "openFiles.nameSeparator": ", ",
    "openFiles.andMore": "{names} and {count} in total",
  },
  zh: {
    "app.loadFailed": "编辑器加载失败：{error}",
    "app.quitAgain": "再按一次 Ctrl+Q 退出 Quelnor",

    "openFiles.unsupported": "Quelnor 只能打开 Markdown（.md）和纯文本（.txt）文件：{names}",
    "openFiles.unreadable": "Quelnor 无法打开 {names}：找不到文件，或不是普通文件",
    "openFiles.nameSeparator": "、",
    "openFiles.andMore": "{names} 等共 {count} 个",
  },
  "zh-Hant": {
    "app.loadFailed": "編輯器載入失敗：{error}",
    "app.quitAgain": "再按一次 Ctrl+Q 以結束 Quelnor",

    "openFiles.unsupported": "Quelnor 只能開啟 Markdown（.md）和純文字（.txt）檔案：{names}",
    "openFiles.unreadable": "Quelnor 無法開啟 {names}：找不到檔案，或不是一般檔案",
    "openFiles.nameSeparator": "、",
    "openFiles.andMore": "{names} 等共 {count} 個",
  },
  ja: {
    "app.loadFailed": "エディタを読み込めませんでした：{error}",
    "app.quitAgain": "もう一度 Ctrl+Q を押すと Quelnor を終了します",

    "openFiles.unsupported": "Quelnor で開けるのは Markdown（.md）とプレーンテキスト（.txt）のファイルだけです：{names}",
    "openFiles.unreadable": "Quelnor で {names} を開けませんでした：見つからないか、通常のファイルではありません",
    "openFiles.nameSeparator": "、",
    "openFiles.andMore": "{names} ほか、計 {count} 件",
  },
  de: {
    "app.loadFailed": "Der Editor konnte nicht geladen werden: {error}",
    "app.quitAgain": "Drücken Sie erneut Strg+Q, um Quelnor zu beenden",

    "openFiles.unsupported": "Quelnor kann nur Markdown-Dateien (.md) und reine Textdateien (.txt) öffnen: {names}",
    "openFiles.unreadable": "Quelnor konnte {names} nicht öffnen: nicht gefunden oder keine normale Datei",
    "openFiles.nameSeparator": ", ",
    "openFiles.andMore": "{names} und weitere, insgesamt {count}",
  },
});
