import { defineFamily } from "./define";

// The shortcuts named in the tool tips are the Linux ones: the viewer zooms
// with Ctrl, which is where ⌘ lands on a PC keyboard.
export const viewer = defineFamily({
  en: {
    "viewer.open": "View larger",
    "viewer.dialog": "Enlarged view",
    "viewer.zoomOut": "Zoom out (Ctrl+−)",
    "viewer.zoomIn": "Zoom in (Ctrl++)",
    "viewer.fit": "Fit to window (Ctrl+0)",
    "viewer.actual": "Actual size",
    "viewer.close": "Close (Esc)",
  },
  zh: {
    "viewer.open": "查看大图",
    "viewer.dialog": "放大查看",
    "viewer.zoomOut": "缩小（Ctrl+−）",
    "viewer.zoomIn": "放大（Ctrl++）",
    "viewer.fit": "适应窗口（Ctrl+0）",
    "viewer.actual": "实际大小",
    "viewer.close": "关闭（Esc）",
  },
  "zh-Hant": {
    "viewer.open": "檢視大圖",
    "viewer.dialog": "放大檢視",
    "viewer.zoomOut": "縮小（Ctrl+−）",
    "viewer.zoomIn": "放大（Ctrl++）",
    "viewer.fit": "符合視窗大小（Ctrl+0）",
    "viewer.actual": "實際大小",
    "viewer.close": "關閉（Esc）",
  },
  ja: {
    "viewer.open": "拡大表示",
    "viewer.dialog": "拡大ビュー",
    "viewer.zoomOut": "縮小（Ctrl+−）",
    "viewer.zoomIn": "拡大（Ctrl++）",
    "viewer.fit": "ウインドウに合わせる（Ctrl+0）",
    "viewer.actual": "実際のサイズ",
    "viewer.close": "閉じる（Esc）",
  },
  de: {
    "viewer.open": "Größer anzeigen",
    "viewer.dialog": "Vergrößerte Ansicht",
    "viewer.zoomOut": "Verkleinern (Strg+−)",
    "viewer.zoomIn": "Vergrößern (Strg++)",
    "viewer.fit": "An Fenster anpassen (Strg+0)",
    "viewer.actual": "Originalgröße",
    "viewer.close": "Schließen (Esc)",
  },
});
