import { defineFamily } from "./define";

// The table operations' own texts: the refusals shown as toasts and the
// question before a resize deletes filled cells.
export const tables = defineFamily({
  en: {
    "table.selectCellThenAll": "Cell selected. Press Ctrl+A again to select the whole document.",
    "table.keepContentRow": "Keep at least one content row. Use Delete Table from the context menu to remove the table.",
    "table.keepColumn": "Keep at least one column.",
    "table.confirmLoss": {
      one: "This will delete {count} non-empty cell. Continue?",
      other: "This will delete {count} non-empty cells. Continue?",
    },
  },
  zh: {
    "table.selectCellThenAll": "已选中单元格。再按一次 Ctrl+A 可选中整个文档。",
    "table.keepContentRow": "请至少保留一行内容。要删除整个表格，请使用右键菜单中的“删除表格”。",
    "table.keepColumn": "请至少保留一列。",
    "table.confirmLoss": "这将删除 {count} 个非空单元格。是否继续？",
  },
  "zh-Hant": {
    "table.selectCellThenAll": "已選取儲存格。再按一次 Ctrl+A 即可選取整份文件。",
    "table.keepContentRow": "請至少保留一列內容。若要移除整個表格，請使用右鍵選單中的「刪除表格」。",
    "table.keepColumn": "請至少保留一欄。",
    "table.confirmLoss": "這將刪除 {count} 個非空白儲存格。要繼續嗎？",
  },
  ja: {
    "table.selectCellThenAll": "セルを選択しました。もう一度 Ctrl+A を押すと文書全体を選択します。",
    "table.keepContentRow":
      "内容の行を少なくとも 1 行残してください。表全体を削除するには、コンテキストメニューの「表を削除」を使ってください。",
    "table.keepColumn": "少なくとも 1 列は残してください。",
    "table.confirmLoss": "空でないセルが {count} 個削除されます。続けますか？",
  },
  de: {
    "table.selectCellThenAll": "Zelle ausgewählt. Drücke erneut Strg+A, um das ganze Dokument auszuwählen.",
    "table.keepContentRow":
      "Mindestens eine Inhaltszeile muss bleiben. Verwende „Tabelle löschen“ im Kontextmenü, um die Tabelle zu entfernen.",
    "table.keepColumn": "Mindestens eine Spalte muss bleiben.",
    "table.confirmLoss": {
      one: "Dadurch wird {count} nicht leere Zelle gelöscht. Fortfahren?",
      other: "Dadurch werden {count} nicht leere Zellen gelöscht. Fortfahren?",
    },
  },
});
