import { defineFamily } from "./define";

// Texts of the diagram preview: its placeholder, the held state, the error
// and the hints for the faults Mermaid's own messages do not explain.
export const mermaid = defineFamily({
  en: {
    "editor.mermaidLabel": "Mermaid Diagram",
    "editor.mermaidHeld": "This Mermaid diagram was written by AI and may reference web resources, so it isn’t drawn yet",
    "editor.mermaidHeldDraw": "Draw This Diagram",
    "editor.mermaidRendering": "Rendering diagram…",
    "editor.mermaidError": "Mermaid syntax error: {detail}",
    "editor.mindmapIndentHint": "Mind maps use indentation for levels: indent this line more than its parent (press Tab).",
    "editor.flowchartHalfWidthHint":
      "Flowchart brackets and arrows must be half-width: [ ] ( ) { } -->, not the full-width ones a CJK input method types.",
    "editor.flowchartArrowLabelHint": "To label an arrow, wrap the text in pipes: A -->|text| B.",
  },
  zh: {
    "editor.mermaidLabel": "Mermaid 图表",
    "editor.mermaidHeld": "此 Mermaid 图表由 AI 写入，可能引用网络资源，因此暂未绘制",
    "editor.mermaidHeldDraw": "绘制此图表",
    "editor.mermaidRendering": "正在渲染图表…",
    "editor.mermaidError": "Mermaid 语法错误：{detail}",
    "editor.mindmapIndentHint": "思维导图用缩进表示层级：请让这一行比它的上级缩进更多（按 Tab 键）。",
    "editor.flowchartHalfWidthHint": "流程图的括号和箭头必须是半角的：[ ] ( ) { } -->，而不是中文输入法输入的全角符号。",
    "editor.flowchartArrowLabelHint": "要给箭头加文字，请用竖线把文字括起来：A -->|文字| B。",
  },
  "zh-Hant": {
    "editor.mermaidLabel": "Mermaid 圖表",
    "editor.mermaidHeld": "此 Mermaid 圖表由 AI 寫入，可能引用網路資源，因此尚未繪製",
    "editor.mermaidHeldDraw": "繪製此圖表",
    "editor.mermaidRendering": "正在繪製圖表…",
    "editor.mermaidError": "Mermaid 語法錯誤：{detail}",
    "editor.mindmapIndentHint": "心智圖以縮排表示層級：請讓這一行比它的上層縮排更多（按 Tab 鍵）。",
    "editor.flowchartHalfWidthHint": "流程圖的括號和箭頭必須是半形的：[ ] ( ) { } -->，而不是中文輸入法輸入的全形符號。",
    "editor.flowchartArrowLabelHint": "要為箭頭加上文字，請用直線把文字括起來：A -->|文字| B。",
  },
  ja: {
    "editor.mermaidLabel": "Mermaid 図",
    "editor.mermaidHeld": "この Mermaid 図は AI が書いたもので、Web 上のリソースを参照している可能性があるため、まだ描画していません",
    "editor.mermaidHeldDraw": "この図を描画",
    "editor.mermaidRendering": "図を描画しています…",
    "editor.mermaidError": "Mermaid の構文エラー: {detail}",
    "editor.mindmapIndentHint": "マインドマップは字下げで階層を表します。この行を親より深く字下げしてください（Tab キー）。",
    "editor.flowchartHalfWidthHint":
      "フローチャートの括弧と矢印は半角で入力してください: [ ] ( ) { } -->。日本語入力で入る全角の記号は使えません。",
    "editor.flowchartArrowLabelHint": "矢印にラベルを付けるには、文字を縦線で囲みます: A -->|文字| B。",
  },
  de: {
    "editor.mermaidLabel": "Mermaid-Diagramm",
    "editor.mermaidHeld":
      "Dieses Mermaid-Diagramm wurde von einer KI geschrieben und kann auf Webinhalte verweisen, darum wird es noch nicht gezeichnet",
    "editor.mermaidHeldDraw": "Dieses Diagramm zeichnen",
    "editor.mermaidRendering": "Diagramm wird gezeichnet …",
    "editor.mermaidError": "Mermaid-Syntaxfehler: {detail}",
    "editor.mindmapIndentHint":
      "Mindmaps zeigen Ebenen durch Einrückung: Rücken Sie diese Zeile weiter ein als die übergeordnete (Tab-Taste).",
    "editor.flowchartHalfWidthHint":
      "Klammern und Pfeile im Flussdiagramm müssen halbbreit sein: [ ] ( ) { } -->, nicht die vollbreiten, die eine CJK-Eingabemethode tippt.",
    "editor.flowchartArrowLabelHint": "Um einen Pfeil zu beschriften, setzen Sie den Text zwischen senkrechte Striche: A -->|Text| B.",
  },
});
