// The math plugins under their slots of the editor's plugin list.
import type { MilkdownPlugin } from "@milkdown/kit/ctx";
import { $prose } from "@milkdown/kit/utils";
import { windowedNodeViews } from "../factory/blockWindow";
import { mathCaretPlugin } from "./caret";
import { editingDecoration } from "./editing";
import { mathInputPlugin } from "./mathInput";
import { MathView } from "./mathView";

/** The closing-"$" rule with the fresh-conversion record, "$$" + Enter and Ctrl+Enter. */
export const mathInputPlugins = (): MilkdownPlugin[] => [$prose(() => mathInputPlugin())];

/** The views of both math nodes, drawn through the block window. */
export const mathViewPlugins = (): MilkdownPlugin[] => [
  $prose(() =>
    windowedNodeViews({
      math_block: (node, view, getPos) => new MathView(node, view, getPos),
      math_inline: (node, view, getPos) => new MathView(node, view, getPos),
    }),
  ),
];

/** "is-editing" on the formula or diagram holding the caret. */
export const editingMarkerPlugins = (): MilkdownPlugin[] => [$prose(() => editingDecoration())];

/** The caret rules around formulas and diagrams. */
export const inlineMathKeyPlugins = (): MilkdownPlugin[] => [$prose(() => mathCaretPlugin())];
