import { defineFamily } from "./define";

// The overwrite and missing-file questions of the save flow are in documents.ts.
export const live = defineFamily({
  en: {
    "live.changedOutside": "This file was changed outside Quelnor",
    "live.loadExternal": "Load External Version",
    "live.keepMine": "Keep My Changes",
    "live.updatesAbove": "Updates above",
    "live.updatesBelow": "Updates below",
    "live.applyFailed":
      "“{title}” was changed by another app, but the new content couldn’t be loaded (the editor still shows the earlier content; saving will ask before overwriting)",
  },
  zh: {
    "live.changedOutside": "此文件已在 Quelnor 之外被修改",
    "live.loadExternal": "载入外部版本",
    "live.keepMine": "保留我的修改",
    "live.updatesAbove": "上方有更新",
    "live.updatesBelow": "下方有更新",
    "live.applyFailed": "“{title}”已被其他应用修改，但无法载入新内容（编辑器仍显示之前的内容；保存时会先询问是否覆盖）",
  },
  "zh-Hant": {
    "live.changedOutside": "此檔案已在 Quelnor 之外被修改",
    "live.loadExternal": "載入外部版本",
    "live.keepMine": "保留我的修改",
    "live.updatesAbove": "上方有更新",
    "live.updatesBelow": "下方有更新",
    "live.applyFailed": "「{title}」已被其他應用程式修改，但無法載入新內容（編輯器仍顯示先前的內容；儲存時會先詢問是否覆寫）",
  },
  ja: {
    "live.changedOutside": "このファイルは Quelnor の外部で変更されました",
    "live.loadExternal": "外部の版を読み込む",
    "live.keepMine": "自分の変更を残す",
    "live.updatesAbove": "上に更新があります",
    "live.updatesBelow": "下に更新があります",
    "live.applyFailed":
      "「{title}」は別のアプリで変更されましたが、新しい内容を読み込めませんでした（エディタには以前の内容が表示されたままです。保存時には上書きする前に確認します）",
  },
  de: {
    "live.changedOutside": "Diese Datei wurde außerhalb von Quelnor geändert",
    "live.loadExternal": "Externe Version laden",
    "live.keepMine": "Meine Änderungen behalten",
    "live.updatesAbove": "Änderungen weiter oben",
    "live.updatesBelow": "Änderungen weiter unten",
    "live.applyFailed":
      "„{title}“ wurde von einer anderen App geändert, aber der neue Inhalt konnte nicht geladen werden (der Editor zeigt weiterhin den bisherigen Inhalt; beim Speichern wird vor dem Überschreiben nachgefragt)",
  },
});
