// The WYSIWYG editor's public face: the factory and the types the rest of the
// interface drives it through.

export { createEditor } from "./factory/createEditor";
export { DEFAULT_ACTIVE_STATE } from "./factory/activeState";
export { createOutlinePoller } from "./factory/polling";
export type { OutlinePoller, OutlineSnapshot, OutlineSource } from "./factory/polling";
export type {
  ActiveMarks,
  ActiveState,
  BlockSource,
  ChangeSpot,
  EditorHandle,
  EditorOptions,
  ExportSnapshot,
  ExternalApplyResult,
  ExternalChanges,
  HeadingEntry,
  SaveExport,
} from "./factory/types";
