import { describe, expect, it } from "vitest";
import { setLocale, translate } from "../../i18n/translate";
import { mermaidHint } from "./hint";

setLocale("en");

const INDENT = translate("editor.mindmapIndentHint");
const HALF_WIDTH = translate("editor.flowchartHalfWidthHint");
const PIPES = translate("editor.flowchartArrowLabelHint");

describe("mermaidHint", () => {
  it.each([
    ["a mind map with two roots", "mindmap\nroot\nsecond", "There can be only one root. No parent could be found for (second)", INDENT],
    ["a mind map, matched ignoring case", "  mindmap\n  a\n b", "NO PARENT COULD BE FOUND for b", INDENT],
    ["a mind map with another error", "mindmap\n  root\n    a", "Parse error on line 3", null],
    ["a full-width bracket", "flowchart TD\n  A【Start】 --> B", "Parse error", HALF_WIDTH],
    ["a full-width parenthesis", "graph LR\n  A（x） --> B", "Parse error", HALF_WIDTH],
    ["a full-width arrow head", "graph LR\n  A —＞ B", "Parse error", HALF_WIDTH],
    ["a full-width bar", "graph LR\n  A --｜yes｜ B", "Parse error", HALF_WIDTH],
    ["full-width text inside a label", "graph LR\n  A[【注意】] --> B", "Parse error", null],
    ["full-width text in quotes", 'graph LR\n  A["（注）"] --> B', "Parse error", null],
    ["full-width text in a pipe label", "graph LR\n  A -->|（是）| B", "Parse error", null],
    ["full-width text in a %% comment", "graph LR\n  %% 【note】\n  A --> B", "Parse error", null],
    ["full-width text on the first line", "graph LR【\n  A --> B", "Parse error", null],
    ["an arrow label without pipes", "flowchart LR\n  A --> yes B", "Parse error", PIPES],
    ["a thick arrow label without pipes", "graph LR\n  A ==> yes B", "Parse error", PIPES],
    ["a dotted arrow label without pipes", "graph LR\n  A -.-> yes B", "Parse error", PIPES],
    ["a labelled arrow with pipes", "graph LR\n  A -->|yes| B", "Parse error", null],
    ["an arrow label in quotes", 'graph LR\n  A -- "yes" --> B', "Parse error", null],
    ["an arrow to a node with a shape", "graph LR\n  A --> B[Next step]", "Parse error", null],
    ["a chain of arrows", "graph LR\n  A --> B --> C", "Parse error", null],
    ["an arrow followed by &", "graph LR\n  A --> B & C", "Parse error", null],
    ["an arrow label in a %% comment", "graph LR\n  %% A --> yes B\n  A --> B", "Parse error", null],
    ["a sequence diagram", "sequenceDiagram\n  A->>B: 【hi】", "Parse error", null],
    ["a pie chart", "pie\n  --> yes B", "Parse error", null],
  ])("%s", (_name, source, message, hint) => {
    expect(mermaidHint(source, message)).toBe(hint);
  });
});
