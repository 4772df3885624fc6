// Resizing the caret's table from the table controls: when the new size
// would delete filled cells, the user is asked first.

import { translate } from "../../i18n/translate";
import type { EditorHandle } from "../factory/types";

/** Asks a yes-or-no question; true to go on. The app passes its warning dialog. */
export type AskLoss = (message: string) => Promise<boolean>;

/**
 * Resizes the caret's table to `rows` × `cols`, asking `ask` first when that
 * would delete non-empty cells. Resolves to whether the resize ran.
 */
export async function resizeTableConfirmed(
  editor: Pick<EditorHandle, "tableResizeLoss" | "run">,
  rows: number,
  cols: number,
  ask: AskLoss,
): Promise<boolean> {
  const count = editor.tableResizeLoss(rows, cols);
  if (count > 0 && !(await ask(translate("table.confirmLoss", { count })))) return false;
  return editor.run({ type: "tableResize", rows, cols });
}
