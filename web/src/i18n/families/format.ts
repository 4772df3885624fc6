import { defineFamily } from "./define";

// Formatting commands: the command catalogue's labels and the texts commands insert.
export const format = defineFamily({
  en: {
    "editor.mermaidTemplate": "flowchart TD\n  A[Start] --> B(Decision)\n  B -->|Yes| C[Do it]\n  B -->|No| D[Skip]",
    "editor.mermaidTemplateMindmap": "mindmap\n  root((Topic))\n    Idea A\n      Detail\n    Idea B",
    "editor.mermaidTemplateTimeline": "timeline\n  title Timeline\n  2025 : First step\n  2026 : Next step",
  },
  zh: {
    "editor.mermaidTemplate": "flowchart TD\n  A[开始] --> B(判断)\n  B -->|是| C[执行]\n  B -->|否| D[跳过]",
    "editor.mermaidTemplateMindmap": "mindmap\n  root((主题))\n    想法 A\n      细节\n    想法 B",
    "editor.mermaidTemplateTimeline": "timeline\n  title 时间线\n  2025 : 第一步\n  2026 : 下一步",
  },
  "zh-Hant": {
    "editor.mermaidTemplate": "flowchart TD\n  A[開始] --> B(判斷)\n  B -->|是| C[執行]\n  B -->|否| D[略過]",
    "editor.mermaidTemplateMindmap": "mindmap\n  root((主題))\n    想法 A\n      細節\n    想法 B",
    "editor.mermaidTemplateTimeline": "timeline\n  title 時間軸\n  2025 : 第一步\n  2026 : 下一步",
  },
  ja: {
    "editor.mermaidTemplate": "flowchart TD\n  A[開始] --> B(判断)\n  B -->|はい| C[実行]\n  B -->|いいえ| D[スキップ]",
    "editor.mermaidTemplateMindmap": "mindmap\n  root((テーマ))\n    アイデア A\n      詳細\n    アイデア B",
    "editor.mermaidTemplateTimeline": "timeline\n  title タイムライン\n  2025 : 最初の一歩\n  2026 : 次の一歩",
  },
  de: {
    "editor.mermaidTemplate": "flowchart TD\n  A[Start] --> B(Entscheidung)\n  B -->|Ja| C[Ausführen]\n  B -->|Nein| D[Überspringen]",
    "editor.mermaidTemplateMindmap": "mindmap\n  root((Thema))\n    Idee A\n      Detail\n    Idee B",
    "editor.mermaidTemplateTimeline": "timeline\n  title Zeitleiste\n  2025 : Erster Schritt\n  2026 : Nächster Schritt",
  },
});
