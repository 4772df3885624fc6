/*
 * Keeps the fixed list of command names with their modes and lets a body be registered only if it
 * fits that list. Both add overloads go through check_in_table, which aborts on a mismatch, and
 * then pass the body to the framework's table. Once a command runs, its body settles the call
 * through reply, reply_null or reply_error, which turn the outcome into text for the request's
 * responder.
 */
#include "app/dispatch.hpp"

#include <optional>

#include <nlohmann/json.hpp>

#include "base/log.hpp"

namespace quelnor {

using framework::IpcRequest;
using nlohmann::json;

// A new command needs an entry here before its body can be added. The size 91 appears here and in
// the header and has to grow with the list: too many entries do not compile, while too few leave
// blank entries at the end. The mode must match the body's signature, and the name's length must
// lie within kMinName and kMaxName.
const std::array<CommandName, 91> kCommandTable = {{
    {"allow_import_source", CommandMode::Sync},
    {"allow_markdown", CommandMode::Sync},
    {"clipboard_change_count", CommandMode::Sync},
    {"copy_html", CommandMode::Sync},
    {"copy_image", CommandMode::Sync},
    {"copy_text", CommandMode::Sync},
    {"default_app_status", CommandMode::Sync},
    {"open_external", CommandMode::Sync},
    {"quit_via_key", CommandMode::Sync},
    {"read_clipboard_text", CommandMode::Sync},
    {"set_default_app", CommandMode::Sync},
    {"show_main_window", CommandMode::Sync},
    {"system_info", CommandMode::Sync},
    {"system_locales", CommandMode::Sync},
    {"take_opened_files", CommandMode::Sync},
    {"titlebar_double_click", CommandMode::Sync},
    {"update_can_install", CommandMode::Sync},
    {"check_images", CommandMode::Async},
    {"copy_into_doc_dir", CommandMode::Async},
    {"create_dir", CommandMode::Sync},
    {"create_file", CommandMode::Sync},
    {"discard_untitled_dir", CommandMode::Async},
    {"edit_action", CommandMode::Sync},
    {"export_image_data", CommandMode::Async},
    {"image_root", CommandMode::Async},
    {"import_asset", CommandMode::Async},
    {"open_local", CommandMode::Sync},
    {"probe_clipboard_image", CommandMode::Async},
    {"read_disk", CommandMode::Async},
    {"remember_expanded", CommandMode::Sync},
    {"rename_open_file", CommandMode::Sync},
    {"rename_path", CommandMode::Sync},
    {"resolve_wiki_link", CommandMode::Async},
    {"restore_last_folder", CommandMode::Sync},
    {"reveal_in_finder", CommandMode::Sync},
    {"same_file", CommandMode::Async},
    {"save_asset_bytes", CommandMode::Async},
    {"save_clipboard_image", CommandMode::Async},
    {"search_folder", CommandMode::Async},
    {"set_tree_root", CommandMode::Sync},
    {"trash_path", CommandMode::Sync},
    {"untitled_dir_path", CommandMode::Sync},
    {"watch_docs", CommandMode::Sync},
    {"write_doc", CommandMode::Async},
    {"export_file", CommandMode::Async},
    {"export_html", CommandMode::Async},
    {"export_pandoc", CommandMode::Async},
    {"export_pdf", CommandMode::Async},
    {"export_png", CommandMode::Async},
    {"pandoc_available", CommandMode::Async},
    {"print_pdf_interactive", CommandMode::Async},
    {"render_fragments", CommandMode::Async},
    {"share_pdf", CommandMode::Async},
    {"share_png", CommandMode::Async},
    {"share_show", CommandMode::Async},
    {"share_text", CommandMode::Async},
    {"ai_tools_delete_backup", CommandMode::Async},
    {"ai_tools_set", CommandMode::Async},
    {"ai_tools_status", CommandMode::Async},
    {"mcp_clients", CommandMode::Sync},
    {"mcp_respond", CommandMode::Sync},
    {"mcp_set_enabled", CommandMode::Sync},
    {"ai_panel_close", CommandMode::Async},
    {"ai_panel_forget", CommandMode::Async},
    {"ai_panel_history_clear", CommandMode::Async},
    {"ai_panel_history_load", CommandMode::Async},
    {"ai_panel_history_move", CommandMode::Async},
    {"ai_panel_history_save", CommandMode::Async},
    {"ai_panel_pick_attachments", CommandMode::Async},
    {"ai_panel_read_attachment", CommandMode::Async},
    {"ai_panel_send", CommandMode::Async},
    {"ai_panel_stop", CommandMode::Async},
    {"ai_key_status", CommandMode::Async},
    {"ai_model_info", CommandMode::Async},
    {"ai_provider_list", CommandMode::Async},
    {"ai_provider_reset", CommandMode::Async},
    {"ai_provider_save", CommandMode::Async},
    {"ai_provider_test", CommandMode::Async},
    {"ai_panel_logout", CommandMode::Async},
    {"ai_panel_open_login", CommandMode::Async},
    {"ai_panel_probe", CommandMode::Async},
    {"ai_panel_codex_logout", CommandMode::Async},
    {"ai_panel_codex_models", CommandMode::Async},
    {"ai_panel_codex_open_login", CommandMode::Async},
    {"ai_panel_codex_probe", CommandMode::Async},
    {"download_web_image", CommandMode::Async},
    {"fetch_web_page", CommandMode::Async},
    {"render_web_page", CommandMode::Async},
    {"update_check", CommandMode::Async},
    {"update_download", CommandMode::Async},
    {"update_restart", CommandMode::Async},
}};

namespace {

// The lengths of the shortest and longest names in the table, such as "read_disk" with 9 and
// "ai_panel_codex_open_login" with 25. A name outside this range is not found even when it is
// listed, so widen the limits along with the table.
constexpr std::size_t kMinName = 9, kMaxName = 25;

// Index of the name in the table, compared byte for byte.
std::optional<std::size_t> table_index(std::string_view name) {
    // Turns away names that cannot match before the scan starts.
    if (name.size() < kMinName || name.size() > kMaxName) return std::nullopt;
    // A plain scan in table order, which is grouped and not sorted, so a binary search would not
    // work here. If a name were listed twice, the first entry would decide its mode.
    for (std::size_t i = 0; i < kCommandTable.size(); ++i)
        if (kCommandTable[i].name == name) return i;
    return std::nullopt;
}

// Aborts unless the table has the name with this mode.
void check_in_table(std::string_view name, CommandMode mode) {
    auto i = table_index(name);
    if (!i) {
        // A string_view need not end in a null byte, so the length goes along as the precision,
        // which printf expects as an int.
        log_printf("ipc", "command %.*s is not in the command table", int(name.size()), name.data());
        std::abort();
    }
    // The mode comes from the overload that was chosen: a plain function registered as "read_disk"
    // arrives here as Sync, finds Async in the table and aborts.
    if (kCommandTable[*i].mode != mode) {
        log_printf("ipc", "command %.*s registered with the wrong mode", int(name.size()), name.data());
        std::abort();
    }
}

}  // namespace

// The check comes first, so a wrong name or mode never gets into table_. It keeps no record of
// earlier calls, so a repeated name passes it and is left to table_.
void CommandRegistry::add(std::string_view name, SyncBody body) {
    check_in_table(name, CommandMode::Sync);
    table_.add_sync(std::string(name), body);
}

// Chosen for bodies that return a Task. Those take the handle and the request by value, so both
// live in the coroutine and stay usable after it suspends.
void CommandRegistry::add(std::string_view name, AsyncBody body) {
    check_in_table(name, CommandMode::Async);
    table_.add_async(std::string(name), body);
}

void reply(const IpcRequest& req, const json& value) {
    // The arguments ask for compact output with non-ASCII text left unescaped. The replace handler
    // puts U+FFFD in place of invalid UTF-8, where the default would throw; a file path on Linux
    // can hold such bytes.
    req.responder.resolve(value.dump(-1, ' ', false, json::error_handler_t::replace));
}

// Success without a value: the responder is given the JSON text "null", the same text that reply
// would produce for a null value.
void reply_null(const IpcRequest& req) { req.responder.resolve("null"); }

// Takes the reject side of the responder, so the caller sees a failed call and not a value.
void reply_error(const IpcRequest& req, const Error& error) { req.responder.reject(encode_ipc_error(error)); }

// An exception_ptr cannot be inspected directly, so it is rethrown and caught by type. It must not
// be null, since rethrowing a null pointer is undefined; resolve_wiki_link tests it first.
std::string failure_text(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        // what() belongs to the exception; the return copies it into a string before the handler
        // ends.
        return x.what();
    } catch (...) {
        // Reached for thrown values not derived from std::exception, which carry no text to read.
        return "unknown failure";
    }
}

}  // namespace quelnor
