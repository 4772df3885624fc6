// The formatting and structure commands, defined once for the menu bar, the
// editor's key bindings, the toolbar and the context menu.
//
// Keys are written for Linux: `mod` is the command modifier (Ctrl here) and
// `ctrl` the Control key named as such; the two are the same key on this
// platform, so no entry sets both. Two entries sit on Alt alone or on
// Ctrl+Shift because desktops take Ctrl+Alt+arrows and Ctrl+Alt+T before any
// window sees them.
import type { FormatCommand } from "../editor/commands/formatCommand";
import type { MessageKey } from "../i18n/messageKey";

export interface CatalogueKeys {
  mod?: boolean;
  ctrl?: boolean;
  alt?: boolean;
  shift?: boolean;
  /** A lower-case letter, a digit, "`", "-", "=", "\\", "/", "ArrowUp", "ArrowDown", "Tab" or a function key ("F8"). */
  key: string;
}

export type ClipboardOp = "copyMarkdown" | "copyPlain" | "pastePlain";

export type CatalogueAction =
  { kind: "command"; command: FormatCommand } | { kind: "link" } | { kind: "image" } | { kind: "clipboard"; op: ClipboardOp };

export interface CatalogueEntry {
  id: string;
  labelKey: MessageKey;
  action: CatalogueAction;
  keys?: CatalogueKeys;
}

const command = (cmd: FormatCommand): CatalogueAction => ({ kind: "command", command: cmd });

const HEADINGS = [1, 2, 3, 4, 5, 6] as const;
const CALLOUTS = ["note", "tip", "important", "warning", "caution"] as const;

export const commandCatalogue: readonly CatalogueEntry[] = [
  ...HEADINGS.map((level): CatalogueEntry => ({
    id: `heading-${level}`,
    labelKey: `menu.heading${level}`,
    action: command({ type: "heading", level }),
    keys: { mod: true, key: String(level) },
  })),
  { id: "paragraph", labelKey: "menu.paragraph", action: command({ type: "heading", level: 0 }), keys: { mod: true, key: "0" } },
  {
    id: "heading-promote",
    labelKey: "menu.headingPromote",
    action: command({ type: "headingStep", direction: "promote" }),
    keys: { mod: true, key: "=" },
  },
  {
    id: "heading-demote",
    labelKey: "menu.headingDemote",
    action: command({ type: "headingStep", direction: "demote" }),
    keys: { mod: true, key: "-" },
  },
  { id: "move-up", labelKey: "menu.moveUp", action: command({ type: "moveBlock", direction: "up" }), keys: { alt: true, key: "ArrowUp" } },
  {
    id: "move-down",
    labelKey: "menu.moveDown",
    action: command({ type: "moveBlock", direction: "down" }),
    keys: { alt: true, key: "ArrowDown" },
  },
  { id: "table", labelKey: "menu.table", action: command({ type: "table", rows: 3, cols: 3 }), keys: { mod: true, shift: true, key: "t" } },
  { id: "math-block", labelKey: "toolbar.mathBlock", action: command({ type: "mathBlock" }), keys: { mod: true, alt: true, key: "b" } },
  { id: "code-block", labelKey: "toolbar.codeBlock", action: command({ type: "codeBlock" }), keys: { mod: true, alt: true, key: "c" } },
  { id: "mermaid", labelKey: "toolbar.mermaid", action: command({ type: "mermaid" }) },
  ...CALLOUTS.map((kind): CatalogueEntry => ({
    id: `callout-${kind}`,
    labelKey: `toolbar.callout.${kind}`,
    action: command({ type: "callout", kind }),
  })),
  { id: "quote", labelKey: "toolbar.quote", action: command({ type: "blockquote" }), keys: { mod: true, alt: true, key: "q" } },
  { id: "ordered-list", labelKey: "menu.orderedList", action: command({ type: "orderedList" }), keys: { mod: true, alt: true, key: "o" } },
  { id: "bullet-list", labelKey: "menu.bulletList", action: command({ type: "bulletList" }), keys: { mod: true, alt: true, key: "u" } },
  { id: "task-list", labelKey: "toolbar.taskList", action: command({ type: "taskList" }), keys: { mod: true, alt: true, key: "x" } },
  { id: "hr", labelKey: "menu.hr", action: command({ type: "hr" }), keys: { mod: true, alt: true, key: "-" } },
  { id: "footnote", labelKey: "menu.footnote", action: command({ type: "footnote" }), keys: { mod: true, alt: true, key: "r" } },
  { id: "toc", labelKey: "menu.toc", action: command({ type: "toc" }) },
  { id: "bold", labelKey: "menu.bold", action: command({ type: "bold" }), keys: { mod: true, key: "b" } },
  { id: "italic", labelKey: "toolbar.italic", action: command({ type: "italic" }), keys: { mod: true, key: "i" } },
  { id: "underline", labelKey: "toolbar.underline", action: command({ type: "underline" }), keys: { mod: true, key: "u" } },
  { id: "inline-code", labelKey: "menu.inlineCode", action: command({ type: "inlineCode" }), keys: { ctrl: true, key: "`" } },
  { id: "strike", labelKey: "toolbar.strike", action: command({ type: "strike" }), keys: { ctrl: true, shift: true, key: "`" } },
  { id: "highlight", labelKey: "toolbar.highlight", action: command({ type: "highlight" }) },
  { id: "superscript", labelKey: "toolbar.superscript", action: command({ type: "superscript" }) },
  { id: "subscript", labelKey: "toolbar.subscript", action: command({ type: "subscript" }) },
  { id: "link", labelKey: "menu.link", action: { kind: "link" }, keys: { mod: true, key: "k" } },
  { id: "image", labelKey: "menu.image", action: { kind: "image" }, keys: { mod: true, alt: true, key: "i" } },
  { id: "clear-format", labelKey: "menu.clearFormat", action: command({ type: "clearFormat" }), keys: { mod: true, key: "\\" } },
  {
    id: "copy-markdown",
    labelKey: "menu.copyMarkdown",
    action: { kind: "clipboard", op: "copyMarkdown" },
    keys: { mod: true, shift: true, key: "c" },
  },
  { id: "copy-plain", labelKey: "menu.copyPlain", action: { kind: "clipboard", op: "copyPlain" } },
  {
    id: "paste-plain",
    labelKey: "menu.pastePlain",
    action: { kind: "clipboard", op: "pastePlain" },
    keys: { mod: true, shift: true, key: "v" },
  },
];

/**
 * The keys of the menu bar's own items and of the window's key handler, by
 * menu item id (the tab keys by their action). With the catalogue's keys this
 * is every shortcut of the program; no two may share a chord.
 *
 * Full screen sits on F11, the desktop's key for it (Ctrl+Alt+F is Replace).
 * Ctrl+Tab and Ctrl+Shift+Tab select the next and the previous tab.
 */
export const shellKeys = {
  new: { mod: true, key: "n" },
  open: { mod: true, key: "o" },
  "open-folder": { mod: true, shift: true, key: "o" },
  save: { mod: true, key: "s" },
  "save-as": { mod: true, shift: true, key: "s" },
  "close-tab": { mod: true, key: "w" },
  quit: { mod: true, key: "q" },
  "select-all": { mod: true, key: "a" },
  "find-find": { mod: true, key: "f" },
  "find-next": { mod: true, key: "g" },
  "find-prev": { mod: true, shift: true, key: "g" },
  "find-replace": { mod: true, alt: true, key: "f" },
  "find-in-folder": { mod: true, shift: true, key: "f" },
  "toggle-sidebar": { mod: true, shift: true, key: "l" },
  "view-close-split": { mod: true, alt: true, key: "\\" },
  "view-source-mode": { mod: true, key: "/" },
  "view-focusMode": { key: "F8" },
  "view-typewriter": { key: "F9" },
  "zoom-in": { mod: true, shift: true, key: "=" },
  "zoom-out": { mod: true, shift: true, key: "-" },
  "zoom-reset": { mod: true, shift: true, key: "0" },
  fullscreen: { key: "F11" },
  "next-tab": { ctrl: true, key: "Tab" },
  "previous-tab": { ctrl: true, shift: true, key: "Tab" },
} as const satisfies Readonly<Record<string, CatalogueKeys>>;

export type ShellKeyId = keyof typeof shellKeys;

const byId = new Map(commandCatalogue.map((entry) => [entry.id, entry]));

/** The entry of `id`; asking for one the catalogue does not hold is a programming error. */
export function catalogueEntry(id: string): CatalogueEntry {
  const entry = byId.get(id);
  if (!entry) throw new Error("Unknown format entry: " + id);
  return entry;
}

/** Whether the Control key is part of `keys` (the command modifier is Control here). */
function withControl(keys: CatalogueKeys): boolean {
  return Boolean(keys.mod || keys.ctrl);
}

const ACCELERATOR_KEY: Readonly<Record<string, string>> = {
  "`": "Backquote",
  "-": "Minus",
  "=": "Equal",
  "\\": "Backslash",
  "/": "Slash",
  ArrowUp: "ArrowUp",
  ArrowDown: "ArrowDown",
};

/** The accelerator the menu service takes, e.g. "Ctrl+Shift+T" or "Alt+ArrowUp". */
export function acceleratorOf(keys: CatalogueKeys): string {
  const parts: string[] = [];
  if (withControl(keys)) parts.push("Ctrl");
  if (keys.alt) parts.push("Alt");
  if (keys.shift) parts.push("Shift");
  parts.push(ACCELERATOR_KEY[keys.key] ?? keys.key.toUpperCase());
  return parts.join("+");
}

/** The editor key binding in ProseMirror's notation, e.g. "Mod-Shift-t" or "Ctrl-`". */
export function editorKeyOf(keys: CatalogueKeys): string {
  const parts: string[] = [];
  if (keys.mod) parts.push("Mod");
  if (keys.ctrl) parts.push("Ctrl");
  if (keys.alt) parts.push("Alt");
  if (keys.shift) parts.push("Shift");
  parts.push(keys.key);
  return parts.join("-");
}

const SHOWN_KEY: Readonly<Record<string, string>> = { "-": "−", ArrowUp: "↑", ArrowDown: "↓" };

/** The shortcut as tool tips and menus show it, e.g. "Ctrl+Alt+C" or "Alt+↑". */
export function shortcutText(keys: CatalogueKeys): string {
  const parts: string[] = [];
  if (withControl(keys)) parts.push("Ctrl");
  if (keys.alt) parts.push("Alt");
  if (keys.shift) parts.push("Shift");
  parts.push(SHOWN_KEY[keys.key] ?? keys.key.toUpperCase());
  return parts.join("+");
}

/** The shown shortcut of a catalogue entry, or undefined when it has no keys. */
export function shortcutHint(id: string): string | undefined {
  const keys = catalogueEntry(id).keys;
  return keys ? shortcutText(keys) : undefined;
}

/**
 * The key combination as one comparable text: which of Ctrl, Alt and Shift
 * are held, and the key. Two entries, or an entry and a shell key, with the
 * same chord would fight over one keystroke.
 */
export function chordOf(keys: CatalogueKeys): string {
  return [withControl(keys) ? "Ctrl" : "", keys.alt ? "Alt" : "", keys.shift ? "Shift" : "", keys.key.toLowerCase()]
    .filter(Boolean)
    .join("+");
}

// When the editor's own key binding last ran each entry. The same keystroke
// may also reach the menu as an accelerator; the menu leaves an entry alone
// that the keyboard ran a moment ago.
const keyRuns = new Map<string, number>();

/** Records that the editor's key binding just ran `id`. */
export function noteKeyRun(id: string, now: number = performance.now()): void {
  keyRuns.set(id, now);
}

/** Whether the editor's key binding ran `id` less than `ms` milliseconds ago. */
export function ranByKeyWithin(id: string, ms: number, now: number = performance.now()): boolean {
  const at = keyRuns.get(id);
  return at !== undefined && now - at >= 0 && now - at < ms;
}
