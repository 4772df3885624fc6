import { defineFamily } from "./define";

// The status corner's mode pills and the hints shown when a mode comes on.
export const modeHint = defineFamily({
  en: {
    "toolbar.plainText": "Plain Text Mode",
    "toolbar.sourceMode": "Source Mode",
    "toolbar.mode.focus": "Focus Mode",
    "toolbar.mode.typewriter": "Typewriter Mode",
    "toolbar.mode.exitHint": "{name} ({shortcut}) · Click to exit",
    "toolbar.mode.exit": "Exit {name}",
    "modeHint.focusMode":
      "Focus Mode is on: only the paragraph you are in stays bright. Press F8 or click “Focus Mode” at the bottom right to turn it off.",
    "modeHint.typewriter": "Typewriter Mode is on. Press F9 or click “Typewriter Mode” at the bottom right to turn it off.",
    "modeHint.source": "Source Code Mode is on. Press Ctrl+/ or click “Source Mode” at the bottom right to turn it off.",
    "modeHint.dontShow": "Don’t show again",
  },
  zh: {
    "toolbar.plainText": "纯文本模式",
    "toolbar.sourceMode": "源码模式",
    "toolbar.mode.focus": "专注模式",
    "toolbar.mode.typewriter": "打字机模式",
    "toolbar.mode.exitHint": "{name}（{shortcut}）· 点击退出",
    "toolbar.mode.exit": "退出{name}",
    "modeHint.focusMode": "专注模式已开启：只有你所在的段落保持明亮。按 F8 或点击右下角的“专注模式”即可关闭。",
    "modeHint.typewriter": "打字机模式已开启。按 F9 或点击右下角的“打字机模式”即可关闭。",
    "modeHint.source": "源代码模式已开启。按 Ctrl+/ 或点击右下角的“源码模式”即可关闭。",
    "modeHint.dontShow": "不再显示",
  },
  "zh-Hant": {
    "toolbar.plainText": "純文字模式",
    "toolbar.sourceMode": "原始碼模式",
    "toolbar.mode.focus": "專注模式",
    "toolbar.mode.typewriter": "打字機模式",
    "toolbar.mode.exitHint": "{name}（{shortcut}）· 點按即可結束",
    "toolbar.mode.exit": "結束{name}",
    "modeHint.focusMode": "專注模式已開啟：只有你所在的段落保持明亮。按 F8 或點按右下角的「專注模式」即可關閉。",
    "modeHint.typewriter": "打字機模式已開啟。按 F9 或點按右下角的「打字機模式」即可關閉。",
    "modeHint.source": "原始碼模式已開啟。按 Ctrl+/ 或點按右下角的「原始碼模式」即可關閉。",
    "modeHint.dontShow": "不再顯示",
  },
  ja: {
    "toolbar.plainText": "プレーンテキストモード",
    "toolbar.sourceMode": "ソースモード",
    "toolbar.mode.focus": "フォーカスモード",
    "toolbar.mode.typewriter": "タイプライターモード",
    "toolbar.mode.exitHint": "{name}（{shortcut}）· クリックで終了",
    "toolbar.mode.exit": "{name}を終了",
    "modeHint.focusMode":
      "フォーカスモードがオンです：入力中の段落だけが明るく表示されます。F8 を押すか、右下の「フォーカスモード」をクリックするとオフになります。",
    "modeHint.typewriter": "タイプライターモードがオンです。F9 を押すか、右下の「タイプライターモード」をクリックするとオフになります。",
    "modeHint.source": "ソースコードモードがオンです。Ctrl+/ を押すか、右下の「ソースモード」をクリックするとオフになります。",
    "modeHint.dontShow": "今後表示しない",
  },
  de: {
    "toolbar.plainText": "Nur-Text-Modus",
    "toolbar.sourceMode": "Quellmodus",
    "toolbar.mode.focus": "Fokusmodus",
    "toolbar.mode.typewriter": "Schreibmaschinenmodus",
    "toolbar.mode.exitHint": "{name} ({shortcut}) · Zum Beenden klicken",
    "toolbar.mode.exit": "{name} beenden",
    "modeHint.focusMode":
      "Der Fokusmodus ist an: Nur der Absatz, in dem du schreibst, bleibt hell. Drücke F8 oder klicke unten rechts auf „Fokusmodus“, um ihn auszuschalten.",
    "modeHint.typewriter":
      "Der Schreibmaschinenmodus ist an. Drücke F9 oder klicke unten rechts auf „Schreibmaschinenmodus“, um ihn auszuschalten.",
    "modeHint.source": "Der Quellcodemodus ist an. Drücke Strg+/ oder klicke unten rechts auf „Quellmodus“, um ihn auszuschalten.",
    "modeHint.dontShow": "Nicht mehr anzeigen",
  },
});
