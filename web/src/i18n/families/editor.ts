import { defineFamily } from "./define";

// The editor's own texts: the picture placeholders, the resize handle and the
// source field of images.
export const editor = defineFamily({
  en: {
    "editor.imageResize": "Drag to resize, double-click to reset",
    "editor.imageResizeLabel": "{width} px",
    "editor.imageHeld": "Web image added by AI, not loaded yet: {host}",
    "editor.imageHeldLoad": "Load This Web Image",
    "editor.imageUnsaved": "Save the document to show local images: {src}",
    "editor.imageFailed": "Can’t display image: {src}",
    "editor.imageEmptySrc": "(empty)",
    "editor.imageSource": "Image source",
  },
  zh: {
    "editor.imageResize": "拖动以调整大小，双击恢复",
    "editor.imageResizeLabel": "{width} px",
    "editor.imageHeld": "AI 添加的网络图片，尚未加载：{host}",
    "editor.imageHeldLoad": "加载此网络图片",
    "editor.imageUnsaved": "保存文档后才能显示本地图片：{src}",
    "editor.imageFailed": "无法显示图片：{src}",
    "editor.imageEmptySrc": "（空）",
    "editor.imageSource": "图片源",
  },
  "zh-Hant": {
    "editor.imageResize": "拖移以調整大小，按兩下還原",
    "editor.imageResizeLabel": "{width} px",
    "editor.imageHeld": "AI 加入的網路圖片，尚未載入：{host}",
    "editor.imageHeldLoad": "載入此網路圖片",
    "editor.imageUnsaved": "儲存文件後才能顯示本機圖片：{src}",
    "editor.imageFailed": "無法顯示圖片：{src}",
    "editor.imageEmptySrc": "（空白）",
    "editor.imageSource": "圖片來源",
  },
  ja: {
    "editor.imageResize": "ドラッグでサイズ変更、ダブルクリックで元に戻す",
    "editor.imageResizeLabel": "{width} px",
    "editor.imageHeld": "AI が追加した Web 画像（未読み込み）：{host}",
    "editor.imageHeldLoad": "この Web 画像を読み込む",
    "editor.imageUnsaved": "ローカル画像を表示するには書類を保存してください：{src}",
    "editor.imageFailed": "画像を表示できません：{src}",
    "editor.imageEmptySrc": "（空）",
    "editor.imageSource": "画像のソース",
  },
  de: {
    "editor.imageResize": "Ziehen zum Ändern der Größe, Doppelklick zum Zurücksetzen",
    "editor.imageResizeLabel": "{width} px",
    "editor.imageHeld": "Von der KI eingefügtes Webbild, noch nicht geladen: {host}",
    "editor.imageHeldLoad": "Dieses Webbild laden",
    "editor.imageUnsaved": "Sichere das Dokument, um lokale Bilder anzuzeigen: {src}",
    "editor.imageFailed": "Bild kann nicht angezeigt werden: {src}",
    "editor.imageEmptySrc": "(leer)",
    "editor.imageSource": "Bildquelle",
  },
});
