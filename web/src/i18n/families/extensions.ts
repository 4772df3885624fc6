import { defineFamily } from "./define";

// Texts of the editor's footnote, table-of-contents and task-item views.
export const extensions = defineFamily({
  en: {
    "editor.footnoteEmpty": "(Empty footnote)",
    "editor.footnoteBack": "Back to reference",
    "editor.toc": "Table of contents",
    "editor.tocEmpty": "Table of contents (no headings yet)",
    "editor.taskDone": "Completed",
    "editor.taskTodo": "Not completed",
  },
  zh: {
    "editor.footnoteEmpty": "（空脚注）",
    "editor.footnoteBack": "返回引用处",
    "editor.toc": "目录",
    "editor.tocEmpty": "目录（暂无标题）",
    "editor.taskDone": "已完成",
    "editor.taskTodo": "未完成",
  },
  "zh-Hant": {
    "editor.footnoteEmpty": "（空註腳）",
    "editor.footnoteBack": "返回引用處",
    "editor.toc": "目錄",
    "editor.tocEmpty": "目錄（尚無標題）",
    "editor.taskDone": "已完成",
    "editor.taskTodo": "未完成",
  },
  ja: {
    "editor.footnoteEmpty": "（空の脚注）",
    "editor.footnoteBack": "参照元に戻る",
    "editor.toc": "目次",
    "editor.tocEmpty": "目次（見出しはまだありません）",
    "editor.taskDone": "完了",
    "editor.taskTodo": "未完了",
  },
  de: {
    "editor.footnoteEmpty": "(Leere Fußnote)",
    "editor.footnoteBack": "Zurück zum Verweis",
    "editor.toc": "Inhaltsverzeichnis",
    "editor.tocEmpty": "Inhaltsverzeichnis (noch keine Überschriften)",
    "editor.taskDone": "Erledigt",
    "editor.taskTodo": "Nicht erledigt",
  },
});
