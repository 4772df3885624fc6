// Questions the document flows ask, as warning message dialogs. A dialog
// closed without a choice is the cancel answer.
import { translate } from "../i18n/translate";
import { dialogPlugin } from "../ipc/dialog";
import { normalised } from "../ipc/ipcError";

export type SaveChangesAnswer = "save" | "discard" | "cancel";
export type MissingFileAnswer = "recreate" | "saveAs" | "cancel";

/** A warning with a confirming button and Cancel; true for the confirming one. */
function confirm(message: string, title: string, okLabel: string): Promise<boolean> {
  return normalised(dialogPlugin.ask(message, { title, kind: "warning", okLabel, cancelLabel: translate("dialog.cancel") }));
}

export const sharedDialogs = {
  async askSaveChanges(title: string, reason: "deleted" | "unsaved" = "unsaved"): Promise<SaveChangesAnswer> {
    const save = translate("dialog.save");
    const dontSave = translate("dialog.dontSave");
    const message = translate(reason === "deleted" ? "dialog.deletedMessage" : "dialog.unsavedMessage", { title });
    const answer = await normalised(
      dialogPlugin.message(message, {
        title: translate("dialog.unsavedTitle"),
        kind: "warning",
        buttons: [save, dontSave, translate("dialog.cancel")],
      }),
    );
    // The dialog service's own default answers count as the first two choices.
    if (answer === save || answer === "Yes") return "save";
    if (answer === dontSave || answer === "No") return "discard";
    return "cancel";
  },

  /** Before a save replaces a file that no longer holds what the tab is based on. */
  confirmOverwrite(title: string): Promise<boolean> {
    return confirm(translate("live.overwriteMessage"), translate("live.overwriteTitle", { title }), translate("live.overwrite"));
  },

  /** Saving a document whose file was deleted or moved away. */
  async askMissing(title: string): Promise<MissingFileAnswer> {
    const recreate = translate("live.recreate");
    const saveAs = translate("live.saveAs");
    const answer = await normalised(
      dialogPlugin.message(translate("live.missingMessage"), {
        title: translate("live.missingTitle", { title }),
        kind: "warning",
        buttons: [recreate, saveAs, translate("dialog.cancel")],
      }),
    );
    if (answer === recreate || answer === "Yes") return "recreate";
    if (answer === saveAs || answer === "No") return "saveAs";
    return "cancel";
  },

  /** Before moving a file or folder of the tree to the Trash. */
  confirmTrash(name: string): Promise<boolean> {
    return confirm(translate("tree.trashMessage"), translate("tree.trashTitle", { name }), translate("tree.trashConfirm"));
  },

  confirmDelete(message: string): Promise<boolean> {
    return confirm(message, translate("dialog.confirmTitle"), translate("dialog.delete"));
  },
};
