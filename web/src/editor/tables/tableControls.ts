// The operations the table bar and the table menu offer, in their groups:
// the caret column's alignment, insertions and deletions, each with its
// label, shortcut and whether it applies to the caret's table now.

import { translate } from "../../i18n/translate";
import type { MessageKey } from "../../i18n/messageKey";
import type { FormatCommand, TableOp } from "../commands/formatCommand";
import type { TableInfo } from "../factory/types";
import { tableOpEnabled } from "./tableOps";

export type ColumnAlignment = "left" | "center" | "right";

export interface TableControl {
  readonly key: string;
  readonly label: string;
  /** The shortcut as shown ("Ctrl+Enter"), when the operation has one. */
  readonly shortcut?: string;
  readonly command: FormatCommand;
  readonly enabled: boolean;
  /** For alignments: the column has it now. */
  readonly pressed?: boolean;
  /** Deletions are marked so. */
  readonly dangerous?: boolean;
}

const ALIGNMENTS: readonly [ColumnAlignment, MessageKey][] = [
  ["left", "toolbar.alignLeft"],
  ["center", "toolbar.alignCenter"],
  ["right", "toolbar.alignRight"],
];

const INSERTIONS: readonly [TableOp, MessageKey, string?][] = [
  ["addRowAbove", "table.addRowAbove"],
  ["addRowBelow", "table.addRowBelow", "Ctrl+Enter"],
  ["addColLeft", "table.addColLeft"],
  ["addColRight", "table.addColRight"],
];

const DELETIONS: readonly [TableOp, MessageKey, string?][] = [
  ["deleteRow", "table.deleteRow", "Ctrl+Shift+Backspace"],
  ["deleteCol", "table.deleteCol"],
  ["deleteTable", "table.deleteTable"],
];

function opControl(
  info: TableInfo | null,
  [op, label, shortcut]: readonly [TableOp, MessageKey, string?],
  dangerous: boolean,
): TableControl {
  return {
    key: op,
    label: translate(label),
    ...(shortcut === undefined ? {} : { shortcut }),
    command: { type: "tableOp", op },
    enabled: tableOpEnabled(op, info),
    ...(dangerous ? { dangerous } : {}),
  };
}

/** The three groups, alignment first, for the caret's table (`info`). */
export function tableControlGroups(info: TableInfo | null): TableControl[][] {
  return [
    ALIGNMENTS.map(([align, label]) => ({
      key: `align-${align}`,
      label: translate(label),
      command: { type: "tableAlign", align },
      enabled: info !== null,
      pressed: info?.align === align,
    })),
    INSERTIONS.map((entry) => opControl(info, entry, false)),
    DELETIONS.map((entry) => opControl(info, entry, true)),
  ];
}

/** A control's title: its name, with the shortcut in brackets when it has one. */
export function controlTitle(control: Pick<TableControl, "label" | "shortcut">): string {
  return control.shortcut === undefined
    ? control.label
    : translate("toolbar.withShortcut", { name: control.label, shortcut: control.shortcut });
}
