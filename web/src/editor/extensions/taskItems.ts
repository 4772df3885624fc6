// Task items: a checkbox before each task item's content, toggling the
// item's `checked` in one transaction (and so only its box on save), and
// Enter in a task item making the new item an open task.

import type { Node } from "@milkdown/kit/prose/model";
import type { EditorState, Transaction } from "@milkdown/kit/prose/state";
import { Plugin, PluginKey } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { Decoration, DecorationSet } from "@milkdown/kit/prose/view";
import { splitListItem } from "@milkdown/kit/prose/schema-list";
import { translate } from "../../i18n/translate";
import type { Region } from "./regions";
import { eachNode, updateDecorations, wholeDocument } from "./regions";
import { DeferredBlocks } from "../factory/deferredBlocks";

export const taskCheckboxKey = new PluginKey<DecorationSet>("quelnor-task-checkbox");
export const TASK_CHECKBOX = "task-checkbox";

function isTask(node: Node): boolean {
  return node.type.name === "list_item" && node.attrs.checked !== null && node.attrs.checked !== undefined;
}

/** Sets the task item at `pos` done or not; false when there is none there or the editor is read-only. */
export function toggleTask(view: EditorView, pos: number): boolean {
  if (!view.editable) return false;
  const item = view.state.doc.nodeAt(pos);
  if (!item || !isTask(item)) return false;
  view.dispatch(view.state.tr.setNodeAttribute(pos, "checked", !item.attrs.checked));
  return true;
}

function syncBox(box: HTMLInputElement, checked: boolean, editable: boolean): void {
  box.checked = checked;
  box.disabled = !editable;
  const label = translate(checked ? "editor.taskDone" : "editor.taskTodo");
  box.setAttribute("aria-label", label);
  box.title = label;
}

function checkbox(checked: boolean) {
  return (view: EditorView, getPos: () => number | undefined): HTMLElement => {
    const box = document.createElement("input");
    box.type = "checkbox";
    box.className = TASK_CHECKBOX;
    box.tabIndex = -1;
    box.contentEditable = "false";
    syncBox(box, checked, view.editable);
    // The press keeps the caret (and the focus) where they are.
    box.addEventListener("mousedown", (event) => event.preventDefault());
    box.addEventListener("click", (event) => {
      // The box shows what the document says: the new decoration draws the new state.
      event.preventDefault();
      const pos = getPos();
      if (pos !== undefined) toggleTask(view, pos - 1);
    });
    return box;
  };
}

function decorate(regions: readonly Region[]): Decoration[] {
  const out: Decoration[] = [];
  eachNode(regions, (node, pos) => {
    if (node.isTextblock || node.isAtom) return false;
    if (isTask(node)) {
      const checked = node.attrs.checked === true;
      out.push(
        Decoration.widget(pos + 1, checkbox(checked), {
          key: `task-${checked}`,
          side: -1,
          ignoreSelection: true,
          stopEvent: () => true,
          task: true,
        }),
      );
    }
    return true;
  });
  return out;
}

function full(doc: Node): DecorationSet {
  return DecorationSet.create(doc, decorate(wholeDocument(doc)));
}

export function taskCheckboxPlugin(): Plugin<DecorationSet> {
  const deferred = new DeferredBlocks();
  return new Plugin<DecorationSet>({
    key: taskCheckboxKey,
    state: {
      init: (_config, state) => {
        deferred.clear();
        return full(state.doc);
      },
      apply: (tr, set) => updateDecorations(set, tr, decorate, full, deferred),
    },
    props: {
      decorations: (state) => taskCheckboxKey.getState(state),
    },
    view: (view) => {
      let editable = view.editable;
      const detach = deferred.attach(view);
      return {
        destroy: detach,
        // Boxes drawn while the editor was editable are disabled when it stops being so, and back.
        update: (next) => {
          if (next.editable === editable) return;
          editable = next.editable;
          for (const box of next.dom.querySelectorAll<HTMLInputElement>(`input.${TASK_CHECKBOX}`)) syncBox(box, box.checked, editable);
        },
      };
    },
  });
}

/** The task item around a caret in one of its paragraphs, with its depth; null elsewhere. */
function taskItemAt(state: EditorState): { depth: number; item: Node } | null {
  const { $from, empty } = state.selection;
  if (!empty || $from.parent.type.name !== "paragraph") return null;
  const depth = $from.depth - 1;
  if (depth < 1) return null;
  const item = $from.node(depth);
  return isTask(item) ? { depth, item } : null;
}

/**
 * Enter in a task item: the item is split as the list keys split it, and the
 * new item is an open task — the one before when the caret was at the very
 * start of a non-empty item, else the one after. An empty last paragraph is
 * left to the keys that take it out of the list.
 */
export function taskEnter(state: EditorState, dispatch?: (tr: Transaction) => void): boolean {
  const found = taskItemAt(state);
  if (!found) return false;
  const { $from } = state.selection;
  const { depth, item } = found;
  const paragraphIndex = $from.index(depth);
  if ($from.parent.content.size === 0 && paragraphIndex === item.childCount - 1) return false;
  const atStart = paragraphIndex === 0 && $from.parentOffset === 0 && item.textContent.length > 0;
  const itemPos = $from.before(depth);
  let split: Transaction | null = null;
  if (!splitListItem(item.type)(state, (tr) => (split = tr))) return false;
  const tr = split as Transaction | null;
  if (!tr) return false;
  // The item at the old position is the one before the split; the new one follows it.
  const before = tr.mapping.map(itemPos, -1);
  const first = tr.doc.nodeAt(before);
  if (!first || first.type !== item.type) return false;
  const target = atStart ? before : before + first.nodeSize;
  const made = tr.doc.nodeAt(target);
  if (!made || made.type !== item.type) return false;
  if (made.attrs.checked !== false) tr.setNodeAttribute(target, "checked", false);
  dispatch?.(tr.scrollIntoView());
  return true;
}

/** Enter in task items, taken on keydown: the list keys would split an item into two of the same state. */
export function taskEnterPlugin(): Plugin {
  return new Plugin({
    key: new PluginKey("quelnor-task-enter"),
    props: {
      handleDOMEvents: {
        keydown(view, event) {
          if (event.defaultPrevented || event.isComposing || view.composing) return false;
          if (event.key !== "Enter" || event.shiftKey || event.ctrlKey || event.altKey || event.metaKey) return false;
          if (!taskEnter(view.state, (tr) => view.dispatch(tr))) return false;
          event.preventDefault();
          return true;
        },
      },
    },
  });
}
