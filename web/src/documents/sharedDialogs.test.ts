// The questions the document flows ask, with the dictionary texts.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setLocale } from "../i18n";
import { installFakeNative, type FakeNative } from "../test/fakeNative";
import { sharedDialogs } from "./sharedDialogs";

let fake: FakeNative;

beforeEach(() => {
  setLocale("en");
  fake = installFakeNative();
});

afterEach(() => fake.uninstall());

describe("askSaveChanges", () => {
  const cases: Array<[string | null, string]> = [
    ["Save", "save"],
    ["Don’t Save", "discard"],
    ["Cancel", "cancel"],
    // The dialog service's default answers count as the first and second choice.
    ["Yes", "save"],
    ["No", "discard"],
    [null, "cancel"],
  ];
  it.each(cases)("answer %s → %s", async (answer, expected) => {
    fake.handle("plugin:dialog|message", () => answer);
    await expect(sharedDialogs.askSaveChanges("notes")).resolves.toBe(expected);
  });

  it("asks a warning with the dictionary texts, naming a deleted document's loss", async () => {
    fake.handle("plugin:dialog|message", () => null);
    await sharedDialogs.askSaveChanges("notes", "deleted");
    setLocale("de");
    await sharedDialogs.askSaveChanges("notes");
    expect(fake.callsOf("plugin:dialog|message")).toEqual([
      {
        title: "Unsaved Changes",
        message: "“notes” was deleted or moved. If you close it, this content will be gone. Do you want to save it?",
        kind: "warning",
        buttons: ["Save", "Don’t Save", "Cancel"],
      },
      {
        title: "Nicht gespeicherte Änderungen",
        message: "Möchten Sie die Änderungen an „notes“ speichern?",
        kind: "warning",
        buttons: ["Speichern", "Nicht speichern", "Abbrechen"],
      },
    ]);
  });
});

describe("confirmDelete", () => {
  it("is true only for the Delete button", async () => {
    const answers = ["Delete", "Cancel", null];
    fake.handle("plugin:dialog|message", () => answers.shift());
    const results = [];
    for (let i = 0; i < 3; i++) results.push(await sharedDialogs.confirmDelete("Delete 3 items?"));
    expect(results).toEqual([true, false, false]);
    expect(fake.callsOf("plugin:dialog|message")[0]).toEqual({
      title: "Confirm",
      message: "Delete 3 items?",
      kind: "warning",
      buttons: ["Delete", "Cancel"],
    });
  });
});

describe("confirmTrash", () => {
  it("names the entry and is true only for Move to Trash", async () => {
    const answers = ["Move to Trash", "Cancel"];
    fake.handle("plugin:dialog|message", () => answers.shift());
    await expect(sharedDialogs.confirmTrash("Plan.md")).resolves.toBe(true);
    await expect(sharedDialogs.confirmTrash("Plan.md")).resolves.toBe(false);
    expect(fake.callsOf("plugin:dialog|message")[0]).toEqual({
      title: "Move “Plan.md” to the Trash?",
      message: "You can restore it from the Trash.",
      kind: "warning",
      buttons: ["Move to Trash", "Cancel"],
    });
  });
});
