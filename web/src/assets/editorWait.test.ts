import { beforeEach, describe, expect, it } from "vitest";
import { createDocumentStore, type DocumentStore } from "../documents/documentStore";
import { createEditorWait, paneShownInPage } from "./editorWait";

let store: DocumentStore;
let clock: number;
let editor: object | null;
let shown: boolean;
let ticks: number;
let onTick: () => void;

function wait() {
  return createEditorWait({
    store,
    editorOf: () => editor,
    paneShown: () => shown,
    now: () => clock,
    tick: async () => {
      ticks++;
      clock += 16;
      onTick();
    },
  });
}

beforeEach(() => {
  store = createDocumentStore();
  clock = 0;
  editor = null;
  shown = false;
  ticks = 0;
  onTick = () => {};
});

describe("waiting for a document's editor", () => {
  it("answers the editor once it is ready and its pane shown", async () => {
    const id = store.getState().openDoc("/d/a.md", "");
    const built = {};
    onTick = () => {
      if (ticks === 2) editor = built;
      if (ticks === 3) store.getState().setReady(id, "");
      if (ticks === 4) shown = true;
    };
    await expect(wait()(id)).resolves.toBe(built);
    expect(ticks).toBe(4);
  });

  it("gives up after 5 s", async () => {
    const id = store.getState().openDoc("/d/a.md", "");
    await expect(wait()(id)).resolves.toBeNull();
    expect(clock).toBeGreaterThanOrEqual(5000);
    expect(clock).toBeLessThan(5100);
  });

  it.each([
    ["gone", (id: string) => store.getState().closeDoc(id)],
    ["no longer active", () => store.getState().setActive(store.getState().newDoc())],
    ["in source mode", (id: string) => store.getState().enterSource(id, "")],
  ])("gives up at once when the document is %s", async (_name, change) => {
    const id = store.getState().openDoc("/d/a.md", "");
    onTick = () => change(id);
    await expect(wait()(id)).resolves.toBeNull();
    expect(ticks).toBe(1);
  });

  it("tells a shown pane by its missing inert attribute", () => {
    const root = document.createElement("div");
    root.innerHTML = '<section class="editor-pane" data-doc-id="a"></section><section class="editor-pane" data-doc-id="b" inert></section>';
    expect(paneShownInPage("a", root)).toBe(true);
    expect(paneShownInPage("b", root)).toBe(false);
    expect(paneShownInPage("c", root)).toBe(false);
  });
});
