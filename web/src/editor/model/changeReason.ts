// Why a transaction changed the document, carried on the transaction itself
// so that whoever reacts to changes (the dirty tracker, the block window,
// scroll keeping, the update hook) reads it there instead of flags that are
// set on objects while `dispatch` runs. Transactions that plugins append in
// answer to one inherit its reason.

import type { Node } from "@milkdown/kit/prose/model";
import type { EditorState, Transaction } from "@milkdown/kit/prose/state";
import { Plugin, PluginKey } from "@milkdown/kit/prose/state";

/**
 * Where a change came from. "typing" is everything the user does in the
 * editor; features that change the document on their own add their origin.
 */
export type ChangeOrigin = "typing" | "external" | "load" | "ai";

export interface ChangeReason {
  origin: ChangeOrigin;
  /**
   * A step of loading a long document: these blocks, as read from the file,
   * were appended at the end. Not a change of the document's content.
   */
  loadStep?: readonly Node[];
  /** The document this change leaves is the new clean state (what is on disk). */
  rebase?: boolean;
}

const TYPING: ChangeReason = { origin: "typing" };

const reasonKey = "quelnor.changeReason";

/** Sets why `tr` happens; returns `tr`. */
export function withReason(tr: Transaction, reason: ChangeReason): Transaction {
  return tr.setMeta(reasonKey, reason);
}

/** The reason set on `tr` itself, not inherited. */
export function ownReasonOf(tr: Transaction): ChangeReason | undefined {
  return tr.getMeta(reasonKey) as ChangeReason | undefined;
}

/** Why `tr` happens: its own reason, that of the transaction it was appended to, or typing. */
export function reasonOf(tr: Transaction): ChangeReason {
  const own = ownReasonOf(tr);
  if (own) return own;
  const root = tr.getMeta("appendedTransaction") as Transaction | undefined;
  return (root && ownReasonOf(root)) ?? TYPING;
}

/** Whether the change is part of loading the document (not an edit of its content). */
export function isLoading(tr: Transaction): boolean {
  return reasonOf(tr).origin === "load";
}

const lastChangeKey = new PluginKey<ChangeReason>("lastChangeReason");

/** Keeps the reason of the state's latest document change, for code that sees states rather than transactions. */
export function lastChangePlugin(): Plugin<ChangeReason> {
  return new Plugin<ChangeReason>({
    key: lastChangeKey,
    state: {
      init: () => TYPING,
      apply: (tr, value) => (tr.docChanged ? reasonOf(tr) : value),
    },
  });
}

/** The reason of `state`'s latest document change (typing when unknown). */
export function lastChangeReason(state: EditorState): ChangeReason {
  return lastChangeKey.getState(state) ?? TYPING;
}
