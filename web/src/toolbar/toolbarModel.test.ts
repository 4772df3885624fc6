import { describe, expect, it } from "vitest";
import { DEFAULT_ACTIVE_STATE } from "../editor/factory/activeState";
import type { ActiveMarks, ActiveState, TableInfo } from "../editor/factory/types";
import { toolbarControls, type ControlId, type ToolbarInput } from "./toolbarModel";

const TABLE: TableInfo = {
  rows: 3,
  cols: 3,
  row: 1,
  col: 0,
  align: null,
  pos: 0,
  customWidths: false,
  customRowHeights: false,
  hasCellSelection: false,
};

function at(fields: Partial<Omit<ActiveState, "marks">> & { marks?: Partial<ActiveMarks> } = {}): ActiveState {
  return { ...DEFAULT_ACTIVE_STATE, ...fields, marks: { ...DEFAULT_ACTIVE_STATE.marks, ...fields.marks } };
}

const input = (state: ActiveState | null, extra: Partial<ToolbarInput> = {}): ToolbarInput => ({
  state,
  sourceMode: false,
  plainText: false,
  painting: false,
  ...extra,
});

const FORMATTING: ControlId[] = [
  "painter",
  "clearFormat",
  "heading2",
  "heading3",
  "headingLevel",
  "bold",
  "italic",
  "strike",
  "underline",
  "highlight",
  "codeBlock",
  "link",
  "attachment",
  "taskList",
  "quote",
  "script",
  "list",
  "align",
  "textColor",
  "bgColor",
];

/** The controls a state leaves enabled, in a stable order. */
function enabled(inp: ToolbarInput): ControlId[] {
  const controls = toolbarControls(inp);
  return (Object.keys(controls) as ControlId[]).filter((id) => controls[id].enabled).sort();
}

const ALL = Object.keys(toolbarControls(input(at()))) as ControlId[];
const except = (...ids: ControlId[]) => ALL.filter((id) => !ids.includes(id)).sort();

describe("the toolbar's enabled controls", () => {
  it.each<[string, ToolbarInput, ControlId[]]>([
    ["a paragraph", input(at({ blockKind: "paragraph" })), except()],
    ["source mode: only the history and full screen", input(null, { sourceMode: true }), ["fullScreen", "redo", "undo"]],
    ["plain text: only the history and full screen", input(null, { plainText: true }), ["fullScreen", "redo", "undo"]],
    ["a WYSIWYG editor not ready yet: not even the history", input(null), ["fullScreen"]],
    ["the front matter", input(at({ frontmatter: true })), ["divider", "fullScreen", "insert", "insertTable", "redo", "undo"]],
    ["math", input(at({ math: true })), ["divider", "fullScreen", "image", "insert", "mathBlock", "mermaid", "redo", "undo"]],
    ["a table cell", input(at({ table: TABLE })), except("insertTable", "mathBlock", "mermaid")],
    ["a code block", input(at({ codeBlock: true })), except("attachment")],
  ])("%s", (_name, inp, expected) => {
    expect(enabled(inp)).toEqual(expected);
  });

  it("treats every formatting control alike when formatting is off", () => {
    const controls = toolbarControls(input(at({ frontmatter: true })));
    expect(FORMATTING.filter((id) => controls[id].enabled)).toEqual([]);
  });
});

describe("the toolbar's pressed controls", () => {
  /** The controls shown pressed. */
  function pressed(inp: ToolbarInput): ControlId[] {
    const controls = toolbarControls(inp);
    return (Object.keys(controls) as ControlId[]).filter((id) => controls[id].pressed).sort();
  }

  it.each<[string, ToolbarInput, ControlId[]]>([
    ["nothing at a plain caret", input(at()), []],
    ["heading 2", input(at({ headingLevel: 2 })), ["heading2"]],
    ["heading 3", input(at({ headingLevel: 3 })), ["heading3"]],
    ["heading 4 presses neither heading button", input(at({ headingLevel: 4 })), []],
    [
      "every mark",
      input(at({ marks: { bold: true, italic: true, strike: true, underline: true, superscript: true, subscript: true } })),
      ["bold", "italic", "strike", "subscript", "superscript", "underline"],
    ],
    ["a highlight without colour", input(at({ marks: { highlight: "default" } })), ["highlight"]],
    ["a coloured highlight", input(at({ marks: { highlight: "#fecaca" } })), ["highlight"]],
    ["a link", input(at({ marks: { link: "https://example.com" } })), ["link"]],
    ["an empty link address still is a link", input(at({ marks: { link: "" } })), ["link"]],
    ["a task list", input(at({ list: "task" })), ["taskList"]],
    ["a bullet list", input(at({ list: "bullet" })), ["bulletList"]],
    ["an ordered list", input(at({ list: "ordered" })), ["orderedList"]],
    ["a quote", input(at({ blockquote: true })), ["quote"]],
    ["painting", input(at(), { painting: true }), ["painter"]],
    ["no state: nothing pressed", input(null, { sourceMode: true, painting: false }), []],
  ])("%s", (_name, inp, expected) => {
    expect(pressed(inp)).toEqual(expected);
  });
});
