// Malformed arguments for every IPC command the page can reach: each command
// the capability grants of the framework's services and each name of the
// program's command table. The program must answer every call (resolve or
// reject) and keep running.
//
// One table for two runners: the native fuzz test (ipc_fuzz_tests.cpp, which
// also checks these two lists against the native tables) and the end-to-end
// test in the real application (e2e/tests/fuzz.test.mjs). A plain script: it
// runs as a page script and as a WebDriver script body alike.

// options: { dir: a folder the fs scope grants, skip: [commands not to send] }
async function runIpcFuzz(ipc, options) {
  const FRAMEWORK_COMMANDS = [
    'plugin:app|name', 'plugin:app|version', 'plugin:app|identifier', 'plugin:app|show_about',
    'plugin:event|listen', 'plugin:event|unlisten', 'plugin:event|emit', 'plugin:event|emit_to',
    'plugin:menu|new', 'plugin:menu|append', 'plugin:menu|prepend', 'plugin:menu|insert', 'plugin:menu|remove',
    'plugin:menu|remove_at', 'plugin:menu|items', 'plugin:menu|get', 'plugin:menu|popup',
    'plugin:menu|set_as_app_menu', 'plugin:menu|set_as_window_menu', 'plugin:menu|set_as_windows_menu_for_nsapp',
    'plugin:menu|set_as_help_menu_for_nsapp', 'plugin:menu|text', 'plugin:menu|set_text', 'plugin:menu|is_enabled',
    'plugin:menu|set_enabled', 'plugin:menu|set_accelerator', 'plugin:menu|is_checked', 'plugin:menu|set_checked',
    'plugin:menu|set_icon', 'plugin:menu|item_rect', 'plugin:resources|close',
    'plugin:window|title', 'plugin:window|is_visible', 'plugin:window|is_fullscreen', 'plugin:window|is_focused',
    'plugin:window|is_maximized', 'plugin:window|is_minimized', 'plugin:window|is_decorated',
    'plugin:window|is_resizable', 'plugin:window|inner_size', 'plugin:window|outer_size',
    'plugin:window|scale_factor', 'plugin:window|theme', 'plugin:window|start_dragging', 'plugin:window|set_title',
    'plugin:window|set_fullscreen', 'plugin:window|set_theme', 'plugin:window|hide', 'plugin:window|minimize',
    'plugin:window|destroy',
    'plugin:dialog|message', 'plugin:dialog|open', 'plugin:dialog|save',
    'plugin:fs|exists', 'plugin:fs|mkdir', 'plugin:fs|read_dir', 'plugin:fs|read_file', 'plugin:fs|read_text_file',
    'plugin:fs|stat', 'plugin:fs|write_text_file',
  ];
  const PROGRAM_COMMANDS = [
    'allow_import_source', 'allow_markdown', 'clipboard_change_count', 'copy_html', 'copy_image', 'copy_text',
    'default_app_status', 'open_external', 'quit_via_key', 'read_clipboard_text', 'set_default_app',
    'show_main_window', 'system_info', 'system_locales', 'take_opened_files', 'titlebar_double_click',
    'update_can_install', 'check_images', 'copy_into_doc_dir', 'create_dir', 'create_file', 'discard_untitled_dir',
    'edit_action', 'export_image_data', 'image_root', 'import_asset', 'open_local', 'probe_clipboard_image', 'read_disk',
    'remember_expanded', 'rename_open_file', 'rename_path', 'resolve_wiki_link', 'restore_last_folder',
    'reveal_in_finder', 'same_file', 'save_asset_bytes', 'save_clipboard_image', 'search_folder', 'set_tree_root', 'trash_path',
    'untitled_dir_path', 'watch_docs', 'write_doc', 'export_file', 'export_html', 'export_pandoc', 'export_pdf',
    'export_png', 'pandoc_available', 'print_pdf_interactive', 'render_fragments', 'share_pdf', 'share_png',
    'share_show', 'share_text', 'ai_tools_delete_backup', 'ai_tools_set', 'ai_tools_status', 'mcp_clients',
    'mcp_respond', 'mcp_set_enabled', 'ai_panel_close', 'ai_panel_forget', 'ai_panel_history_clear',
    'ai_panel_history_load', 'ai_panel_history_move', 'ai_panel_history_save', 'ai_panel_pick_attachments',
    'ai_panel_read_attachment', 'ai_panel_send', 'ai_panel_stop', 'ai_key_status', 'ai_model_info',
    'ai_provider_list', 'ai_provider_reset', 'ai_provider_save', 'ai_provider_test', 'ai_panel_logout',
    'ai_panel_open_login', 'ai_panel_probe', 'ai_panel_codex_logout', 'ai_panel_codex_models',
    'ai_panel_codex_open_login', 'ai_panel_codex_probe', 'download_web_image', 'fetch_web_page',
    'render_web_page', 'update_check', 'update_download', 'update_restart',
  ];

  const DEPTH_LIMIT = 128;
  const HUGE = 'x'.repeat(256 * 1024);  // far past any text cap, well below the message cap
  const nest = (depth) => {
    let v = 0;
    for (let i = 0; i < depth; i++) v = [v];
    return v;
  };
  // A value nested 100,000 deep, as text: the page's JSON.stringify takes
  // seconds over one, so calls carrying it are sent as raw JSON bodies, with
  // this marker replaced (one call through the message path is in CHECKS).
  const DEEP = '\u0001fuzz-deep\u0001';
  const DEEP_JSON = JSON.stringify(DEEP);
  const DEEP_TEXT = `${'['.repeat(100000)}0${']'.repeat(100000)}`;
  // Every argument value a call may carry, in each JSON type.
  const VALUES = [
    ['null', null], ['integer', 7], ['negative', -1], ['float', 1.5], ['string', 'text'], ['bool', true],
    ['array', [1, 'a']], ['object', { a: 1 }], ['huge string', HUGE], ['nested', nest(DEPTH_LIMIT - 8)],
    ['deep', DEEP],
  ];

  let sent = 0, resolved = 0, rejected = 0;
  const unanswered = [];
  const guardHits = [];  // calls that reached the last-resort catch: a body threw
  const WAIT_MS = 10000;  // a hang guard, so one lost answer is reported rather than stalling the run

  // One call; resolves with {ok} or {err} and counts the answer.
  async function send(cmd, args, label, how = 'invoke') {
    sent++;
    let timer;
    const lost = new Promise((resolve) => { timer = setTimeout(() => resolve({ lost: true }), WAIT_MS); });
    const call = how === 'raw'
      ? ipc.invokeRaw(cmd, args, { 'x-quelnor-json': '1', 'content-type': 'application/json' })
      : ipc.invoke(cmd, args);
    const answer = await Promise.race([call.then((ok) => ({ ok }), (err) => ({ err })), lost]);
    clearTimeout(timer);
    if (answer.lost) {
      unanswered.push(`${cmd} ${label}`);
      return answer;
    }
    if ('ok' in answer) resolved++;
    else rejected++;
    if (typeof answer.err === 'string' && answer.err.startsWith(`${cmd} failed: `)) {
      guardHits.push(`${cmd} ${label}: ${answer.err.slice(0, 200)}`);
    }
    return answer;
  }

  const mk = async (args) => {
    const r = await send('plugin:menu|new', args, 'fixture');
    if (!('ok' in r)) throw new Error(`menu fixture ${JSON.stringify(args)}: ${JSON.stringify(r)}`);
    return r.ok;
  };
  const item = await mk({ kind: 'item', id: 'fuzz-item', text: 'Fuzz item' });
  const check = await mk({ kind: 'check', id: 'fuzz-check', text: 'Fuzz check' });
  const sub = await mk({ kind: 'submenu', text: 'Fuzz', items: [item, check] });
  const outer = await mk({ kind: 'submenu', text: 'Outer', items: [sub] });
  const bar = await mk({ kind: 'menu', items: [outer] });
  const spare = await mk({ kind: 'item', text: 'Spare' });
  const dir = options.dir;
  const filters = [{ name: 'Text', extensions: ['txt'] }];

  // A well-formed call of each command that takes arguments; the fuzz breaks
  // one key of it at a time, so every key's check is reached.
  const BASES = {
    'plugin:event|listen': { event: 'fuzz-event' },
    'plugin:event|unlisten': { event: 'fuzz-event' },
    'plugin:event|emit': { event: 'fuzz-event', payload: { n: 1 } },
    'plugin:event|emit_to': { event: 'fuzz-event', payload: { n: 1 } },
    'plugin:menu|new': {
      kind: 'item', id: 'fuzz-new', text: 'Fuzz new', accelerator: 'CmdOrCtrl+Shift+F9', predefined: 'copy',
      enabled: true, checked: false, items: [],
    },
    'plugin:menu|append': { rid: sub, items: [spare] },
    'plugin:menu|prepend': { rid: sub, items: [spare] },
    'plugin:menu|insert': { rid: sub, items: [spare], position: 1 },
    'plugin:menu|remove': { rid: sub, item: spare },
    'plugin:menu|remove_at': { rid: sub, position: 5 },
    'plugin:menu|items': { rid: bar },
    'plugin:menu|get': { rid: bar, id: 'fuzz-check' },
    'plugin:menu|popup': { rid: sub, x: 10, y: 10 },
    'plugin:menu|set_as_app_menu': { rid: bar },
    'plugin:menu|set_as_window_menu': { rid: bar },
    'plugin:menu|set_as_windows_menu_for_nsapp': { rid: sub },
    'plugin:menu|set_as_help_menu_for_nsapp': { rid: sub },
    'plugin:menu|text': { rid: item },
    'plugin:menu|set_text': { rid: item, text: 'Fuzz item' },
    'plugin:menu|is_enabled': { rid: item },
    'plugin:menu|set_enabled': { rid: item, enabled: true },
    'plugin:menu|set_accelerator': { rid: item, accelerator: 'CmdOrCtrl+Shift+F10' },
    'plugin:menu|is_checked': { rid: check },
    'plugin:menu|set_checked': { rid: check, checked: true },
    'plugin:menu|set_icon': { rid: item, icon: null },
    'plugin:menu|item_rect': { id: 'fuzz-item' },
    'plugin:resources|close': { rid: spare },
    'plugin:window|set_title': { value: 'Fuzz' },
    'plugin:window|set_fullscreen': { value: false },
    'plugin:window|set_theme': { value: 'light' },
    'plugin:dialog|message': { message: 'Fuzz', title: 'Fuzz', kind: 'info', buttons: ['OK', 'Cancel'] },
    'plugin:dialog|open': {
      title: 'Fuzz', multiple: false, directory: false, recursive: false, defaultPath: dir, filters,
    },
    'plugin:dialog|save': { title: 'Fuzz', defaultPath: `${dir}/fuzz.txt`, filters },
    'plugin:fs|exists': { path: dir },
    'plugin:fs|mkdir': { path: `${dir}/fuzz-dir`, recursive: true },
    'plugin:fs|read_dir': { path: dir },
    'plugin:fs|read_file': { path: `${dir}/fuzz.txt` },
    'plugin:fs|read_text_file': { path: `${dir}/fuzz.txt` },
    'plugin:fs|stat': { path: dir },
    'plugin:fs|write_text_file': { path: `${dir}/fuzz.txt`, data: 'fuzz' },
    // Program commands: well-formed calls that act on nothing outside `dir`.
    open_external: { url: 'fuzz:nowhere' },
    allow_markdown: { path: `${dir}/fuzz.md` },
    allow_import_source: { path: `${dir}/fuzz.png` },
    read_disk: { path: `${dir}/fuzz.md` },
    write_doc: { path: `${dir}/fuzz.md`, content: '# Fuzz\n', expect: { kind: 'any' } },
    same_file: { a: dir, b: dir },
    watch_docs: { docs: [] },
  };
  // Wrong shapes inside the values of structured keys.
  const INNER = {
    items: [[1.5], [-1], [4294967296], ['1'], [null]],
    filters: [
      [{ name: 5, extensions: ['txt'] }], [{ name: 'T', extensions: [5] }], [{ name: 'T' }],
      [{ extensions: ['txt'] }], ['txt'], [{ name: HUGE, extensions: ['txt'] }],
    ],
    buttons: [[5], [null], ['OK', HUGE]],
    kind: ['nope', ''],
    predefined: ['nope'],
    value: ['sepia'],
    expect: [{ kind: 5 }, { kind: 'nope' }, { kind: 'text' }, { kind: 'text', hash: 5 }],
    docs: [[{ path: 5 }], [{ hash: 'x' }], [{ path: 'x', hash: 5 }], [5]],
  };
  // Puts the window back after commands whose well-formed calls change it.
  const RESTORE = {
    'plugin:window|hide': ['show_main_window', {}],
    'plugin:window|minimize': ['show_main_window', {}],
    'plugin:window|set_fullscreen': ['plugin:window|set_fullscreen', { value: false }],
  };

  // Exact answers to a few of the shapes that once ended the program, and the
  // checks that keep a menu out of itself.
  const huge20m = 'x'.repeat(20 * 1024 * 1024);
  const deepText = `{"event":"fuzz-event","payload":${DEEP_TEXT}}`;
  const tooDeep = `invalid IPC message: nested deeper than ${DEPTH_LIMIT} levels`;
  const CHECKS = [
    ['dialog options of the wrong type', 'plugin:dialog|open', { title: 5 },
      { err: 'invalid args `title` for command `plugin:dialog|open`: invalid type: integer `5`, expected a string' }],
    ['dialog arguments that are no object', 'plugin:dialog|message', 'text',
      { err: 'invalid args `message` for command `plugin:dialog|message`: command plugin:dialog|message missing required key message' }],
    ['a null label is no label', 'plugin:menu|new', { kind: 'item', text: null }, { type: 'number' }],
    ['a menu kind of the wrong type', 'plugin:menu|new', { kind: 5 },
      { err: 'invalid args `kind` for command `plugin:menu|new`: invalid type: integer `5`, expected a string' }],
    ['an insert position of the wrong type', 'plugin:menu|insert', { rid: sub, items: [], position: 'x' },
      { err: 'invalid args `position` for command `plugin:menu|insert`: invalid type: string "x", expected u64' }],
    ['a 20 MB window title', 'plugin:window|set_title', { value: huge20m },
      { err: 'invalid args `value` for command `plugin:window|set_title`: invalid length 20971520, expected a string of at most 65536 bytes' }],
    ['a well-formed title', 'plugin:window|set_title', { value: 'Fuzz title' }, { ok: null }],
    ['the title reads back', 'plugin:window|title', {}, { ok: 'Fuzz title' }],
    ['an unknown theme', 'plugin:window|set_theme', { value: 'sepia' },
      { err: 'invalid args `value` for command `plugin:window|set_theme`: unknown variant `sepia`, expected `light` or `dark`' }],
    // As deep as the page's JSON.stringify goes (it gives up well before 100,000).
    ['a payload nested 10,000 deep', 'plugin:event|emit', { event: 'fuzz-event', payload: nest(10000) }, { err: tooDeep }],
    ['a payload nested 100,000 deep, raw', 'plugin:event|emit', deepText, { err: tooDeep }, 'raw'],
    ['a payload just inside the limit', 'plugin:event|emit', { event: 'fuzz-event', payload: nest(DEPTH_LIMIT - 8) }, { ok: null }],
    ['a menu put into itself', 'plugin:menu|append', { rid: sub, items: [sub] },
      { err: `menu resource ${sub} cannot contain itself` }],
    ['a menu put into a menu it holds', 'plugin:menu|insert', { rid: sub, items: [item, outer], position: 0 },
      { err: `menu resource ${sub} cannot contain itself` }],
    ['a menu put into the bar that holds it', 'plugin:menu|prepend', { rid: outer, items: [bar] },
      { err: `menu resource ${outer} cannot contain itself` }],
    ['an entry that does not exist yet', 'plugin:menu|new', { kind: 'menu', items: [4000000000] },
      { err: 'menu resource 4000000000 not found' }],
    ['the menu bar installs', 'plugin:menu|set_as_app_menu', { rid: bar }, { ok: null }],
    ['its entries are unchanged', 'plugin:menu|get', { rid: bar, id: 'fuzz-check' }, { ok: check }],
    ['a program command still decodes as before', 'open_external', {},
      { err: 'invalid args `url` for command `open_external`: command open_external missing required key url' }],
  ];
  const checks = [];
  for (const [name, cmd, args, want, how] of CHECKS) {
    const got = await send(cmd, args, name, how);
    const pass = 'type' in want
      ? typeof got.ok === want.type
      : JSON.stringify(got) === JSON.stringify(want);
    if (!pass) checks.push({ name, want, got: JSON.stringify(got).slice(0, 300) });
  }

  const skip = new Set(options.skip ?? []);
  const shapes = [];
  for (const cmd of [...FRAMEWORK_COMMANDS, ...PROGRAM_COMMANDS]) {
    if (skip.has(cmd)) continue;
    const base = BASES[cmd];
    const keys = base ? Object.keys(base) : [];
    for (const [name, v] of VALUES) shapes.push([cmd, v, `args ${name}`]);
    shapes.push([cmd, {}, 'args {}']);
    if (base) shapes.push([cmd, base, 'well-formed']);
    for (const [name, v] of VALUES) {
      if (keys.length) shapes.push([cmd, Object.fromEntries(keys.map((k) => [k, v])), `every key ${name}`]);
      for (const k of keys) shapes.push([cmd, { ...base, [k]: v }, `${k} ${name}`]);
    }
    for (const k of keys)
      for (const v of INNER[k] ?? []) shapes.push([cmd, { ...base, [k]: v }, `${k} ${JSON.stringify(v).slice(0, 40)}`]);
    if (RESTORE[cmd]) shapes.push([...RESTORE[cmd], 'restore']);
  }
  for (const [cmd, args, label] of shapes) {
    const text = JSON.stringify(args);
    if (text !== undefined && text.includes(DEEP_JSON)) await send(cmd, text.split(DEEP_JSON).join(DEEP_TEXT), label, 'raw');
    else await send(cmd, args, label);
  }

  // Still there, still answering.
  const alive = await send('plugin:app|name', {}, 'after the fuzz');
  return {
    commands: { framework: FRAMEWORK_COMMANDS, program: PROGRAM_COMMANDS },
    sent, answered: resolved + rejected, resolved, rejected, unanswered, guardHits, checks, alive,
  };
}
