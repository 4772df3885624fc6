// Texts of the tab bar: close buttons, the new-document button, the mark of
// a tab whose file is gone, and the split items of its context menu.
import { defineFamily } from "./define";

export const tabs = defineFamily({
  en: {
    "tabs.close": "Close {title}",
    "tabs.closeUnsaved": "Close {title} (unsaved changes)",
    "tabs.new": "New document",
    "tabs.newHint": "New (Ctrl+N)",
    "tabs.openRight": "Open in Split View",
    "tabs.closeSplit": "Exit Split View",
    "live.deleted": "Deleted",
    "live.deletedTitle": "“{title}” was deleted or moved",
  },
  zh: {
    "tabs.close": "关闭“{title}”",
    "tabs.closeUnsaved": "关闭“{title}”（有未保存的更改）",
    "tabs.new": "新建文档",
    "tabs.newHint": "新建（Ctrl+N）",
    "tabs.openRight": "在分屏中打开",
    "tabs.closeSplit": "退出分屏",
    "live.deleted": "已删除",
    "live.deletedTitle": "“{title}”已被删除或移动",
  },
  "zh-Hant": {
    "tabs.close": "關閉「{title}」",
    "tabs.closeUnsaved": "關閉「{title}」（有未儲存的變更）",
    "tabs.new": "新增文件",
    "tabs.newHint": "新增（Ctrl+N）",
    "tabs.openRight": "在分割畫面中開啟",
    "tabs.closeSplit": "退出分割畫面",
    "live.deleted": "已刪除",
    "live.deletedTitle": "「{title}」已被刪除或移動",
  },
  ja: {
    "tabs.close": "「{title}」を閉じる",
    "tabs.closeUnsaved": "「{title}」を閉じる（未保存の変更があります）",
    "tabs.new": "新規書類",
    "tabs.newHint": "新規（Ctrl+N）",
    "tabs.openRight": "分割表示で開く",
    "tabs.closeSplit": "分割表示を終了",
    "live.deleted": "削除済み",
    "live.deletedTitle": "「{title}」は削除または移動されました",
  },
  de: {
    "tabs.close": "„{title}“ schließen",
    "tabs.closeUnsaved": "„{title}“ schließen (nicht gespeicherte Änderungen)",
    "tabs.new": "Neues Dokument",
    "tabs.newHint": "Neu (Strg+N)",
    "tabs.openRight": "In geteilter Ansicht öffnen",
    "tabs.closeSplit": "Geteilte Ansicht beenden",
    "live.deleted": "Gelöscht",
    "live.deletedTitle": "„{title}“ wurde gelöscht oder verschoben",
  },
});
