// What each native command takes and answers. `invoke` is typed by this map, so
// a misspelt name, a missing or misnamed argument or a wrong argument type fails
// the type check instead of coming back as the dispatcher's rejection text.
// commands.json lists the same names with their modes; the native tests compare
// it with the dispatcher's table, and the check at the end of this file compares
// it with these maps.
import description from "./commands.json";

export type CommandMode = "sync" | "async";

/** Largest document read as text; the native side refuses the same size. */
export const TEXT_READ_LIMIT: number = description.limits.documentBytes;
/** Largest file read as bytes (images and other files beside documents). */
export const BYTES_READ_LIMIT: number = description.limits.fileBytes;

/** The mode of every command, as the native table has it. */
export const commandModes = description.commands as Readonly<Record<AnyCommandName, CommandMode>>;

// ---- Argument and reply shapes the page already works with. ----

/** The reply of take_opened_files and the payload of "open-files". */
export interface OpenFilesPayload {
  /** Accepted documents, already admitted to the file-system scope. */
  readonly paths: readonly string[];
  /** The file names of refused files. */
  readonly unsupported: readonly string[];
}

export interface SystemInfo {
  os: string;
  arch: string;
}

/** The state of a document on disk, as read_disk reports it. */
export type DiskState = { kind: "text"; text: string } | { kind: "missing" } | { kind: "unreadable" };

/** What write_doc expects on disk; a text is sent as its SHA-256. */
export type ExpectWire = { kind: "any" } | { kind: "missing" } | { kind: "text"; hash: string };

/** One open document of watch_docs: its path and the hash of its disk text, if any. */
export interface WatchDoc {
  path: string;
  hash: string | null;
}

// ---- Folder search. Positions and lengths count UTF-16 code units, so the page
// can use them on its own strings as they are. ----

/** The unsaved text of an open document, searched instead of its file. */
/** Whether the system clipboard holds a picture, and the HTML beside it (null without a picture or HTML). */
export interface ClipboardImageProbe {
  image: boolean;
  html: string | null;
}

export interface Override {
  path: string;
  text: string;
}

export interface SearchHit {
  /** 1-based. */
  line: number;
  /** Start within the line, 0-based. */
  column: number;
  /** Start within the whole text, 0-based. */
  offset: number;
  len: number;
  /** An excerpt of the line around the hit. */
  preview: string;
  /** Start of the hit within `preview`. */
  previewAt: number;
  cutStart: boolean;
  cutEnd: boolean;
}

/** A document with at least one hit; `path` is the root as sent joined with `rel`. */
export interface SearchFile {
  path: string;
  rel: string;
  /** The text came from an `Override`. */
  unsaved: boolean;
  hits: SearchHit[];
}

export interface SearchResult {
  files: SearchFile[];
  total: number;
  /** The hit limit was reached and the search stopped. */
  truncated: boolean;
  /** A newer search started and this one stopped early. */
  cancelled: boolean;
}

// ---- Rendering and sharing. ----

/** One whole HTML page for render_fragments; `width` in CSS pixels, `scale` in device pixels per CSS pixel. */
export interface Job {
  html: string;
  width: number;
  scale: number;
  trim: boolean;
}

/** A rendered page: the PNG in Base64, its size in CSS pixels. */
export interface RenderedFragment {
  png: string;
  width: number;
  height: number;
}

/** The viewport rectangle the share picker attaches to. */
export interface Anchor {
  x: number;
  y: number;
  width: number;
  height: number;
}

// ---- External AI tools and the MCP bridge. ----

/** One external AI client and whether its configuration carries our MCP server entry. */
export interface ToolStatus {
  id: string;
  state: "configured" | "different" | "available" | "removed" | "missing" | "error";
  /** For "error" only, like `detail`. */
  problem: "read" | "parse" | "format" | null;
  detail: string | null;
  configPath: string;
  /** The manual set-up text. */
  snippet: string;
  backupPath: string | null;
}

export interface AiToolsStatus {
  tools: ToolStatus[];
  canWrite: boolean;
  /** The program runs from a temporary location and may not edit configurations. */
  transient: boolean;
}

/** The page's answer to one "mcp-request". */
export type McpReply = { ok: true; result: unknown } | { ok: false; code: string; detail?: unknown };

// ---- AI panel. ----

/** An attached file of a message; `data` is its bytes in Base64. */
export interface FileBlock {
  kind: "image" | "pdf" | "text";
  name: string;
  mime: string;
  data: string;
}

/** One earlier turn, sent when a conversation moves to another engine. */
export interface HandoffLine {
  role: string;
  text: string;
}

/** What ai_panel_send did; the answer itself follows as "ai-panel-event" events. */
export interface SendReply {
  spawned: boolean;
  generation: number;
  turn: number;
  cwd: string;
  resumed: boolean;
  folderRefused: boolean;
}

export interface AttachmentData {
  name: string;
  size: number;
  kind: "image" | "pdf" | "text";
  mime: string;
  /** Base64; always for images, for PDFs only below the size that is still sent whole. */
  data?: string;
  /** A text file's text, or the text extracted from a PDF. */
  text?: string;
  truncated: boolean;
  /** A PDF no text could be taken from. */
  pdfIssue?: "ai-panel-pdf-locked" | "ai-panel-pdf-no-text";
}

// ---- AI providers. ----

export type KeyMode = "required" | "none" | "optional";

export interface ModelPreset {
  id: string;
  name: string;
  vision: boolean;
  context: number;
}

export interface ProviderInfo {
  id: string;
  name: string;
  /** The effective base URL; empty when there is none. */
  url: string;
  presetUrl: string;
  key: KeyMode;
  keyPage: string | null;
  models: ModelPreset[];
}

/** A stored key: its last characters and whether it still belongs to the provider's address. */
export interface KeyStatus {
  provider: string;
  last4: string;
  matchesAddress: boolean;
}

export interface ProviderTestReply {
  ok: boolean;
  /** The provider error code when not ok. */
  error: string | null;
  models: string[] | null;
  /** Display names by model id, when the server gave any. */
  names?: Record<string, string>;
}

/** What a model can do; null is unknown. */
export interface ModelInfo {
  tools: boolean | null;
  vision: boolean | null;
  context: number | null;
}

// ---- Command-line engines. ----

export interface ClaudeProbe {
  engine: "claude-code";
  installed: boolean;
  path: string | null;
  version: string | null;
  loggedIn: boolean | null;
}

export interface CodexProbe {
  engine: "codex";
  installed: boolean;
  path: string | null;
  source: "cli" | "chatgpt-app" | null;
  version: string | null;
  minVersion: string;
  tooOld: boolean;
  loggedIn: boolean | null;
}

export interface CodexModel {
  id: string;
  name: string;
  description: string | null;
  isDefault: boolean;
  vision: boolean;
}

// ---- Web pages and updates. ----

/** A fetched or rendered page and the address it finally came from. */
export interface WebPage {
  finalUrl: string;
  html: string;
}

/** An update the feed offers; `notes` is the feed's text as given, or null. */
export interface UpdateInfo {
  version: string;
  notes: string | null;
}

/** A channel object of the framework, passed as an argument and fed while the call runs. */
export type Channel = object;

type NoArgs = Record<string, never>;

interface Command<A, R> {
  args: A;
  result: R;
}

/** The commands whose arguments are a JSON object. */
export interface Commands {
  allow_import_source: Command<{ path: string }, null>;
  allow_markdown: Command<{ path: string }, null>;
  clipboard_change_count: Command<NoArgs, number>;
  copy_html: Command<{ html: string; text: string }, null>;
  copy_image: Command<{ path: string }, number>;
  copy_text: Command<{ text: string }, null>;
  default_app_status: Command<NoArgs, "default" | "other" | "unavailable">;
  open_external: Command<{ url: string }, null>;
  quit_via_key: Command<NoArgs, boolean>;
  read_clipboard_text: Command<NoArgs, string | null>;
  set_default_app: Command<NoArgs, null>;
  show_main_window: Command<NoArgs, null>;
  system_info: Command<NoArgs, SystemInfo>;
  system_locales: Command<NoArgs, string[]>;
  take_opened_files: Command<NoArgs, OpenFilesPayload>;
  titlebar_double_click: Command<NoArgs, null>;
  update_can_install: Command<NoArgs, boolean>;
  check_images: Command<{ paths: string[] }, boolean[]>;
  copy_into_doc_dir: Command<{ newDocPath: string; sourcePath: string; relPath: string; oldDocPath?: string | null }, string>;
  create_dir: Command<{ dir: string; name: string }, string>;
  create_file: Command<{ dir: string; name: string }, string>;
  discard_untitled_dir: Command<{ id: string }, null>;
  edit_action: Command<{ action: string }, null>;
  export_image_data: Command<{ paths: string[] }, Array<string | null>>;
  image_root: Command<{ path: string }, string | null>;
  import_asset: Command<{ docPath: string; sourcePath: string; fileName: string; untitledId?: string | null }, string>;
  open_local: Command<{ path: string }, "opened" | "revealed">;
  probe_clipboard_image: Command<NoArgs, ClipboardImageProbe>;
  read_disk: Command<{ path: string }, DiskState>;
  remember_expanded: Command<{ path: string; expanded: string[] }, null>;
  rename_open_file: Command<{ from: string; toName: string }, string>;
  rename_path: Command<{ from: string; toName: string }, string>;
  resolve_wiki_link: Command<{ docPath?: string | null; root?: string | null; target: string }, string | null>;
  restore_last_folder: Command<NoArgs, { path: string; expanded: string[] } | null>;
  reveal_in_finder: Command<{ path: string }, null>;
  same_file: Command<{ a: string; b: string }, boolean>;
  save_clipboard_image: Command<{ docPath: string; fileName: string; untitledId?: string | null }, string | null>;
  search_folder: Command<{ root: string; query: string; caseSensitive: boolean; overrides: Override[] }, SearchResult>;
  set_tree_root: Command<{ path?: string | null }, null>;
  trash_path: Command<{ path: string }, null>;
  untitled_dir_path: Command<{ id: string }, string>;
  watch_docs: Command<{ docs: WatchDoc[] }, null>;
  write_doc: Command<{ path: string; content: string; expect: ExpectWire }, null>;
  export_html: Command<{ html: string; path: string }, null>;
  export_pandoc: Command<
    {
      markdown: string;
      path: string;
      format: string;
      docDir?: string | null;
      title?: string | null;
      offline?: boolean | null;
    },
    null
  >;
  export_pdf: Command<{ html: string; path: string; paper: string; background?: string | null }, null>;
  export_png: Command<{ html: string; path: string }, { truncated: boolean }>;
  pandoc_available: Command<NoArgs, boolean>;
  print_pdf_interactive: Command<{ html: string; paper: string }, null>;
  render_fragments: Command<{ jobs: Job[] }, Array<RenderedFragment | null>>;
  share_pdf: Command<{ html: string; name: string; paper: string; background?: string | null }, string>;
  share_png: Command<{ html: string; name: string }, string>;
  share_show: Command<{ path: string; anchor?: Anchor | null }, null>;
  share_text: Command<{ text: string; name: string; ext: string }, string>;
  ai_tools_delete_backup: Command<{ tool: string }, ToolStatus>;
  ai_tools_set: Command<{ tool: string; on: boolean }, ToolStatus>;
  ai_tools_status: Command<NoArgs, AiToolsStatus>;
  mcp_clients: Command<NoArgs, string[]>;
  mcp_respond: Command<{ id: number; response: McpReply }, null>;
  mcp_set_enabled: Command<{ enabled: boolean }, boolean>;
  ai_panel_close: Command<{ conv: string; onlyIdle: boolean }, null>;
  ai_panel_forget: Command<{ conv: string; sessionId?: string | null }, number>;
  ai_panel_history_clear: Command<{ key: string }, null>;
  ai_panel_history_load: Command<{ key: string }, Record<string, unknown> | null>;
  ai_panel_history_move: Command<{ from: string; to: string }, null>;
  ai_panel_history_save: Command<{ key: string; data: Record<string, unknown> }, null>;
  ai_panel_pick_attachments: Command<{ title: string }, string[]>;
  ai_panel_read_attachment: Command<{ path: string }, AttachmentData>;
  ai_panel_send: Command<
    {
      conv: string;
      text: string;
      generation: number;
      docPath?: string | null;
      allowFolder: boolean;
      sessionId?: string | null;
      prevCwd?: string | null;
      model?: string | null;
      files?: FileBlock[] | null;
      provider?: string | null;
      transcript?: HandoffLine[] | null;
      attachTokens?: number | null;
    },
    SendReply
  >;
  ai_panel_stop: Command<{ conv: string }, null>;
  ai_key_status: Command<NoArgs, KeyStatus[]>;
  ai_model_info: Command<{ provider: string; model: string }, ModelInfo>;
  ai_provider_list: Command<NoArgs, ProviderInfo[]>;
  ai_provider_reset: Command<{ provider: string }, null>;
  ai_provider_save: Command<{ provider: string; url?: string | null; key?: string | null }, null>;
  ai_provider_test: Command<{ provider: string; model?: string | null }, ProviderTestReply>;
  ai_panel_logout: Command<NoArgs, null>;
  ai_panel_open_login: Command<NoArgs, null>;
  ai_panel_probe: Command<NoArgs, ClaudeProbe>;
  ai_panel_codex_logout: Command<NoArgs, null>;
  ai_panel_codex_models: Command<NoArgs, CodexModel[]>;
  ai_panel_codex_open_login: Command<NoArgs, null>;
  ai_panel_codex_probe: Command<NoArgs, CodexProbe>;
  download_web_image: Command<{ url: string; referer: string; untitledId: string; nameStem: string }, string>;
  fetch_web_page: Command<{ url: string; lang: string }, WebPage>;
  render_web_page: Command<{ url: string }, WebPage>;
  update_check: Command<NoArgs, UpdateInfo | null>;
  update_download: Command<{ onProgress: Channel }, null>;
  update_restart: Command<NoArgs, null>;
}

/**
 * The commands that take the file's bytes as the body; their other arguments
 * are request headers (values percent-encoded, except "x-quelnor-ext").
 */
export interface RawCommands {
  save_asset_bytes: { headers: "x-doc-path" | "x-untitled-id" | "x-file-name"; result: string };
  export_file: { headers: "x-quelnor-path" | "x-quelnor-ext"; result: null };
}

export type CommandName = keyof Commands;
export type ArgsOf<K extends CommandName> = Commands[K]["args"];
export type ResultOf<K extends CommandName> = Commands[K]["result"];

export type RawCommandName = keyof RawCommands;
export type RawHeadersOf<K extends RawCommandName> = Partial<Record<RawCommands[K]["headers"], string>>;
export type RawResultOf<K extends RawCommandName> = RawCommands[K]["result"];

export type AnyCommandName = CommandName | RawCommandName;

/** Framework services, addressed as "plugin:<service>|<command>"; typed by their own wrappers. */
export type PluginCommand = `plugin:${string}|${string}`;

// The maps above and commands.json must name exactly the same commands: this
// line stops compiling when one of them gains or loses a name.
type Same<A, B> = [A] extends [B] ? ([B] extends [A] ? true : false) : false;
const namesAgree: Same<keyof typeof description.commands, AnyCommandName> = true;
void namesAgree;
