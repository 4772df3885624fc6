import { beforeEach, describe, expect, it, vi } from "vitest";
import { createDocumentStore, isDirty, type DocumentStore } from "../documents/documentStore";
import { setLocale } from "../i18n/translate";
import type { Language } from "../i18n/types";
import { createWelcomeController, type WelcomeDeps } from "./welcomeController";

const TEXT = "# Welcome to Quelnor\n\n![](quelnor-welcome.webp)\n\nThis is an ordinary Markdown document.\n";
const BYTES = new Uint8Array([82, 73, 70, 70]);

let store: DocumentStore;
let ids: string[];

function setup(overrides: Partial<WelcomeDeps> = {}) {
  const assets = {
    saveBytes: vi.fn(async (_target: unknown, name: string) => name),
    untitledDir: vi.fn(async (id: string) => `/home/ann/.cache/com.vardel.quelnor/untitled/${id}`),
    discardUntitled: vi.fn(async () => null),
  };
  const untitled = {
    newUntitledId: vi.fn(() => {
      const id = `u${ids.length + 1}`;
      ids.push(id);
      return id;
    }),
    adoptUntitled: vi.fn(),
  };
  const textOf = vi.fn(async (_language: Language) => TEXT);
  const controller = createWelcomeController({
    store,
    assets,
    untitled,
    fetchPicture: async () => BYTES,
    language: () => "en",
    textOf,
    title: () => "Welcome to Quelnor",
    ...overrides,
  });
  return { controller, assets, untitled, textOf };
}

const doc = (id: string) => store.getState().docs.find((d) => d.id === id);

beforeEach(() => {
  setLocale("en");
  store = createDocumentStore();
  ids = [];
});

it("stores the picture in a new untitled folder, refers to it by its encoded absolute path and hands the folder to the document", async () => {
  const { controller, assets, untitled } = setup({
    assets: {
      saveBytes: vi.fn(async () => "quelnor-welcome-1.webp"),
      untitledDir: vi.fn(async (id: string) => `/home/a b/cache (old)/#${id}?%`),
      discardUntitled: vi.fn(async () => null),
    },
  });
  const id = await controller.open({ automatic: false });
  const record = doc(id);
  expect(record).toMatchObject({ title: "Welcome to Quelnor", scratch: true, path: null });
  expect(record?.initial).toBe(
    "# Welcome to Quelnor\n\n![](/home/a%20b/cache%20%28old%29/%23u1%3F%25/quelnor-welcome-1.webp)\n\nThis is an ordinary Markdown document.\n",
  );
  expect(untitled.adoptUntitled).toHaveBeenCalledWith(id, "u1");
  expect(assets.discardUntitled).not.toHaveBeenCalled();
  expect(store.getState().activeId).toBe(id);
});

it("saves the fetched bytes under the picture's name for the untitled id", async () => {
  const { controller, assets } = setup();
  await controller.open({ automatic: false });
  expect(assets.saveBytes).toHaveBeenCalledWith({ untitledId: "u1" }, "quelnor-welcome.webp", BYTES);
});

describe("without its picture", () => {
  const failures: [string, Partial<WelcomeDeps>][] = [
    [
      "no untitled folder",
      {
        assets: {
          saveBytes: async (_t, name) => name,
          untitledDir: () => Promise.reject(new Error("no cache")),
          discardUntitled: vi.fn(async () => null),
        },
      },
    ],
    [
      "the picture not stored",
      {
        assets: {
          saveBytes: () => Promise.reject(new Error("disk full")),
          untitledDir: async (id) => `/u/${id}`,
          discardUntitled: vi.fn(async () => null),
        },
      },
    ],
    ["the picture not fetched", { fetchPicture: () => Promise.reject(new Error("404")) }],
  ];

  it.each(failures)("%s: the document opens without the picture line and without a blank first line", async (_what, overrides) => {
    const { controller, untitled } = setup(overrides);
    const id = await controller.open({ automatic: false });
    expect(doc(id)?.initial).toBe("# Welcome to Quelnor\n\nThis is an ordinary Markdown document.\n");
    expect(untitled.adoptUntitled).not.toHaveBeenCalled();
  });

  it("discards the untitled folder, ignoring a failure to", async () => {
    const discardUntitled = vi.fn(() => Promise.reject(new Error("gone")));
    const { controller } = setup({
      assets: { saveBytes: async (_t, name) => name, untitledDir: () => Promise.reject(new Error("no cache")), discardUntitled },
    });
    await expect(controller.open({ automatic: false })).resolves.toMatch(/^doc-/);
    expect(discardUntitled).toHaveBeenCalledWith("u1");
  });
});

it("activates the open welcome document instead of making another", async () => {
  const { controller, assets, textOf } = setup();
  const first = await controller.open({ automatic: false });
  const other = store.getState().newDoc();
  expect(store.getState().activeId).toBe(other);

  expect(await controller.open({ automatic: false })).toBe(first);
  expect(store.getState().activeId).toBe(first);
  expect(store.getState().docs.filter((d) => d.scratch)).toHaveLength(1);
  expect(assets.saveBytes).toHaveBeenCalledTimes(1);
  expect(textOf).toHaveBeenCalledTimes(1);
});

it("makes one document for two requests that arrive together", async () => {
  const { controller, untitled } = setup();
  const [a, b] = await Promise.all([controller.open({ automatic: true }), controller.open({ automatic: false })]);
  expect(a).toBe(b);
  expect(store.getState().docs).toHaveLength(1);
  expect(untitled.newUntitledId).toHaveBeenCalledTimes(1);
  expect(store.getState().activeId).toBe(a);
});

describe("the active document", () => {
  it("stays active when the welcome opens automatically", async () => {
    const { controller } = setup();
    const previous = store.getState().newDoc();
    const id = await controller.open({ automatic: true });
    expect(store.getState().activeId).toBe(previous);
    expect(store.getState().docs.map((d) => d.id)).toEqual([previous, id]);
  });

  it("is the one active when the welcome is created, not when it was asked for", async () => {
    let release: (() => void) | undefined;
    const { controller } = setup({ fetchPicture: () => new Promise((resolve) => (release = () => resolve(BYTES))) });
    const opening = controller.open({ automatic: true });
    await vi.waitFor(() => expect(release).toBeDefined());
    const file = store.getState().openDoc("/d/notes.md", "# Notes\n");
    release?.();
    await opening;
    expect(store.getState().activeId).toBe(file);
  });

  it("gives way to the welcome when asked for from the menu, or when there was none", async () => {
    const first = setup();
    expect(store.getState().activeId).toBeNull();
    const id = await first.controller.open({ automatic: true });
    expect(store.getState().activeId).toBe(id);

    store = createDocumentStore();
    const second = setup();
    store.getState().newDoc();
    const welcome = await second.controller.open({ automatic: false });
    expect(store.getState().activeId).toBe(welcome);
  });
});

it("never counts as unsaved, however edited, until it is saved under a name", async () => {
  const { controller } = setup();
  const id = await controller.open({ automatic: false });
  store.getState().setDirty(id, true);
  expect(isDirty(doc(id)!)).toBe(false);
  store.getState().markSaved(id, "/d/Welcome.md", "# Welcome\n");
  store.getState().setDirty(id, true);
  expect(doc(id)?.scratch).toBe(false);
  expect(isDirty(doc(id)!)).toBe(true);
});

it("fails when its text cannot be loaded, and discards the picture's folder", async () => {
  const { controller, assets, untitled } = setup({ textOf: () => Promise.reject(new Error("chunk failed")) });
  await expect(controller.open({ automatic: true })).rejects.toThrow("chunk failed");
  expect(store.getState().docs).toHaveLength(0);
  expect(assets.discardUntitled).toHaveBeenCalledWith("u1");
  expect(untitled.adoptUntitled).not.toHaveBeenCalled();
});
