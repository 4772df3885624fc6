// Texts of the tab bar: close buttons, the new-document button and the mark
// of a tab whose file is gone.
import { defineFamily } from "./define";

export const tabs = defineFamily({
  en: {
    "tabs.close": "Close {title}",
    "tabs.closeUnsaved": "Close {title} (unsaved changes)",
    "tabs.new": "New document",
    "tabs.newHint": "New (Ctrl+N)",
    "live.deleted": "Deleted",
    "live.deletedTitle": "“{title}” was deleted or moved",
  },
  zh: {
    "tabs.close": "关闭“{title}”",
    "tabs.closeUnsaved": "关闭“{title}”（有未保存的更改）",
    "tabs.new": "新建文档",
    "tabs.newHint": "新建（Ctrl+N）",
    "live.deleted": "已删除",
    "live.deletedTitle": "“{title}”已被删除或移动",
  },
  "zh-Hant": {
    "tabs.close": "關閉「{title}」",
    "tabs.closeUnsaved": "關閉「{title}」（有未儲存的變更）",
    "tabs.new": "新增文件",
    "tabs.newHint": "新增（Ctrl+N）",
    "live.deleted": "已刪除",
    "live.deletedTitle": "「{title}」已被刪除或移動",
  },
  ja: {
    "tabs.close": "「{title}」を閉じる",
    "tabs.closeUnsaved": "「{title}」を閉じる（未保存の変更があります）",
    "tabs.new": "新規書類",
    "tabs.newHint": "新規（Ctrl+N）",
    "live.deleted": "削除済み",
    "live.deletedTitle": "「{title}」は削除または移動されました",
  },
  de: {
    "tabs.close": "„{title}“ schließen",
    "tabs.closeUnsaved": "„{title}“ schließen (nicht gespeicherte Änderungen)",
    "tabs.new": "Neues Dokument",
    "tabs.newHint": "Neu (Strg+N)",
    "live.deleted": "Gelöscht",
    "live.deletedTitle": "„{title}“ wurde gelöscht oder verschoben",
  },
});
