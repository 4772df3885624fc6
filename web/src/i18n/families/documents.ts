// Texts of the document tabs and of their open, save and close flows: the
// untitled title, the overwrite and missing-file questions, save notices, the
// recent-files menu and a path that is no regular file.
import { defineFamily } from "./define";

export const documents = defineFamily({
  en: {
    "doc.untitled": "Untitled",

    "live.overwriteTitle": "“{title}” was changed outside Quelnor",
    "live.overwriteMessage": "This file was changed outside Quelnor. Replace it with your version?",
    "live.overwrite": "Replace",
    "live.missingTitle": "“{title}” is no longer in its original location",
    "live.missingMessage": "The file was deleted or moved. You can recreate it in the same place, or save it as a different file.",
    "live.recreate": "Recreate in Place",
    "live.saveAs": "Save As…",

    "save.unverified": "Some content in “{title}” can’t be saved exactly as shown; it may look different when reopened",
    "save.openElsewhereDirty": "“{title}” is open in another tab with unsaved changes. Save or close it first.",
    "save.changedDuringSave": "“{title}” changed while saving, so the tab was kept open",
    "save.changedAgainDuringSave": "“{title}” changed again while saving, so the tab was kept open",
    "save.unsavedImagesUnavailable": "Unsaved images can’t be located right now, so the document wasn’t saved",
    "save.unsavedImagesFailed": {
      one: "{count} unsaved image couldn’t be copied to assets, so the document wasn’t saved: {names}",
      other: "{count} unsaved images couldn’t be copied to assets, so the document wasn’t saved: {names}",
    },
    "save.copyFailed": {
      one: "{count} file couldn’t be copied: {names}",
      other: "{count} files couldn’t be copied: {names}",
    },

    "recent.withFolder": "{name} — {folder}",
    "recent.notFound": "Can’t find “{name}”",

    "open.notRegular": "“{name}” isn’t a regular file and can’t be opened",
  },
  zh: {
    "doc.untitled": "未命名",

    "live.overwriteTitle": "“{title}”已在 Quelnor 之外被修改",
    "live.overwriteMessage": "此文件已在 Quelnor 之外被修改。要用你的版本替换它吗？",
    "live.overwrite": "替换",
    "live.missingTitle": "“{title}”已不在原来的位置",
    "live.missingMessage": "该文件已被删除或移动。你可以在原位置重新创建它，或将它另存为其他文件。",
    "live.recreate": "在原位置重新创建",
    "live.saveAs": "另存为…",

    "save.unverified": "“{title}”中的部分内容无法完全按显示的样子保存，重新打开时可能会有所不同",
    "save.openElsewhereDirty": "“{title}”已在另一个标签页中打开，且有未保存的更改。请先保存或关闭它。",
    "save.changedDuringSave": "“{title}”在保存期间发生了更改，因此保留了该标签页",
    "save.changedAgainDuringSave": "“{title}”在保存期间再次发生了更改，因此保留了该标签页",
    "save.unsavedImagesUnavailable": "暂时找不到未保存的图片，因此文档没有保存",
    "save.unsavedImagesFailed": "有 {count} 张未保存的图片无法复制到 assets，因此文档没有保存：{names}",
    "save.copyFailed": "有 {count} 个文件无法复制：{names}",

    "recent.withFolder": "{name} — {folder}",
    "recent.notFound": "找不到“{name}”",

    "open.notRegular": "“{name}”不是普通文件，无法打开",
  },
  "zh-Hant": {
    "doc.untitled": "未命名",

    "live.overwriteTitle": "「{title}」已在 Quelnor 之外被修改",
    "live.overwriteMessage": "此檔案已在 Quelnor 之外被修改。要用你的版本取代它嗎？",
    "live.overwrite": "取代",
    "live.missingTitle": "「{title}」已不在原本的位置",
    "live.missingMessage": "該檔案已被刪除或移動。你可以在原位置重新建立它，或將它另存為其他檔案。",
    "live.recreate": "在原位置重新建立",
    "live.saveAs": "另存新檔…",

    "save.unverified": "「{title}」中的部分內容無法完全依顯示的樣子儲存，重新開啟時可能會有所不同",
    "save.openElsewhereDirty": "「{title}」已在另一個分頁中開啟，且有未儲存的變更。請先儲存或關閉它。",
    "save.changedDuringSave": "「{title}」在儲存期間發生了變更，因此保留了該分頁",
    "save.changedAgainDuringSave": "「{title}」在儲存期間再次發生了變更，因此保留了該分頁",
    "save.unsavedImagesUnavailable": "暫時找不到未儲存的圖片，因此文件沒有儲存",
    "save.unsavedImagesFailed": "有 {count} 張未儲存的圖片無法複製到 assets，因此文件沒有儲存：{names}",
    "save.copyFailed": "有 {count} 個檔案無法複製：{names}",

    "recent.withFolder": "{name} — {folder}",
    "recent.notFound": "找不到「{name}」",

    "open.notRegular": "「{name}」不是一般檔案，無法開啟",
  },
  ja: {
    "doc.untitled": "名称未設定",

    "live.overwriteTitle": "「{title}」は Quelnor の外部で変更されました",
    "live.overwriteMessage": "このファイルは Quelnor の外部で変更されました。あなたの版で置き換えますか？",
    "live.overwrite": "置き換える",
    "live.missingTitle": "「{title}」は元の場所にありません",
    "live.missingMessage": "ファイルは削除または移動されました。同じ場所に作成し直すか、別のファイルとして保存できます。",
    "live.recreate": "元の場所に作成し直す",
    "live.saveAs": "別名で保存…",

    "save.unverified": "「{title}」の一部の内容は表示どおりに保存できません。再度開いたときに見た目が変わる可能性があります",
    "save.openElsewhereDirty": "「{title}」は未保存の変更があるまま別のタブで開かれています。先に保存するか閉じてください。",
    "save.changedDuringSave": "保存中に「{title}」が変更されたため、タブは開いたままにしました",
    "save.changedAgainDuringSave": "保存中に「{title}」が再び変更されたため、タブは開いたままにしました",
    "save.unsavedImagesUnavailable": "未保存の画像が現在見つからないため、文書は保存されませんでした",
    "save.unsavedImagesFailed": "未保存の画像 {count} 件を assets にコピーできなかったため、文書は保存されませんでした：{names}",
    "save.copyFailed": "{count} 件のファイルをコピーできませんでした：{names}",

    "recent.withFolder": "{name} — {folder}",
    "recent.notFound": "「{name}」が見つかりません",

    "open.notRegular": "「{name}」は通常のファイルではないため開けません",
  },
  de: {
    "doc.untitled": "Ohne Titel",

    "live.overwriteTitle": "„{title}“ wurde außerhalb von Quelnor geändert",
    "live.overwriteMessage": "Diese Datei wurde außerhalb von Quelnor geändert. Durch Ihre Version ersetzen?",
    "live.overwrite": "Ersetzen",
    "live.missingTitle": "„{title}“ befindet sich nicht mehr am ursprünglichen Ort",
    "live.missingMessage":
      "Die Datei wurde gelöscht oder verschoben. Sie können sie am selben Ort neu anlegen oder als andere Datei speichern.",
    "live.recreate": "Am selben Ort neu anlegen",
    "live.saveAs": "Speichern unter …",

    "save.unverified":
      "Einige Inhalte in „{title}“ können nicht genau wie angezeigt gespeichert werden; beim erneuten Öffnen können sie anders aussehen",
    "save.openElsewhereDirty":
      "„{title}“ ist in einem anderen Tab mit nicht gespeicherten Änderungen geöffnet. Speichern oder schließen Sie ihn zuerst.",
    "save.changedDuringSave": "„{title}“ wurde während des Speicherns geändert, daher blieb der Tab geöffnet",
    "save.changedAgainDuringSave": "„{title}“ wurde während des Speicherns erneut geändert, daher blieb der Tab geöffnet",
    "save.unsavedImagesUnavailable":
      "Nicht gespeicherte Bilder können gerade nicht gefunden werden, daher wurde das Dokument nicht gespeichert",
    "save.unsavedImagesFailed": {
      one: "{count} nicht gespeichertes Bild konnte nicht nach „assets“ kopiert werden, daher wurde das Dokument nicht gespeichert: {names}",
      other:
        "{count} nicht gespeicherte Bilder konnten nicht nach „assets“ kopiert werden, daher wurde das Dokument nicht gespeichert: {names}",
    },
    "save.copyFailed": {
      one: "{count} Datei konnte nicht kopiert werden: {names}",
      other: "{count} Dateien konnten nicht kopiert werden: {names}",
    },

    "recent.withFolder": "{name} — {folder}",
    "recent.notFound": "„{name}“ wurde nicht gefunden",

    "open.notRegular": "„{name}“ ist keine normale Datei und kann nicht geöffnet werden",
  },
});
