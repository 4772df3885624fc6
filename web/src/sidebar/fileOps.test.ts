// The tree's file operations against the real stores, document flows, tree
// service, dialogs and native menu port, over a fake native side that keeps
// a small file system in memory and answers the tree commands the way the
// native handlers do.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { createDocumentFileController, type DocumentFileDeps } from "../documents/documentFlows";
import { createDocumentStore, type DocumentStore } from "../documents/documentStore";
import { parentOf } from "../documents/paths";
import { createRecentFiles, type RecentFiles } from "../documents/recentFiles";
import { sharedDialogs } from "../documents/sharedDialogs";
import { setLocale, translate } from "../i18n/translate";
import { treeService } from "../ipc/tree";
import { installFakeNative, type FakeNative } from "../test/fakeNative";
import { createTreeFileOps, nativeTreeMenu, type TreeFileOps, type TreeMenuTarget } from "./fileOps";
import { createSidebarStore, type SidebarStore } from "./sidebarStore";
import { columnWidthStore, rowHeightStore } from "../editor/tables/sizeStores";

const ROOT = "/notes";

let fake: FakeNative;
/** Every path of the file system, with whether it is a folder. */
let fsEntries: Map<string, boolean>;
/** Answers to the message dialogs, by button label; null closes the dialog. */
let answers: Array<string | null>;
let asked: string[];
let notices: string[];
let focused: string[];
/** Set to make the next native command of that name fail with this value. */
let failures: Map<string, unknown>;
/** Set to hold the reply of rename_path until the test releases it. */
let holdRename: Promise<void> | null;
let documents: DocumentStore;
let recent: RecentFiles;
let sidebar: SidebarStore;
let ops: TreeFileOps;

// The menu resources on the native side, as the menu tests keep them.
interface MenuNode {
  kind: string;
  id?: string;
  text?: string;
  predefined?: string;
  items?: number[];
}
let menuNodes: Map<number, MenuNode>;
let closed: number[];

const join = (dir: string, name: string) => (dir === "/" ? `/${name}` : `${dir}/${name}`);
const under = (path: string, folder: string) => path === folder || path.startsWith(`${folder}/`);

/** The name itself when free, else numbered before the extension ("Untitled 2.md"). */
function freeName(dir: string, name: string): string {
  const dot = name.lastIndexOf(".");
  const [stem, ext] = dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, ""];
  let candidate = join(dir, name);
  for (let n = 2; fsEntries.has(candidate); n += 1) candidate = join(dir, `${stem} ${n}${ext}`);
  return candidate;
}

function failing(cmd: string): void {
  const failure = failures.get(cmd);
  if (failure === undefined) return;
  failures.delete(cmd);
  throw failure;
}

function move(from: string, toName: string): string {
  const to = join(parentOf(from) || "/", toName);
  if (fsEntries.has(to)) throw { code: "name-exists" };
  for (const [path, isDir] of [...fsEntries]) {
    if (!under(path, from)) continue;
    fsEntries.delete(path);
    fsEntries.set(to + path.slice(from.length), isDir);
  }
  return to;
}

const unused = () => Promise.reject(new Error("not used by the tree"));

beforeEach(async () => {
  setLocale("en");
  fake = installFakeNative();
  fsEntries = new Map([
    [ROOT, true],
    [`${ROOT}/a`, true],
    [`${ROOT}/a/b.md`, false],
    [`${ROOT}/a/c.md`, false],
    [`${ROOT}/top.md`, false],
  ]);
  answers = [];
  asked = [];
  notices = [];
  focused = [];
  failures = new Map();
  holdRename = null;
  menuNodes = new Map();
  closed = [];

  fake.handle("create_file", ({ dir, name }) => {
    failing("create_file");
    const path = freeName(dir as string, name as string);
    fsEntries.set(path, false);
    return path;
  });
  fake.handle("create_dir", ({ dir, name }) => {
    failing("create_dir");
    const path = freeName(dir as string, name as string);
    fsEntries.set(path, true);
    return path;
  });
  fake.handle("rename_path", async ({ from, toName }) => {
    await holdRename;
    return move(from as string, toName as string);
  });
  fake.handle("rename_open_file", ({ from, toName }) => {
    failing("rename_open_file");
    return move(from as string, toName as string);
  });
  fake.handle("trash_path", ({ path }) => {
    failing("trash_path");
    for (const p of [...fsEntries.keys()]) if (under(p, path as string)) fsEntries.delete(p);
    return null;
  });
  fake.handle("reveal_in_finder", () => failing("reveal_in_finder") ?? null);
  fake.handle("copy_text", () => failing("copy_text") ?? null);
  fake.handle("plugin:dialog|message", ({ message }) => {
    asked.push(message as string);
    return answers.shift() ?? null;
  });
  let rid = 1;
  fake.handle("plugin:menu|new", (args) => {
    menuNodes.set(rid, args as unknown as MenuNode);
    return rid++;
  });
  fake.handle("plugin:menu|popup", () => null);
  fake.handle("plugin:resources|close", ({ rid: freed }) => void closed.push(freed as number));

  documents = createDocumentStore();
  recent = createRecentFiles(null);
  const files = {
    readText: async (path: string) => {
      if (fsEntries.get(path) !== false) throw new Error(`no file ${path}`);
      return `# ${path}\n`;
    },
    writeText: unused,
    readDisk: unused,
    sameFile: unused,
    pickOpenFile: unused,
    pickSavePath: unused,
  } as DocumentFileDeps["files"];
  const flows = createDocumentFileController({
    store: documents,
    files,
    dialogs: sharedDialogs,
    recent,
    editorFor: () => null,
    notify: (m) => notices.push(m),
    allowMarkdown: unused,
  });
  sidebar = createSidebarStore({
    listDir: async (dir) =>
      [...fsEntries]
        .filter(([path]) => path !== dir && parentOf(path) === dir)
        .map(([path, isDir]) => ({ name: path.slice(dir.length + 1), path, isDir })),
    pickFolder: async () => null,
    notify: (m) => notices.push(m),
    storage: null,
  });
  await sidebar.getState().setRoot(ROOT);
  ops = createTreeFileOps({
    tree: treeService,
    confirmTrash: (name) => sharedDialogs.confirmTrash(name),
    sidebar,
    documents,
    flows,
    recent,
    focusEditor: (id) => focused.push(id),
    notify: (m) => notices.push(m),
    menu: nativeTreeMenu,
  });
});

afterEach(() => {
  fake.uninstall();
  setLocale("zh");
});

/** Lets every pending turn of the event loop run (timers of 0 ms and the replies they wait for). */
async function settle(): Promise<void> {
  for (let i = 0; i < 10; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
}

const shownNames = (folder: string) =>
  sidebar
    .getState()
    .children.get(folder)
    ?.map((e) => e.name);
const openPaths = () => documents.getState().docs.map((d) => d.path);

async function openDirty(path: string): Promise<string> {
  documents.getState().openDoc(path, "# text\n");
  const id = documents.getState().findByPath(path)!.id;
  documents.getState().setDirty(id, true);
  return id;
}

describe("creating", () => {
  it.each<[string, TreeMenuTarget, string]>([
    ["a file row: the file's folder", { kind: "file", path: `${ROOT}/a/b.md` }, `${ROOT}/a`],
    ["a top-level file: the file system's root", { kind: "file", path: "/top.md" }, "/"],
    ["a folder row: the folder", { kind: "dir", path: `${ROOT}/a` }, `${ROOT}/a`],
    ["the root: the root", { kind: "root", path: ROOT }, ROOT],
  ])("New File on %s", async (_name, target, folder) => {
    await ops.run("new-file", target);
    expect(fake.callsOf("create_file")).toEqual([{ dir: folder, name: "Untitled.md" }]);
  });

  it("a numbered new file is shown in its expanded folder, edited as new and opened in a tab", async () => {
    fsEntries.set(`${ROOT}/a/Untitled.md`, false);
    await ops.newFile(`${ROOT}/a`);
    const path = `${ROOT}/a/Untitled 2.md`;
    expect(sidebar.getState().expanded).toContain(`${ROOT}/a`);
    expect(shownNames(`${ROOT}/a`)).toContain("Untitled 2.md");
    expect(sidebar.getState().editing).toEqual({ path, isNew: true });
    expect(documents.getState().findByPath(path)?.id).toBe(documents.getState().activeId);
  });

  it("New Folder creates an untitled folder in the target and edits its name", async () => {
    await ops.run("new-folder", { kind: "dir", path: `${ROOT}/a` });
    const path = `${ROOT}/a/Untitled Folder`;
    expect(fake.callsOf("create_dir")).toEqual([{ dir: `${ROOT}/a`, name: "Untitled Folder" }]);
    expect(shownNames(`${ROOT}/a`)).toContain("Untitled Folder");
    expect(sidebar.getState().editing).toEqual({ path, isNew: false });
  });

  it.each([
    ["file", () => ops.newFile(ROOT), "create_file"],
    ["folder", () => ops.newFolder(ROOT), "create_dir"],
  ])("a %s that cannot be created is a notice and nothing more", async (_kind, create, cmd) => {
    failures.set(cmd, { code: "permission-denied", detail: ROOT });
    const before = sidebar.getState();
    await create();
    expect(notices).toHaveLength(1);
    expect(sidebar.getState()).toBe(before);
    expect(openPaths()).toEqual([]);
  });
});

describe("renaming", () => {
  it("the same name closes the field without asking the native side", async () => {
    sidebar.getState().startEditing(`${ROOT}/a/b.md`, false);
    await expect(ops.commitRename(`${ROOT}/a/b.md`, "b.md", "enter")).resolves.toBe(true);
    expect(sidebar.getState().editing).toBeNull();
    expect(fake.callsOf("rename_path")).toEqual([]);
  });

  it.each([
    ["Enter keeps the field", "enter", false, { path: `${ROOT}/a/b.md`, isNew: false }],
    ["leaving the field closes it", "blur", true, null],
  ] as const)("a taken name is a notice; %s", async (_name, via, answer, editing) => {
    sidebar.getState().startEditing(`${ROOT}/a/b.md`, false);
    await expect(ops.commitRename(`${ROOT}/a/b.md`, "c.md", via)).resolves.toBe(answer);
    expect(notices).toEqual(["An item with that name already exists"]);
    expect(sidebar.getState().editing).toEqual(editing);
    expect(fsEntries.has(`${ROOT}/a/b.md`)).toBe(true);
  });

  it("a folder's rename moves open documents, recent files and expanded folders; a second commit meanwhile is ignored", async () => {
    documents.getState().openDoc(`${ROOT}/a/b.md`, "# b\n");
    documents.getState().openDoc(`${ROOT}/top.md`, "# top\n");
    recent.getState().add(`${ROOT}/top.md`);
    recent.getState().add(`${ROOT}/a/b.md`);
    columnWidthStore.save(`${ROOT}/a/b.md`, { "0:1": [120] });
    await sidebar.getState().toggleDir(`${ROOT}/a`);
    sidebar.getState().startEditing(`${ROOT}/a`, false);
    let release = () => {};
    holdRename = new Promise((resolve) => (release = resolve));

    const first = ops.commitRename(`${ROOT}/a`, "x", "enter");
    await expect(ops.commitRename(`${ROOT}/a`, "y", "blur")).resolves.toBe(true);
    release();
    await expect(first).resolves.toBe(true);

    expect(fake.callsOf("rename_path")).toEqual([{ from: `${ROOT}/a`, toName: "x" }]);
    expect(openPaths()).toEqual([`${ROOT}/x/b.md`, `${ROOT}/top.md`]);
    expect(recent.getState().paths).toEqual([`${ROOT}/x/b.md`, `${ROOT}/top.md`]);
    expect(columnWidthStore.load(`${ROOT}/x/b.md`)).toEqual({ "0:1": [120] });
    expect(columnWidthStore.load(`${ROOT}/a/b.md`)).toEqual({});
    expect(sidebar.getState().expanded).toEqual([ROOT, `${ROOT}/x`]);
    expect(sidebar.getState().editing).toBeNull();
    await settle();
    expect(shownNames(ROOT)).toEqual(["x", "top.md"]);
  });

  it("a commit for an entry no longer edited changes nothing", async () => {
    sidebar.getState().startEditing(`${ROOT}/a/c.md`, false);
    await expect(ops.commitRename(`${ROOT}/a/b.md`, "z.md", "enter")).resolves.toBe(true);
    expect(fake.callsOf("rename_path")).toEqual([]);
    expect(sidebar.getState().editing?.path).toBe(`${ROOT}/a/c.md`);
  });

  it.each([
    ["a new name", "Plan.md", `${ROOT}/Plan.md`],
    ["the name it was given", "Untitled.md", `${ROOT}/Untitled.md`],
  ])("naming a new file (%s) puts the focus into its editor", async (_name, name, path) => {
    await ops.newFile(ROOT);
    await expect(ops.commitRename(`${ROOT}/Untitled.md`, name, "enter")).resolves.toBe(true);
    const doc = documents.getState().findByPath(path);
    expect(doc).toBeDefined();
    expect(focused).toEqual([doc!.id]);
    expect(sidebar.getState().editing).toBeNull();
  });

  it("the rename of an existing entry leaves the focus alone", async () => {
    documents.getState().openDoc(`${ROOT}/a/b.md`, "# b\n");
    sidebar.getState().startEditing(`${ROOT}/a/b.md`, false);
    await ops.commitRename(`${ROOT}/a/b.md`, "d.md", "enter");
    expect(openPaths()).toEqual([`${ROOT}/a/d.md`]);
    expect(focused).toEqual([]);
  });

  it("cancelling stops only the entry being edited", () => {
    sidebar.getState().startEditing(`${ROOT}/a/b.md`, false);
    ops.cancelRename(`${ROOT}/a/c.md`);
    expect(sidebar.getState().editing?.path).toBe(`${ROOT}/a/b.md`);
    ops.cancelRename(`${ROOT}/a/b.md`);
    expect(sidebar.getState().editing).toBeNull();
  });

  it("an open file renamed from its tab: same name, refusal and success", async () => {
    documents.getState().openDoc(`${ROOT}/top.md`, "# top\n");
    recent.getState().add(`${ROOT}/top.md`);
    await expect(ops.renameOpenFile(`${ROOT}/top.md`, "top.md")).resolves.toBe(true);
    failures.set("rename_open_file", { code: "permission-denied", detail: "top.md" });
    await expect(ops.renameOpenFile(`${ROOT}/top.md`, "Top.md")).resolves.toBe(false);
    expect(notices).toHaveLength(1);
    expect(openPaths()).toEqual([`${ROOT}/top.md`]);
    await expect(ops.renameOpenFile(`${ROOT}/top.md`, "Top.md")).resolves.toBe(true);
    expect(fake.callsOf("rename_open_file")).toHaveLength(2);
    expect(openPaths()).toEqual([`${ROOT}/Top.md`]);
    expect(recent.getState().paths).toEqual([`${ROOT}/Top.md`]);
  });
});

describe("moving to the Trash", () => {
  const trashLabel = () => translate("tree.trashConfirm");

  beforeEach(() => {
    recent.getState().add(`${ROOT}/a/b.md`);
    recent.getState().add(`${ROOT}/top.md`);
  });

  it.each([
    ["refusing the Trash asks nothing more", () => [translate("dialog.cancel")], 1],
    ["refusing to discard the unsaved document", () => [trashLabel(), translate("dialog.cancel")], 2],
  ])("%s keeps everything", async (_name, replies, questions) => {
    const id = await openDirty(`${ROOT}/a/b.md`);
    answers = replies();
    await ops.trash(`${ROOT}/a`);
    expect(asked).toHaveLength(questions);
    expect(fake.callsOf("trash_path")).toEqual([]);
    expect(documents.getState().docs.map((d) => d.id)).toEqual([id]);
    expect(recent.getState().paths).toEqual([`${ROOT}/top.md`, `${ROOT}/a/b.md`]);
  });

  it("discarding the unsaved document closes the tabs below and forgets their recent files", async () => {
    await openDirty(`${ROOT}/a/b.md`);
    rowHeightStore.save(`${ROOT}/a/c.md`, [{ table: 0, count: 2, heights: [{ row: 1, height: 50 }] }]);
    documents.getState().openDoc(`${ROOT}/a/c.md`, "# c\n");
    documents.getState().openDoc(`${ROOT}/top.md`, "# top\n");
    sidebar.getState().startEditing(`${ROOT}/a/c.md`, false);
    answers = [trashLabel(), translate("dialog.dontSave")];
    await ops.trash(`${ROOT}/a`);
    expect(asked).toEqual([translate("tree.trashMessage"), translate("dialog.unsavedMessage", { title: "b.md" })]);
    expect(fake.callsOf("trash_path")).toEqual([{ path: `${ROOT}/a` }]);
    expect(openPaths()).toEqual([`${ROOT}/top.md`]);
    expect(recent.getState().paths).toEqual([`${ROOT}/top.md`]);
    expect(rowHeightStore.load(`${ROOT}/a/c.md`)).toEqual([]);
    expect(sidebar.getState().editing).toBeNull();
    expect(shownNames(ROOT)).toEqual(["top.md"]);
  });

  it("a failed move to the Trash is a notice; the tabs and recent files stay", async () => {
    const id = await openDirty(`${ROOT}/a/b.md`);
    failures.set("trash_path", { code: "trash-failed", detail: "no Trash on this drive" });
    answers = [trashLabel(), translate("dialog.dontSave")];
    await ops.trash(`${ROOT}/a`);
    expect(notices).toEqual(["Couldn’t move to the Trash: no Trash on this drive"]);
    expect(documents.getState().docs.map((d) => d.id)).toEqual([id]);
    expect(recent.getState().paths).toEqual([`${ROOT}/top.md`, `${ROOT}/a/b.md`]);
    expect(fsEntries.has(`${ROOT}/a/b.md`)).toBe(true);
  });
});

describe("path and file manager", () => {
  it.each([
    ["copied", () => ops.copyPath(`${ROOT}/top.md`), "copy_text", { text: `${ROOT}/top.md` }, "Path copied"],
    ["revealed", () => ops.reveal(`${ROOT}/top.md`), "reveal_in_finder", { path: `${ROOT}/top.md` }, null],
  ])("a path %s, or a notice when that fails", async (_name, act, cmd, args, success) => {
    await act();
    expect(fake.callsOf(cmd)).toEqual([args]);
    expect(notices).toEqual(success === null ? [] : [success]);
    notices = [];
    failures.set(cmd, { code: "io", detail: "refused" });
    await act();
    expect(notices).toHaveLength(1);
    expect(notices[0]).not.toBe(success);
    expect(notices[0]).toContain("refused");
  });
});

describe("the context menu", () => {
  /** The items of the menu with this rid: ids, or "—" for separators, with their labels. */
  const outline = (rid: number) =>
    (menuNodes.get(rid)?.items ?? []).map((item) => {
      const node = menuNodes.get(item);
      return node?.predefined === "separator" ? "—" : `${node?.id} ${node?.text}`;
    });
  const popups = () => fake.callsOf("plugin:menu|popup") as Array<{ rid: number; x?: number; y?: number }>;
  const activate = (id: string) => fake.emit("quelnor://menu", { id });

  it.each<[TreeMenuTarget["kind"], string[]]>([
    ["root", ["tree-new-file New File", "tree-new-folder New Folder"]],
    [
      "dir",
      [
        "tree-new-file New File",
        "tree-new-folder New Folder",
        "—",
        "tree-rename Rename",
        "tree-reveal Show in File Manager",
        "tree-copy-path Copy Path",
        "—",
        "tree-trash Move to Trash…",
      ],
    ],
  ])("a %s row's menu pops up at the page point", async (kind, items) => {
    await ops.showTreeMenu({ kind, path: ROOT }, { x: 40, y: 120 });
    const [popup] = popups();
    expect(popups()).toHaveLength(1);
    expect(popup).toMatchObject({ x: 40, y: 120 });
    expect(outline(popup!.rid)).toEqual(items);
  });

  it("a file row's menu holds the same items as a folder's", async () => {
    await ops.showTreeMenu({ kind: "dir", path: `${ROOT}/a` }, { x: 1, y: 1 });
    await ops.showTreeMenu({ kind: "file", path: `${ROOT}/top.md` }, { x: 1, y: 1 });
    const [dir, file] = popups();
    expect(outline(file!.rid)).toEqual(outline(dir!.rid));
  });

  it("a new menu frees the one shown before, with its items", async () => {
    await ops.showTreeMenu({ kind: "root", path: ROOT }, { x: 1, y: 1 });
    const first = popups()[0]!.rid;
    await ops.showTreeMenu({ kind: "root", path: ROOT }, { x: 2, y: 2 });
    expect(closed.sort()).toEqual([first, ...(menuNodes.get(first)?.items ?? [])].sort());
  });

  it("an activated item runs on a later turn for the menu's target", async () => {
    const stop = ops.start();
    await settle();
    await ops.showTreeMenu({ kind: "file", path: `${ROOT}/top.md` }, { x: 1, y: 1 });
    activate("tree-copy-path");
    expect(fake.callsOf("copy_text")).toEqual([]);
    await settle();
    expect(fake.callsOf("copy_text")).toEqual([{ text: `${ROOT}/top.md` }]);
    expect(notices).toEqual(["Path copied"]);
    stop();
    expect(fake.listenerCount("quelnor://menu")).toBe(0);
  });

  it("ids of a replaced menu, of other menus and after stopping do nothing", async () => {
    const stop = ops.start();
    await settle();
    await ops.showTreeMenu({ kind: "file", path: `${ROOT}/a/b.md` }, { x: 1, y: 1 });
    await ops.showTreeMenu({ kind: "root", path: ROOT }, { x: 1, y: 1 });
    activate("tree-trash");
    activate("tree-rename");
    activate("save");
    await settle();
    expect(asked).toEqual([]);
    expect(sidebar.getState().editing).toBeNull();
    activate("tree-new-folder");
    await settle();
    expect(fake.callsOf("create_dir")).toEqual([{ dir: ROOT, name: "Untitled Folder" }]);
    stop();
    activate("tree-new-folder");
    await settle();
    expect(fake.callsOf("create_dir")).toHaveLength(1);
  });

  it("rename and trash do nothing for the root", async () => {
    await ops.run("rename", { kind: "root", path: ROOT });
    await ops.run("trash", { kind: "root", path: ROOT });
    expect(sidebar.getState().editing).toBeNull();
    expect(asked).toEqual([]);
  });
});
